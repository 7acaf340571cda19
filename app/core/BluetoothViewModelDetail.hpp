#pragma once

#include "vorlen/types/Device.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include <nlohmann/json.hpp>

// Helpers that more than one of the view model's source files use.
namespace vorlen::example::detail {

inline const ConnectOptions defaultConnectOptions{};

// A hotspot answer as the log may show it.
inline MessageDictionary withoutPassword(MessageDictionary values)
{
    if (values.is_object())
        values.erase("password");
    return values;
}

} // namespace vorlen::example::detail

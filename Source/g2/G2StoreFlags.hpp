#pragma once

#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <optional>
#include <string_view>

namespace vorlen::g2 {

// The host's stored flag; absent when no flag is stored.
inline std::optional<bool> storeOptionalFlag(DriverHost& host, std::string_view category, std::string_view key)
{
    const auto value = host.store().get(category, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// True only for a stored true.
inline bool storeFlag(DriverHost& host, std::string_view category, std::string_view key)
{
    return storeOptionalFlag(host, category, key).value_or(false);
}

} // namespace vorlen::g2

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Whether a named device is the Vuzix Z100 a connection is meant for: names are
// compared by the text inside their last bracket pair.
struct VuzixConnectionTarget {
    // The text inside the last "[...]" of the name, else the whole name.
    static std::string identifier(std::string_view name);
    static bool matches(const std::optional<std::string>& name, std::string_view target);
};

// Whether to connect to a discovered display glasses device of the maker.
struct TyxoConnectionTarget {
    static bool shouldConnect(std::string_view name, const std::optional<std::string>& target, bool discoveryOnly,
                              const std::optional<std::string>& savedName,
                              const std::optional<std::string>& preferredID,
                              const std::optional<std::string>& discoveredID);
};

} // namespace vorlen

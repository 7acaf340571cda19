#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace vorlen::test {

// `root` with `levels` arrays nested inside it, built in place: copying a value this deep would overflow the
// stack in the test itself.
inline nlohmann::json deeplyNested(std::size_t levels, nlohmann::json root = nlohmann::json::array())
{
    nlohmann::json* inner = &root;
    for (std::size_t i = 0; i < levels; ++i) {
        if (inner->is_object()) {
            inner = &((*inner)["x"] = nlohmann::json::array());
        } else {
            inner->push_back(nlohmann::json::array());
            inner = &inner->back();
        }
    }
    return root;
}

// JSON text of an object holding `levels` containers in all: {"k":[[…]]}.
inline std::string deeplyNestedText(std::size_t levels)
{
    return "{\"k\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

} // namespace vorlen::test

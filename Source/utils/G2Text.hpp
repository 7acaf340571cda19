#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// The content of a G2 text container, which the glasses refuse when empty or when a line is empty.
class G2Text {
public:
    G2Text() = delete;

    // The empty text becomes one space; every empty line becomes U+200B. Invalid UTF-8 is replaced.
    static std::string containerContent(std::string_view text);
};

} // namespace vorlen

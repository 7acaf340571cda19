#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// The text without leading and trailing Unicode white space and line breaks.
std::string trimWhitespace(std::string_view text);

} // namespace vorlen

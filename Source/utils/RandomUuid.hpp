#pragma once

#include <string>

namespace vorlen {

// A fresh random UUID in canonical upper-case text form (8-4-4-4-12 hexadecimal digits).
std::string randomUuidString();

} // namespace vorlen

#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// The text with the value of every credential parameter of every address in it ("?token=" or "&token=") replaced by
// "hidden", for log lines, traces and screens: a log line may name several addresses, or echo one in a peer's answer.
std::string withoutCredential(std::string_view text);

} // namespace vorlen

#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Pieces shared by the text sanitizers; not part of the kit's interface.
namespace vorlen::text {

// UTF-8 to UTF-16; bytes that are not valid UTF-8 become U+FFFD.
icu::UnicodeString fromUtf8(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

// A half-open range of UTF-16 offsets.
struct Utf16Range {
    std::int32_t start = 0;
    std::int32_t end = 0;
};

// Every Latin letter with the combining marks after it ("\p{Latin}\p{M}*"), in text order. The pattern is
// compiled once per process, safely on first use from any thread.
std::vector<Utf16Range> latinClusters(const icu::UnicodeString& text);

// One Latin cluster folded scalar by scalar: letters spelled out, then diacritics stripped.
icu::UnicodeString foldLatinCluster(const icu::UnicodeString& cluster);

} // namespace vorlen::text

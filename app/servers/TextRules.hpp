#pragma once

#include <string>
#include <string_view>

namespace vorlen::example {

// Header text is read byte for byte as ISO-8859-1, so its white space and line breaks are the bytes
// 0x09-0x0D, 0x20, 0x85 and 0xA0.
std::string_view trimHeaderText(std::string_view text);

// Trims Unicode white space and line breaks (Z*, U+0009-U+000D, U+0085) from both ends of UTF-8 text.
std::string_view trimUnicodeText(std::string_view utf8);

bool isValidUtf8(std::string_view bytes);

std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle);

// Whether a Content-Type value names `type` ("type/subtype"): RFC 9110 section 8.3.1 compares type and subtype in
// any case and allows parameters after them, so "Application/SDP; charset=utf-8" is "application/sdp" and
// "application/sdpx" is not.
bool mediaTypeIs(std::string_view value, std::string_view type);

// A client's text as a log line the app shows may hold it: line breaks, control and format characters (bidi
// overrides among them, which would reorder the line on screen) escaped, bytes that are no UTF-8 written as "\xHH",
// and cut after at most `maxBytes` of escaped text, with "..." where it was cut.
std::string shownClientText(std::string_view text, std::size_t maxBytes);

} // namespace vorlen::example

/*
 * Reads what the glasses reveal about themselves: which arm a name belongs to, the pair's id, and
 * the serial number with the frame style and colour coded in it. Discovery sorts arms with the
 * name tests and passes manufacturer data through the two serial functions in turn. Reconnection
 * uses the last function to decide whether a remembered arm belongs to the chosen pair. Nothing
 * here keeps state, and unusable input gives an empty result, false or "Unknown".
 */
#include "vorlen/g1/G1Identity.hpp"

#include <charconv>
#include <vector>

namespace vorlen::g1 {

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Characters as the user sees them are counted by code point: names and serials are ASCII in practice, but any
// text must be read without splitting a character.
std::vector<std::string_view> codePoints(std::string_view text)
{
    std::vector<std::string_view> points;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        // A character ends where the next byte is not a continuation byte, or at the end of the
        // text. The pieces are views into the caller's text and must not outlive it; empty text
        // gives none.
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            points.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return points;
}

} // namespace

bool isG1ArmName(std::string_view name)
{
    return contains(name, "Even G1");
}
bool isLeftArmName(std::string_view name)
{
    return contains(name, "_L_");
}
bool isRightArmName(std::string_view name)
{
    return contains(name, "_R_");
}

std::optional<std::int64_t> extractIdNumber(std::string_view name)
{
    // "G1_x_G1_7_" gives 7: the first match has no digits, so the search moves on.
    for (std::size_t at = name.find("G1_"); at != std::string_view::npos; at = name.find("G1_", at + 1)) {
        const std::size_t first = at + 3;
        std::size_t end = first;
        while (end < name.size() && isDigit(name[end]))
            ++end;
        // The closing underscore is required, so a name cut off after "G1_12" gives nothing.
        if (end == first || end >= name.size() || name[end] != '_')
            continue;
        std::int64_t id = 0;
        const auto [ptr, ec] = std::from_chars(name.data() + first, name.data() + end, id);
        // Digits that overflow 64 bits end the search; later matches are not tried.
        if (ec != std::errc() || ptr != name.data() + end)
            return std::nullopt;
        return id;
    }
    return std::nullopt;
}

std::optional<std::string> decodeSerialFromManufacturerData(std::span<const std::uint8_t> data)
{
    if (data.size() < 10)
        return std::nullopt;
    std::string text;
    for (const std::uint8_t byte : data) {
        if (byte == 0x00)
            break;
        // Other bytes outside printable ASCII are skipped without ending the text, so binary bytes
        // in front of the serial number drop out and the characters around them join up.
        if (byte < 0x20 || byte > 0x7E)
            continue;
        text += static_cast<char>(byte);
    }
    // Only the space survives the filter above among white space.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    const std::string_view serial = text;
    // Tested after trimming, so spaces count neither towards the 12 characters nor as part of the
    // beginning.
    if (serial.size() < 12 || !(serial.starts_with("S1") || serial.starts_with("100") || serial.starts_with("110")))
        return std::nullopt;
    return text;
}

std::pair<std::string, std::string> decodeEvenG1SerialNumber(std::string_view serialNumber)
{
    const auto points = codePoints(serialNumber);
    if (points.size() < 6)
        return {"Unknown", "Unknown"};
    // Positions count from 0: "S110LB" has "1" at 2 and "B" at 5, giving Rectangular and Brown.
    // Other codes fall back to Round and Grey.
    const std::string style = points[2] == "1" ? "Rectangular" : "Round";
    std::string color = "Grey";
    if (points[5] == "B")
        color = "Brown";
    else if (points[5] == "C")
        color = "Green";
    return {style, color};
}

namespace G1ConnectionTarget {

bool matchesCachedPeripheral(const std::optional<std::string>& name, std::string_view searchID,
                             const std::optional<std::string>& cachedSearchID)
{
    if (searchID == "NOT_SET")
        return false;
    // The search id includes its underscores, so "_1_" is the shortest usable one and "__", made
    // from an empty id, is refused.
    if (codePoints(searchID).size() < 3)
        return false;
    // With "_12_" the name must contain "G1_12_". A name that does not match settles the question,
    // and the stored search id is not consulted.
    if (name && !name->empty())
        return contains(*name, "G1" + std::string(searchID));
    return cachedSearchID && *cachedSearchID == searchID;
}

} // namespace G1ConnectionTarget

} // namespace vorlen::g1

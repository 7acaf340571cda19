/*
 * Recognises AR99 glasses from the manufacturer data of a Bluetooth advertisement and derives the
 * identifiers they are listed and found by. parseAdvertisement locates the record, checks its
 * project name and extracts two addresses and a serial number. buildDisplayName turns the result
 * into a label, and matchesTarget later compares a saved label, name, address or serial with a
 * newly seen device. The functions keep no state, and the byte readers check their range before
 * reading.
 */
#include "vorlen/ar99/Ar99Advertisement.hpp"

#include "vorlen/ar99/Ar99Proto.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

namespace vorlen::ar99 {
namespace {

constexpr std::array<std::string_view, 1> supportedProjectNames{"AR99"};

// Written as a subtraction because offset + length could wrap around. With 10 bytes, offset 8 and
// length 6, only 2 remain, so the range does not fit.
bool fits(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length)
{
    return offset <= data.size() && length <= data.size() - offset;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values, which non-ASCII bytes can be.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string trimWhitespace(std::string_view text)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first, since std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimAscii4(std::span<const std::uint8_t> data, std::size_t offset)
{
    if (offset >= data.size())
        return {};
    // Near the end of the data fewer than four bytes are taken. Only trailing zeros are cut: 41 42
    // 00 00 gives "AB". Bytes that are not valid UTF-8 give an empty string.
    auto bytes = data.subspan(offset, std::min<std::size_t>(4, data.size() - offset));
    while (!bytes.empty() && bytes.back() == 0)
        bytes = bytes.first(bytes.size() - 1);
    if (bytes.empty())
        return {};
    return decodeUtf8(bytes).value_or("");
}

std::optional<std::string> xorMac6ToColon(std::span<const std::uint8_t> data, std::size_t offset)
{
    if (!fits(data, offset, 6))
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        // Two hex digits and the terminator. Each byte is XORed with 0xAD first, so a raw BF
        // becomes "12".
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(data[offset + i] ^ 0xAD));
        if (i > 0)
            out += ':';
        out += pair;
    }
    return out;
}

bool isAllZeroBytes(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length)
{
    // A range outside the data counts as zero, meaning no value is there. Zero bytes and the
    // character '0' both qualify, but a mixture of the two does not.
    if (!fits(data, offset, length))
        return true;
    const auto range = data.subspan(offset, length);
    return std::all_of(range.begin(), range.end(), [](std::uint8_t b) { return b == 0; }) ||
           std::all_of(range.begin(), range.end(), [](std::uint8_t b) { return b == '0'; });
}

bool isAsciiDigits(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length)
{
    if (!fits(data, offset, length))
        return false;
    const auto range = data.subspan(offset, length);
    return std::all_of(range.begin(), range.end(), [](std::uint8_t b) { return b >= '0' && b <= '9'; });
}

std::optional<std::string> safeAscii(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length)
{
    if (!fits(data, offset, length))
        return std::nullopt;
    // The result is whatever decodes as UTF-8, so it is plain digits only where the caller has
    // checked that first.
    return decodeUtf8(data.subspan(offset, length));
}

std::optional<std::string> bytes6ToHex12(std::span<const std::uint8_t> data, std::size_t offset)
{
    if (!fits(data, offset, 6))
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(data[offset + i]));
        out += pair;
    }
    return out;
}

// Three forms are tried, from the most specific to the least: twelve digits, six digits, then six
// raw bytes written as hex. The longer form has to come first, because twelve digits would also
// pass the six-digit test and be cut in half.
std::optional<std::string> parseAr99SerialNumber(std::span<const std::uint8_t> data, std::size_t base)
{
    const std::size_t start = base + 20;
    // With base 2 the serial starts at 22, and the twelve-digit form needs at least 34 bytes.
    if (data.size() >= base + 32 && !isAllZeroBytes(data, start, 12) && isAsciiDigits(data, start, 12))
        return safeAscii(data, start, 12);
    if (data.size() < start + 6)
        return std::nullopt;
    if (!isAllZeroBytes(data, start, 6) && isAsciiDigits(data, start, 6))
        return safeAscii(data, start, 6);
    // Six empty bytes mean no serial; without this check they would come out as "000000000000".
    if (isAllZeroBytes(data, start, 6))
        return std::nullopt;
    // The bytes 0A 1B 2C 3D 4E 5F give "0A1B2C3D4E5F".
    return bytes6ToHex12(data, start);
}

bool isSupportedProjectName(const std::optional<std::string>& name)
{
    if (!name)
        return false;
    const auto trimmed = trimWhitespace(*name);
    if (trimmed.empty())
        return false;
    return std::any_of(supportedProjectNames.begin(), supportedProjectNames.end(),
                       [&](std::string_view supported) { return equalsIgnoringCase(trimmed, supported); });
}

bool matchesAr99(const std::optional<std::string>&, const std::optional<std::string>& projectName)
{
    // The device name is ignored; the project name alone decides.
    return isSupportedProjectName(projectName);
}

std::optional<Ar99ParsedAdvertisement> parseAdvertisement(const std::optional<std::string>& localName,
                                                          std::optional<std::span<const std::uint8_t>> manufacturerData)
{
    if (!manufacturerData)
        return std::nullopt;
    const auto data = *manufacturerData;
    // The record may start at the first byte or two bytes in. The 20 bytes required cover the
    // project name at 0 to 3 and the addresses at 8 to 13 and 14 to 19, so both addresses always
    // fit, while the serial behind them is optional.
    for (const std::size_t base : {std::size_t{0}, std::size_t{2}}) {
        if (data.size() < base + 20)
            continue;
        const auto project = trimAscii4(data, base);
        if (!isSupportedProjectName(project))
            continue;
        return Ar99ParsedAdvertisement{localName, project, xorMac6ToColon(data, base + 8),
                                       xorMac6ToColon(data, base + 14), parseAr99SerialNumber(data, base)};
    }
    return std::nullopt;
}

std::string extractLegacyNameSerial(const std::optional<std::string>& text)
{
    if (!text)
        return {};
    const auto trimmed = trimWhitespace(*text);
    // Splits at the first underscore: "AR99_0123" gives "0123" and "A_B_C" gives "B_C". With no
    // underscore, or nothing after it, the result is empty.
    const auto at = trimmed.find('_');
    if (at == std::string::npos || at + 1 == trimmed.size())
        return {};
    return trimWhitespace(std::string_view(trimmed).substr(at + 1));
}

std::string normalizeDisplayIdentifier(std::string_view text)
{
    const auto trimmed = trimWhitespace(text);
    // The prefix is tested on an upper-case copy but cut from the original, so the identifier
    // keeps its case: "sn: 12ab" gives "12ab".
    const auto upperText = upper(trimmed);
    if (upperText.starts_with("SN:"))
        return trimWhitespace(std::string_view(trimmed).substr(3));
    if (upperText.starts_with("MAC:"))
        return trimWhitespace(std::string_view(trimmed).substr(4));
    return trimmed;
}

std::string extractTargetSerial(std::string_view text)
{
    const auto normalized = normalizeDisplayIdentifier(text);
    if (normalized.empty())
        return {};
    // Unlike extractLegacyNameSerial this splits at the last underscore, so "A_B_C" gives "C".
    // Without a usable tail the whole identifier is returned, so "AR99_" stays "AR99_".
    const auto at = normalized.rfind('_');
    if (at != std::string::npos && at + 1 < normalized.size())
        return trimWhitespace(std::string_view(normalized).substr(at + 1));
    return normalized;
}

std::string buildDisplayName(std::string_view fallbackName, const std::optional<Ar99ParsedAdvertisement>& advertisement,
                             const std::optional<std::string>& deviceAddress)
{
    // The advertised serial comes first, then the part of the name after the underscore, then the
    // address, and last the unchanged fallback name. A blank value falls through to the next
    // choice.
    if (advertisement && advertisement->serialNumber) {
        const auto serial = trimWhitespace(*advertisement->serialNumber);
        if (!serial.empty())
            return "SN: " + serial;
    }
    const auto legacy = extractLegacyNameSerial(advertisement && advertisement->bleName
                                                    ? advertisement->bleName
                                                    : std::optional<std::string>(std::string(fallbackName)));
    if (!legacy.empty())
        return "SN: " + legacy;
    if (deviceAddress) {
        const auto address = trimWhitespace(*deviceAddress);
        if (!address.empty())
            return "MAC: " + address;
    }
    return std::string(fallbackName);
}

bool matchesTarget(std::string_view target, const std::optional<std::string>& name, std::string_view displayName,
                   std::string_view peripheralId, const std::optional<Ar99ParsedAdvertisement>& advertisement)
{
    const auto t = trimWhitespace(target);
    // An empty target places no restriction, so any device matches.
    if (t.empty())
        return true;
    const auto normalized = normalizeDisplayIdentifier(t);
    const auto serial = extractTargetSerial(t);
    // The candidates are views into the arguments and must not outlive this call.
    std::vector<std::string_view> candidates;
    if (name)
        candidates.push_back(*name);
    candidates.push_back(displayName);
    candidates.push_back(peripheralId);
    if (advertisement) {
        for (const auto* field : {&advertisement->bleAddress, &advertisement->btAddress, &advertisement->serialNumber})
            if (*field)
                candidates.push_back(**field);
    }
    // The target is tried as given and without its label, so "SN: 123456" matches either that
    // display name or the bare serial "123456".
    for (const auto candidate : candidates)
        if (equalsIgnoringCase(candidate, t) || equalsIgnoringCase(candidate, normalized))
            return true;
    // This catches a target saved as a full name: "AR99_123456" yields "123456", which is compared
    // with the advertised serial alone.
    if (advertisement && advertisement->serialNumber && !serial.empty())
        return equalsIgnoringCase(*advertisement->serialNumber, serial);
    return false;
}

} // namespace vorlen::ar99

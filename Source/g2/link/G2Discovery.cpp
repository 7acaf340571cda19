/*
 * Reads the serial and address out of an arm's advertisement, and decides which arm a peripheral
 * is and which serial a pair is reported under. A serial extracted here is what the side decision
 * later compares with the sought one. All functions are stateless and answer with nothing when the
 * input does not settle the question.
 */
#include "vorlen/g2/link/G2Discovery.hpp"

#include "vorlen/types/UnicodeText.hpp"

#include <cstdio>

namespace vorlen::g2 {

std::optional<std::string> extractSN(std::span<const std::uint8_t> manufacturerData)
{
    if (manufacturerData.size() < MFG_SERIAL_END)
        return std::nullopt;
    std::string serial;
    // Control bytes are skipped wherever they stand, so 47 32 41 followed by eleven zero bytes
    // gives "G2A".
    for (const auto byte : manufacturerData.subspan(2, MFG_SERIAL_END - 2)) {
        // One byte above 0x7F rejects the whole serial, since skipping it would yield a different
        // serial that looks valid.
        if (byte > 0x7F)
            return std::nullopt;
        if (byte < 0x20 || byte == 0x7F)
            continue;
        serial.push_back(static_cast<char>(byte));
    }
    return serial;
}

std::optional<std::string> extractMac(std::span<const std::uint8_t> manufacturerData)
{
    if (manufacturerData.size() < MFG_ADDRESS_END)
        return std::nullopt;
    std::string text;
    // The test compares before it decrements, so the body sees 21 down to 16 and the unsigned
    // index ends the loop without wrapping below zero.
    for (std::size_t i = MFG_ADDRESS_END; i-- > MFG_SERIAL_END;) {
        char octet[3];
        std::snprintf(octet, sizeof octet, "%02X", manufacturerData[i]);
        if (!text.empty())
            text.push_back(':');
        text += octet;
    }
    return text;
}

std::string hexSpaced(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const auto byte : bytes) {
        char octet[3];
        std::snprintf(octet, sizeof octet, "%02X", byte);
        if (!text.empty())
            text.push_back(' ');
        text += octet;
    }
    return text;
}

std::optional<G2ConnectionSession::Side>
G2ConnectionTarget::side(const BleUuid& identifier, const std::optional<std::string>& name,
                         const std::optional<std::string>& advertisedSerial, std::string_view searchID,
                         const std::optional<BleUuid>& leftUUID, const std::optional<BleUuid>& rightUUID)
{
    using Side = G2ConnectionSession::Side;
    if (searchID.empty() || searchID == G2SerialResolution::unset)
        return std::nullopt;
    // Remembered identifiers are tried before the name, so a known arm is recognised even when it
    // has no name or serial to show.
    const bool isLeft = leftUUID && *leftUUID == identifier;
    const bool isRight = rightUUID && *rightUUID == identifier;
    // An identifier remembered for both arms cannot say which arm it is.
    if (isLeft && isRight)
        return std::nullopt;
    if (isLeft)
        return Side::left;
    if (isRight)
        return Side::right;
    // Equality, not containment: a pair whose serial merely contains the sought one is another pair.
    if (advertisedSerial && name && unicode::trimmed(*advertisedSerial) == searchID) {
        // The name alone gives the side; with neither marker in it, a matching serial is not
        // enough.
        if (name->find("_L_") != std::string::npos)
            return Side::left;
        if (name->find("_R_") != std::string::npos)
            return Side::right;
    }
    return std::nullopt;
}

std::optional<std::string> G2SerialResolution::resolve(const std::optional<std::string>& scannedSerial,
                                                       std::string_view requestedId,
                                                       std::string_view persistedDeviceName)
{
    // A scanned serial wins over the requested one; one that is blank after trimming counts as not
    // scanned.
    if (scannedSerial) {
        auto serial = unicode::trimmed(*scannedSerial);
        if (!serial.empty())
            return serial;
    }
    const auto requested = unicode::trimmed(requestedId);
    // Without a scan, the requested id is believed only if it equals the persisted device name, so
    // an id that was merely asked for is not reported as a connected pair.
    if (!requested.empty() && requested != unset && requested == unicode::trimmed(persistedDeviceName))
        return requested;
    return std::nullopt;
}

} // namespace vorlen::g2

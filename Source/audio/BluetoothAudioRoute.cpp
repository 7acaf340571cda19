/*
 * Classifies audio ports by two independent tests, Bluetooth transport and name containment, and
 * reports the results as counts or flags. The public functions share these private tests, so a
 * change to one test shifts several answers together. No state is kept between calls.
 */
#include "vorlen/audio/BluetoothAudioRoute.hpp"

#include <unicode/unistr.h>

namespace vorlen::BluetoothAudioRoute {
namespace {

icu::UnicodeString folded(std::string_view s)
{
    // The explicit length matters because a string_view need not end in a null character.
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.foldCase();
    return u;
}

bool matchesName(std::string_view name, std::string_view target)
{
    return !target.empty() && containsIgnoringCase(name, target);
}

bool isBluetoothTransport(std::string_view portType, bool isIOSAppOnMac)
{
    if (portType == "BluetoothHFP" || portType == "BluetoothA2DPOutput")
        return true;
    return portType == "Bluetooth" && isIOSAppOnMac;
}

} // namespace

bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    if (part.empty())
        return false; // an empty pattern names nothing
    // Folding handles more than ASCII: "Straße" contains "STRASSE", since both become "strasse".
    return folded(text).indexOf(folded(part)) >= 0;
}

bool matches(std::string_view name, std::string_view portType, std::string_view target, bool isIOSAppOnMac)
{
    return matchesName(name, target) && isBluetoothTransport(portType, isIOSAppOnMac);
}

Observation observe(const std::vector<Port>& outputs, std::string_view target, bool isIOSAppOnMac)
{
    Observation o;
    for (auto& p : outputs) {
        bool bt = isBluetoothTransport(p.portType, isIOSAppOnMac);
        bool name = matchesName(p.name, target);
        // A Bluetooth port and a built-in speaker that both carry the target name give counts of
        // 1, 2 and 1.
        o.bluetoothOutputCount += bt;
        o.targetNameOutputCount += name;
        o.matchingOutputCount += bt && name;
    }
    return o;
}

ProfileObservation observeProfiles(const std::vector<Port>& outputs, const std::optional<std::vector<Port>>& inputs,
                                   std::string_view target, bool isIOSAppOnMac)
{
    bool outputMatch = false;
    for (auto& p : outputs)
        outputMatch = outputMatch || matches(p.name, p.portType, target, isIOSAppOnMac);
    // A matching hands-free input proves a connected profile but not an output route, so alone it
    // yields {true, false}.
    bool inputMatch = false;
    if (inputs)
        for (auto& p : *inputs)
            inputMatch = inputMatch || (p.portType == "BluetoothHFP" && matchesName(p.name, target));
    return {outputMatch || inputMatch, outputMatch};
}

} // namespace vorlen::BluetoothAudioRoute

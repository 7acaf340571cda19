#include "ui/system/SystemState.hpp"

#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

namespace vorlen::example {
namespace {

constexpr std::string_view middleDot = " \u00B7 ";

void replaceAll(std::string& text, std::string_view phrase, std::string_view replacement)
{
    if (phrase.empty())
        return;
    for (std::size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + replacement.size()))
        text.replace(at, phrase.size(), replacement);
}

std::string trimmed(std::string_view text)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && blank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Pieces of the text split at the space character, without the empty ones.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto next = text.find(' ', at);
        const auto piece = text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        if (!piece.empty())
            out.emplace_back(piece);
        if (next == std::string_view::npos)
            break;
        at = next + 1;
    }
    return out;
}

std::string formatted(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

// ---- Wi-Fi card

std::vector<WifiScanResult> allWifiScanResults(const OptionalGlasses& glasses, const OptionalPhone& phone)
{
    const auto joined = connectedWifiStatus(glasses);
    std::vector<WifiScanResult> out;
    for (const auto& result : wifiScanResults(phone))
        if (!joined || result.ssid != joined->ssid)
            out.push_back(result);
    return out;
}

WifiListView wifiListView(const std::vector<WifiScanResult>& all, bool expanded)
{
    WifiListView view;
    const auto shown = expanded ? all.size() : std::min(all.size(), wifiCollapsedNetworkLimit);
    view.visible.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown));
    view.moreAvailable = all.size() > wifiCollapsedNetworkLimit;
    view.hiddenCount = all.size() - shown;
    return view;
}

std::string wifiSubtitle(std::size_t networks)
{
    return std::to_string(networks) + (networks == 1 ? " network nearby" : " networks nearby");
}

std::string wifiShowMoreCaption(bool expanded, std::size_t hiddenCount)
{
    if (expanded)
        return "Show fewer networks";
    return "Show " + std::to_string(hiddenCount) + " more network" + (hiddenCount == 1 ? "" : "s");
}

std::string wifiScanRowName(const WifiScanResult& result)
{
    return result.ssid.empty() ? "Unknown" : result.ssid;
}

std::string wifiScanRowSub(const WifiScanResult& result)
{
    return std::string(result.requiresPassword ? "secured" : "open") + std::string(middleDot) +
           std::to_string(result.signalStrength) + " dBm";
}

// ---- Hotspot and Wi-Fi debugging cards

std::string hotspotSubtitle(const OptionalGlasses& glasses, bool connected, bool hotspotEnabled)
{
    return connected ? hotspotLabel(glasses, hotspotEnabled) : "connect glasses to toggle";
}

std::string galleryUrlLine(const std::optional<std::string>& url, bool available)
{
    if (url)
        return *url;
    return available ? "Enable hotspot to expose local gallery access"
                     : "No gallery server: it runs on the hotspot of Vorlen Live glasses";
}

std::string galleryJoinLine(const OptionalGlasses& glasses, const std::string& password)
{
    return "Join " + galleryHotspotSsidLabel(glasses) + std::string(middleDot) + "password " + password;
}

std::string wifiAdbStatusText(bool connected, std::optional<bool> wifiAdb, bool available)
{
    // Glasses in hand without it have nothing to connect for.
    if (!available)
        return "no Wi-Fi ADB on these glasses";
    if (!connected)
        return "connect glasses first";
    if (!wifiAdb)
        return "Wireless debugging: unknown (the glasses do not report it)";
    return *wifiAdb ? "Wireless debugging enabled (Vorlen Live)" : "Wireless debugging off (default)";
}

std::string wifiAdbUnavailableReason(bool glassesLackIt, bool kitProvidesIt, bool nothingPaired)
{
    // A kit that cannot switch it stops every model alike, paired or not: one reason for all.
    if (!kitProvidesIt)
        return "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging.";
    if (glassesLackIt || nothingPaired)
        return cameraGlassesOnlyNote(nothingPaired, "Wi-Fi ADB", "wireless debugging needs");
    return "";
}

std::string cameraGlassesOnlyNote(bool nothingPaired, std::string_view feature, std::string_view need)
{
    const auto why =
        nothingPaired ? std::string("No glasses paired: ") : "These glasses have no " + std::string(feature) + ": ";
    return why + std::string(need) + " Vorlen Live glasses.";
}

bool isWifiAdbBusy(const std::optional<std::string>& activeAction)
{
    return activeAction && (*activeAction == "Enable Wi-Fi ADB" || *activeAction == "Disable Wi-Fi ADB");
}

// ---- Microphone card

std::string formatPcmBytes(std::int64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " B PCM";
    const double k = static_cast<double>(bytes) / 1024.0;
    if (k < 1024)
        return formatted(k < 10 ? "%.1f" : "%.0f", k) + " KB PCM";
    const double m = k / 1024.0;
    return formatted(m < 10 ? "%.1f" : "%.0f", m) + " MB PCM";
}

std::string recordingMicrophoneStatusText(const MicrophoneView& mic)
{
    if (mic.pcmBytes < 1)
        return "recording" + std::string(middleDot) + "listening for speech";
    return "recording" + std::string(middleDot) + formatPcmBytes(mic.pcmBytes) + " captured";
}

std::string microphoneStatusText(const MicrophoneView& mic)
{
    if (mic.micRecording)
        return recordingMicrophoneStatusText(mic);
    if (mic.micPlaying)
        return "playing last recording";
    if (mic.lastMicDurationSeconds && mic.lastMicBytes > 0)
        return "last " + durationLabel(*mic.lastMicDurationSeconds) + std::string(middleDot) +
               formatPcmBytes(mic.lastMicBytes);
    if (mic.glassesLackMicrophone && !mic.nothingPaired)
        return "no microphone on these glasses";
    if (mic.glassesConnected)
        return "record PCM from glasses";
    return "connect glasses to record";
}

bool glassesInHandLackMicrophone(const OptionalGlasses& glasses, const OptionalPhone& phone, DeviceModel picked)
{
    if (isGlassesConnected(glasses))
        return lacksMicrophone(glasses);
    const auto model = phone && phone->defaultDevice ? phone->defaultDevice->model() : picked;
    return model == DeviceModel::simulated || model == DeviceModel::r1;
}

// ---- Inputs card

std::string normalizeInputText(std::string_view text)
{
    std::string out = lowered(trimmed(text));
    replaceAll(out, "->", " forward swipe ");
    std::replace(out.begin(), out.end(), '_', ' ');
    std::replace(out.begin(), out.end(), ':', ' ');
    std::string joined;
    for (const auto& word : words(out)) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

std::string beautifyInputPayload(std::string_view payload)
{
    // Applied in order: a later phrase sees the result of the earlier ones.
    static const std::array<std::pair<std::string_view, std::string_view>, 9> replacements{{
        {"forward swipe", "swipe \u2192"},
        {"right swipe", "swipe \u2192"},
        {"backward swipe", "swipe \u2190"},
        {"backwards swipe", "swipe \u2190"},
        {"left swipe", "swipe \u2190"},
        {"up swipe", "swipe \u2191"},
        {"down swipe", "swipe \u2193"},
        {"single tap", "tap"},
        {"long press", "long"},
    }};
    std::string out(payload);
    for (const auto& [phrase, replacement] : replacements)
        replaceAll(out, phrase, replacement);
    return out;
}

std::optional<std::string> inputLabel(std::string_view text)
{
    const auto normalized = normalizeInputText(text);
    if (normalized.empty())
        return std::nullopt;
    const auto space = normalized.find(' ');
    const std::string first = normalized.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : normalized.substr(space + 1);
    if (first != "button" && first != "touch" && first != "swipe")
        return std::nullopt;
    const auto label = beautifyInputPayload(rest);
    return label.empty() ? first : label;
}

std::vector<InputChipModel> recentInputChips(const std::vector<ExampleEvent>& events)
{
    std::vector<InputChipModel> chips;
    for (const auto& event : events) {
        if (chips.size() == 3)
            break;
        if (auto label = inputLabel(event.text)) {
            const auto position = chips.size();
            chips.push_back({std::to_string(position) + "-" + *label, std::to_string(position + 1) + "s", *label});
        }
    }
    if (chips.empty())
        chips.push_back({"waiting", "--", "waiting"});
    return chips;
}

std::vector<InputChipModel> inputsCardChips(const std::vector<ExampleEvent>& events, bool glassesConnected)
{
    auto chips = recentInputChips(events);
    if (!glassesConnected && chips.front().id == "waiting")
        return {{"away", "", "no glasses connected"}};
    return chips;
}

std::string touchGestureCaption(TouchGesture gesture)
{
    std::string out;
    bool startOfWord = true;
    for (const char c : rawValue(gesture)) {
        if (c == '_') {
            out += ' ';
            startOfWord = true;
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        out += static_cast<char>(startOfWord ? std::toupper(u) : std::tolower(u));
        startOfWord = false;
    }
    return out;
}

// ---- RGB LED card

const std::vector<std::string>& ledColorOptions()
{
    static const std::vector<std::string> options{"red", "green", "blue", "orange", "white"};
    return options;
}

std::string ledColorLabel(const std::string& name)
{
    std::string out = lowered(name);
    if (!out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

} // namespace vorlen::example

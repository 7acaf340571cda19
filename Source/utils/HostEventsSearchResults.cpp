// Discovered devices of HostEvents: kept in the store's "searchResults", never sent as events.
#include "vorlen/utils/HostEvents.hpp"

#include "vorlen/utils/Bridge.hpp"

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

nlohmann::json storedSearchResults()
{
    auto held = DeviceStore::shared().get("bluetooth", "searchResults");
    if (!held || !ObservableStore::isDictionaryList(*held))
        return nlohmann::json::array();
    return *held;
}

const nlohmann::json* textEntry(const nlohmann::json& entry, const char* key)
{
    if (!entry.is_object())
        return nullptr;
    auto it = entry.find(key);
    return (it != entry.end() && it->is_string()) ? &*it : nullptr;
}

std::string addressOf(const nlohmann::json& entry)
{
    const auto* address = textEntry(entry, "address");
    return address ? address->get<std::string>() : std::string();
}

// Units of one model that advertise the same bare name share a key; their addresses tell them apart.
bool differentUnits(const nlohmann::json& a, const nlohmann::json& b)
{
    auto first = addressOf(a);
    auto second = addressOf(b);
    return !first.empty() && !second.empty() && first != second;
}

} // namespace

std::optional<std::string> HostEvents::searchResultKey(const nlohmann::json& entry, std::string_view fallbackModel)
{
    if (const auto* id = textEntry(entry, "id"); id && !id->get_ref<const std::string&>().empty())
        return id->get<std::string>();
    const auto* model = textEntry(entry, "model");
    const std::string m = model ? model->get<std::string>() : std::string(fallbackModel);
    if (const auto* name = textEntry(entry, "name"))
        return m + ":" + name->get<std::string>();
    return std::nullopt;
}

nlohmann::json HostEvents::mergeStableSearchResults(const nlohmann::json& list, const nlohmann::json& newResult,
                                                    std::string_view fallbackModel)
{
    nlohmann::json merged = list.is_array() ? list : nlohmann::json::array();
    const auto key = searchResultKey(newResult, fallbackModel);
    if (!key)
        return merged;
    for (auto& entry : merged) {
        if (searchResultKey(entry, fallbackModel) == key && !differentUnits(entry, newResult)) {
            entry = newResult; // whole, at its first position
            return merged;
        }
    }
    merged.push_back(newResult);
    return merged;
}

void HostEvents::sendDiscoveredDevice(std::string model, std::string name, DiscoveredDeviceDetails details)
{
    Runtime::shared().post([model = std::move(model), name = std::move(name), details = std::move(details)] {
        std::string id = model;
        if (details.projectName && !details.projectName->empty())
            id += ":" + *details.projectName;
        id += ":" + name;
        nlohmann::json record{{"id", id}, {"model", model}, {"name", name}};
        if (!details.deviceAddress.empty())
            record["address"] = details.deviceAddress;
        if (details.projectName && !details.projectName->empty())
            record["projectName"] = *details.projectName;
        if (details.rssi)
            record["rssi"] = *details.rssi;
        if (details.pairingMode)
            record["pairingMode"] = *details.pairingMode;
        if (details.pairingCode && !details.pairingCode->empty())
            record["pairingCode"] = *details.pairingCode;
        if (details.securePairingCapable)
            record["securePairingCapable"] = *details.securePairingCapable;
        auto merged = mergeStableSearchResults(storedSearchResults(), record, model);
        DeviceStore::shared().set("bluetooth", "searchResults", std::move(merged));
    });
}

void HostEvents::sendDiscoveredDevice(std::string model, std::string name)
{
    sendDiscoveredDevice(std::move(model), std::move(name), DiscoveredDeviceDetails{});
}

void HostEvents::removeDiscoveredDevice(std::string model, std::string name)
{
    Runtime::shared().post([model = std::move(model), name = std::move(name)] {
        const auto list = storedSearchResults();
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& entry : list) {
            const auto* m = textEntry(entry, "model");
            const auto* n = textEntry(entry, "name");
            if (m && n && m->get_ref<const std::string&>() == model && n->get_ref<const std::string&>() == name)
                continue;
            kept.push_back(entry);
        }
        if (kept.size() != list.size())
            DeviceStore::shared().set("bluetooth", "searchResults", std::move(kept));
    });
}

} // namespace vorlen

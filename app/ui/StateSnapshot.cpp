#include "ui/StateSnapshot.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/StatusLabels.hpp"

#include <QString>
#include <QVariantList>

namespace vorlen::example {
namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QVariantMap eventValue(const ExampleEvent& event)
{
    return {{"id", text(event.id)}, {"time", text(event.time)}, {"tag", text(event.tag)}, {"text", text(event.text)}};
}

QVariantMap action(const char* name, const char* label)
{
    return {{"action", QString::fromLatin1(name)}, {"label", QString::fromLatin1(label)}};
}

} // namespace

QVariantMap stateSnapshot(const BluetoothViewModel& model)
{
    const auto& glasses = model.glassesValues.get();
    const auto& phone = model.bluetoothValues.get();
    const bool connected = model.glassesConnected();

    // The Console filters by exact tag; the lists are made here so the screen only picks one.
    static const char* const chipTags[] = {"LIVE", "BLE", "TX", "STORE"};
    QVariantMap byTag;
    QVariantMap counts;
    QVariantList all;
    for (const auto& event : model.events.get())
        all.append(eventValue(event));
    byTag.insert("ALL", all);
    counts.insert("ALL", static_cast<int>(all.size()));
    for (const char* tag : chipTags) {
        QVariantList list;
        for (const auto& event : model.events.get())
            if (event.tag == tag)
                list.append(eventValue(event));
        counts.insert(tag, static_cast<int>(list.size()));
        byTag.insert(tag, list);
    }

    std::string status = "glasses=";
    status += glasses ? "Optional(" + glasses->description() + ")" : "nil";
    status += "\nsdk=";
    status += phone ? "Optional(" + phone->description() + ")" : "nil";

    QVariantList actions;
    if (connected) {
        actions.append(action("displayHello", "Display Hello"));
        actions.append(action("clearDisplay", "Clear Display"));
        actions.append(action("disconnect", "Disconnect"));
    } else {
        if (hasSavedConnectionTarget(phone))
            actions.append(action("connect", "Connect"));
        actions.append(action("startScan", "Scan"));
    }

    return {
        {"glassesConnected", connected},
        {"glassesWifiConnected", model.glassesWifiConnected()},
        {"rawJsonExpanded", model.rawJsonExpanded.get()},
        {"statusText", text(status)},
        {"eventsByTag", byTag},
        {"eventCounts", counts},
        {"lastAction", text(model.lastAction.get())},
        {"activeAction", model.activeAction.get() ? text(*model.activeAction.get()) : QString()},
        {"connectionLabel", text(connectionLabel(glasses))},
        {"deviceLabel", text(deviceLabel(glasses))},
        {"modelLabel", text(modelLabel(glasses))},
        {"batteryLabel", text(batteryLabel(glasses))},
        {"firmwareLabel", text(firmwareCardLabel(glasses, model.vorlenLiveVersions.get()))},
        {"firmwareSubLabel", text(firmwareCardSubLabel(glasses, model.vorlenLiveVersions.get()))},
        {"wifiLabel", text(wifiLabel(glasses))},
        {"rssiLabel", text(rssiLabel(glasses))},
        {"rssiUpdatedLabel", text(rssiUpdatedLabel(glasses))},
        {"bluetoothSearchLabel", text(bluetoothSearchLabel(phone))},
        {"savedTargetName", text(savedConnectionTargetName(phone))},
        {"savedTargetDetail", text(savedConnectionTargetDetail(phone))},
        {"quickActions", actions},
        {"otaStatusPresent", model.otaStatus.get().has_value()},
        {"otaUpdateAvailable", model.otaUpdateAvailable.get()},
        {"otaNoUpdateVisible", model.otaNoUpdateVisible.get()},
    };
}

} // namespace vorlen::example

#include "ui/ViewModelBridge.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/GlassesPredicates.hpp"
#include "ui/SnapshotScheduler.hpp"
#include "ui/StateSnapshot.hpp"
#include "ui/SystemClipboard.hpp"
#include "ui/camera/CameraState.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <QJSValue>
#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <future>
#include <map>
#include <mutex>

namespace vorlen::example {

// Everything but `bridge` is touched on the main loop only; `bridge` is cleared by the UI thread under the lock, so
// the main loop never posts to a bridge that is being destroyed.
struct ViewModelBridge::Shared {
    ModelOwner owner;
    std::uint64_t subscription = 0;
    bool subscribed = false;
    std::shared_ptr<SnapshotScheduler> scheduler;
    std::mutex bridgeMutex;
    ViewModelBridge* bridge = nullptr;

    void release()
    {
        if (owner.model && subscribed)
            owner.model->objectWillChange.disconnect(subscription);
        subscribed = false;
        if (scheduler)
            scheduler->stop();
        scheduler.reset();
        owner.model.reset();
        owner.keepAlive.reset();
    }
};

namespace {

// Hands rebuilt areas to the UI thread. A posted call dies with its receiver, so a bridge destroyed in between never
// sees it.
void deliver(ViewModelBridge::Shared& shared, AreaSnapshots snapshots)
{
    std::lock_guard lock(shared.bridgeMutex);
    if (!shared.bridge)
        return;
    QPointer<ViewModelBridge> bridge = shared.bridge;
    QMetaObject::invokeMethod(
        shared.bridge,
        [bridge, snapshots = std::move(snapshots)] {
            if (bridge)
                bridge->apply(snapshots);
        },
        Qt::QueuedConnection);
}

} // namespace

ViewModelBridge::ViewModelBridge(QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()), frameInterval_(SnapshotScheduler::defaultFrameInterval)
{
    shared_->bridge = this;
    connect(clipboardOutcomes(), &ClipboardOutcomes::copyDone, this, &ViewModelBridge::copyDone);
}

ViewModelBridge::~ViewModelBridge()
{
    {
        std::lock_guard lock(shared_->bridgeMutex);
        shared_->bridge = nullptr;
    }
    stop();
}

void ViewModelBridge::start(ModelFactory factory)
{
    auto shared = shared_;
    Runtime::shared().post([shared, factory = std::move(factory), frameInterval = frameInterval_] {
        if (!factory)
            return;
        try {
            shared->owner = factory();
        } catch (const std::exception& e) {
            // The screens then show their empty state; the reason goes to the log.
            Log::write(LogLevel::error, "VorlenSdkExample", "ui",
                       std::string("the app could not start the kit: ") + e.what());
            shared->owner = {};
        }
        if (!shared->owner.model)
            return;
        std::weak_ptr<Shared> weak = shared;
        shared->scheduler = SnapshotScheduler::create(
            Runtime::shared(), frameInterval,
            [weak](StateArea area) {
                auto strong = weak.lock();
                return strong && strong->owner.model ? areaSnapshot(*strong->owner.model, area) : QVariantMap();
            },
            [weak](AreaSnapshots snapshots) {
                if (auto strong = weak.lock())
                    deliver(*strong, std::move(snapshots));
            });
        std::weak_ptr<SnapshotScheduler> scheduler = shared->scheduler;
        shared->subscription = shared->owner.model->objectWillChange.connect([scheduler](const StateChange& change) {
            if (auto strong = scheduler.lock())
                strong->changed(change);
        });
        shared->subscribed = true;
        shared->scheduler->changed({StateAreas::all(), ChangePace::immediate});
    });
}

namespace {
// The owner's end has bounds of its own; this one is for a loop too busy to run it.
constexpr auto releaseEndBound = std::chrono::seconds(5);

awaitable<void> endGlassesSessions(std::shared_ptr<BluetoothViewModel> model, std::shared_ptr<std::promise<void>> ended)
{
    co_await model->endGlassesSessionsBeforeQuit();
    ended->set_value();
}
} // namespace

void ViewModelBridge::stop()
{
    auto& runtime = Runtime::shared();
    if (runtime.stopping())
        return;
    auto shared = shared_;
    try {
        // What runs on the glasses ends before the kit lets them go. The view model bounds that wait; a task the loop
        // drops unfinished breaks the promise, which ends this wait too.
        auto ended = std::make_shared<std::promise<void>>();
        auto endedFuture = ended->get_future();
        runtime.runSync([shared, ended] {
            if (shared->owner.model)
                Runtime::shared().spawn(endGlassesSessions(shared->owner.model, ended), "end glasses sessions");
            else
                ended->set_value();
        });
        endedFuture.wait();
        const auto released = runtime.runSync([shared] {
            auto ended = shared->owner.ended;
            shared->release();
            return ended;
        });
        // Dropping the view model posts its teardown (stopping the scan, closing the kit); let that run too, and the
        // owner's end, which lets the glasses' links end first.
        runtime.runSync([] {});
        if (released.valid())
            released.wait_for(releaseEndBound);
    } catch (const RuntimeStopped&) {
        // The loop stopped while we waited; whatever it still held goes with it.
    }
}

void ViewModelBridge::apply(const AreaSnapshots& snapshots)
{
    for (const auto& [which, snapshot] : snapshots) {
        auto& map = *area(which);
        for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
            if (map.value(it.key()) != it.value())
                map.insert(it.key(), it.value());
    }
    Q_EMIT snapshotApplied();
}

namespace {

// A screen names a device by its key (the device's id), given alone or as the "key" of a picker row.
// (act() has already turned a screen's JavaScript object into a map.)
std::optional<Device> discoveredDevice(const BluetoothViewModel& model, const QVariant& argument)
{
    const auto key = (argument.typeId() == QMetaType::QVariantMap ? argument.toMap().value("key") : argument)
                         .toString()
                         .toStdString();
    for (const auto& device : model.discoveredDevices.get())
        if (device.id() == key)
            return device;
    return std::nullopt;
}

// A screen names a model by its raw value ("vorlenLive") or its display name ("Vorlen Live").
std::optional<DeviceModel> namedModel(const QVariant& argument)
{
    static const DeviceModel models[] = {DeviceModel::g1,         DeviceModel::g2,     DeviceModel::vorlenLive,
                                         DeviceModel::vorlenTyxo, DeviceModel::pellix, DeviceModel::z100,
                                         DeviceModel::frame,      DeviceModel::nimo,   DeviceModel::ar99,
                                         DeviceModel::simulated,  DeviceModel::r1};
    const auto name = argument.toString().toStdString();
    for (auto model : models)
        if (rawValue(model) == name || deviceType(model) == name)
            return model;
    return std::nullopt;
}

using Action = std::function<void(BluetoothViewModel&, const QVariant&)>;

// Camera chips hand null for "Unset".
std::optional<std::int64_t> optionalInteger(const QVariant& value)
{
    bool ok = false;
    const auto number = value.toLongLong(&ok);
    return value.isNull() || !ok ? std::nullopt : std::optional<std::int64_t>(number);
}

std::optional<bool> optionalFlag(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<bool>(value.toBool());
}

std::optional<std::string> optionalString(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<std::string>(value.toString().toStdString());
}

// The screen shows the sample of its capture mode; the same text goes to the pasteboard.
void copyCameraSdkCall(BluetoothViewModel& model, const QVariant& mode)
{
    const auto captureMode = mode.toString() == "video" ? CameraCaptureMode::video : CameraCaptureMode::photo;
    model.pasteboard().setString(cameraSdkCall(CameraSdkCallValues::of(model, captureMode)));
}

// What the screens may ask for, by name.
const std::map<QString, Action>& actionTable()
{
    static const std::map<QString, Action> actions = {
        {"setCameraTabForeground", [](auto& m, const QVariant& on) { m.setCameraTabForeground(on.toBool()); }},
        {"toggleRawJson", [](auto& m, const QVariant&) { m.rawJsonExpanded = !m.rawJsonExpanded.get(); }},
        // An unknown model, or a device no longer listed, is ignored.
        {"selectScanModel",
         [](auto& m, const QVariant& name) {
             if (auto model = namedModel(name))
                 m.selectScanModel(*model);
         }},
        {"selectDiscoveredDevice",
         [](auto& m, const QVariant& key) {
             if (auto device = discoveredDevice(m, key))
                 m.selectDiscoveredDevice(*device);
         }},
        {"startScan", [](auto& m, const QVariant&) { m.startScan(); }},
        {"pair", [](auto& m, const QVariant&) { m.pair(); }},
        {"connect", [](auto& m, const QVariant&) { m.connect(); }},
        {"cancelSavedGlassesSearch", [](auto& m, const QVariant&) { m.cancelSavedGlassesSearch(); }},
        {"disconnect", [](auto& m, const QVariant&) { m.disconnect(); }},
        {"unpair", [](auto& m, const QVariant&) { m.unpair(); }},
        {"forgetRing", [](auto& m, const QVariant&) { m.forgetRing(); }},
        {"displayHello", [](auto& m, const QVariant&) { m.displayHello(); }},
        {"clearDisplay", [](auto& m, const QVariant&) { m.clearDisplay(); }},
        {"checkForOtaUpdate", [](auto& m, const QVariant&) { m.checkForOtaUpdate(); }},
        {"startOtaUpdate", [](auto& m, const QVariant&) { m.startOtaUpdate(); }},
        {"dismissStartStoreProblems", [](auto& m, const QVariant&) { m.dismissStartStoreProblems(); }},
        // System tab. The join sheet hands its password only here, never through the state.
        {"requestWifiScan", [](auto& m, const QVariant&) { m.requestWifiScan(); }},
        // The System tab's own scan as it shows: the screen's copy of the state may still hold glasses that have
        // gone since, and a scan of them, which nobody asked for, could only fail over the outcome of what was asked.
        {"scanWifiIfConnected",
         [](auto& m, const QVariant&) {
             if (m.glassesConnected() && isVorlenLiveRuntime(m.glassesValues.get()))
                 m.requestWifiScan();
         }},
        {"sendWifiCredentials",
         [](auto& m, const QVariant& join) {
             const auto values = join.toMap();
             m.sendWifiCredentials(values.value("ssid").toString().toStdString(),
                                   values.value("password").toString().toStdString(),
                                   values.value("requiresPassword").toBool());
         }},
        {"forgetCurrentWifiNetwork", [](auto& m, const QVariant&) { m.forgetCurrentWifiNetwork(); }},
        {"toggleHotspot", [](auto& m, const QVariant&) { m.toggleHotspot(); }},
        {"openGalleryServer", [](auto& m, const QVariant&) { m.openGalleryServer(); }},
        // The help names the button to tap on return, when the screen has no Retry.
        {"openWifiSettings",
         [](auto& m, const QVariant& thenTap) {
             if (thenTap.toString().isEmpty())
                 m.openWifiSettings();
             else
                 m.openWifiSettings(thenTap.toString().toStdString());
         }},
        {"copyGalleryServerUrl", [](auto& m, const QVariant&) { m.copyGalleryServerUrl(); }},
        {"copyGalleryHotspotPassword", [](auto& m, const QVariant&) { m.copyGalleryHotspotPassword(); }},
        {"setWifiAdbState", [](auto& m, const QVariant& on) { m.setWifiAdbState(on.toBool()); }},
        {"toggleMic", [](auto& m, const QVariant&) { m.toggleMic(); }},
        {"playMicRecording", [](auto& m, const QVariant&) { m.playMicRecording(); }},
        {"setVoiceActivityDetectionEnabled",
         [](auto& m, const QVariant& on) { m.setVoiceActivityDetectionEnabled(on.toBool()); }},
        {"openBluetoothSettings", [](auto& m, const QVariant&) { m.openBluetoothSettings(); }},
        {"setGalleryModeEnabled", [](auto& m, const QVariant& on) { m.setGalleryModeEnabled(on.toBool()); }},
        // An unknown gesture is ignored.
        {"setTouchGestureDefaultBehaviorEnabled",
         [](auto& m, const QVariant& change) {
             const auto values = change.toMap();
             if (auto gesture = touchGestureFromRawValue(values.value("gesture").toString().toStdString()))
                 m.setTouchGestureDefaultBehaviorEnabled(*gesture, values.value("enabled").toBool());
         }},
        {"selectLedMode", [](auto& m, const QVariant& mode) { m.selectLedMode(mode.toString().toStdString()); }},
        {"selectLedColor", [](auto& m, const QVariant& color) { m.selectLedColor(color.toString().toStdString()); }},
        {"toggleStream", [](auto& m, const QVariant&) { m.toggleStream(); }},
        {"setStreamFps", [](auto& m, const QVariant& fps) { m.setStreamFps(fps.toLongLong()); }},
        {"setStreamUrl", [](auto& m, const QVariant& url) { m.setStreamUrl(url.toString().toStdString()); }},
        {"setStreamCloudServerEnabled",
         [](auto& m, const QVariant& on) { m.setStreamCloudServerEnabled(on.toBool()); }},
        // An unknown protocol is ignored.
        {"selectStreamProtocol",
         [](auto& m, const QVariant& name) {
             if (auto protocol = exampleStreamProtocolFromRawValue(name.toString().toStdString()))
                 m.selectStreamProtocol(*protocol);
         }},
        {"copyText", [](auto& m, const QVariant& value) { m.copyText(value.toString().toStdString()); }},
        // Camera tab.
        {"setWebhookUrl", [](auto& m, const QVariant& url) { m.setWebhookUrl(url.toString().toStdString()); }},
        {"testWebhook", [](auto& m, const QVariant& v) { m.testWebhook(v.toString() == "video"); }},
        {"setPhotoSize",
         [](auto& m, const QVariant& word) {
             if (auto size = photoSizeFromRawValue(word.toString().toStdString()))
                 m.setPhotoSize(*size);
         }},
        {"setPhotoCompression",
         [](auto& m, const QVariant& word) {
             if (auto level = photoCompressionFromRawValue(word.toString().toStdString()))
                 m.setPhotoCompression(*level);
         }},
        {"setScanMode", [](auto& m, const QVariant& on) { m.setScanMode(on.toBool()); }},
        {"setPhotoExposureManual", [](auto& m, const QVariant& on) { m.setPhotoExposureManual(on.toBool()); }},
        {"setPhotoExposureTimeNs",
         [](auto& m, const QVariant& ns) {
             if (auto value = optionalInteger(ns))
                 m.setPhotoExposureTimeNs(*value);
         }},
        {"setPhotoIso",
         [](auto& m, const QVariant& iso) {
             if (auto value = optionalInteger(iso))
                 m.setPhotoIso(*value);
         }},
        {"setPhotoAeExposureDivisor", [](auto& m, const QVariant& v) { m.setPhotoAeExposureDivisor(optionalInteger(v)); }},
        {"setPhotoIsoCap", [](auto& m, const QVariant& v) { m.setPhotoIsoCap(optionalInteger(v)); }},
        {"setPhotoNoiseReduction", [](auto& m, const QVariant& v) { m.setPhotoNoiseReduction(optionalFlag(v)); }},
        {"setPhotoEdgeEnhancement", [](auto& m, const QVariant& v) { m.setPhotoEdgeEnhancement(optionalFlag(v)); }},
        {"setPhotoMfnr", [](auto& m, const QVariant& v) { m.setPhotoMfnr(optionalFlag(v)); }},
        {"setPhotoZsl", [](auto& m, const QVariant& v) { m.setPhotoZsl(optionalFlag(v)); }},
        {"setPhotoIspDigitalGain", [](auto& m, const QVariant& v) { m.setPhotoIspDigitalGain(optionalInteger(v)); }},
        {"setPhotoIspAnalogGain", [](auto& m, const QVariant& v) { m.setPhotoIspAnalogGain(optionalString(v)); }},
        {"setCameraFov",
         [](auto& m, const QVariant& fov) {
             if (auto value = optionalInteger(fov))
                 m.setCameraFov(*value);
         }},
        {"setCameraRoiPosition",
         [](auto& m, const QVariant& position) {
             if (auto value = optionalInteger(position))
                 m.setCameraRoiPosition(*value);
         }},
        {"applyCameraSettings", [](auto& m, const QVariant&) { m.applyCameraSettings(); }},
        {"openWifiSettings", [](auto& m, const QVariant&) { m.openWifiSettings(); }},
        {"copyGalleryHotspotPassword", [](auto& m, const QVariant&) { m.copyGalleryHotspotPassword(); }},
        {"copyCameraSdkCall", copyCameraSdkCall},
        // Camera tab, operations still to come.
        {"captureAndUpload", [](auto& m, const QVariant&) { m.captureAndUpload(); }},
        {"toggleVideoRecording", [](auto& m, const QVariant&) { m.toggleVideoRecording(); }},
        // An unknown destination is ignored.
        {"setPhotoDestination",
         [](auto& m, const QVariant& name) {
             static const std::map<QString, PhotoDestination> destinations{
                 {"macBookServer", PhotoDestination::macBookServer},
                 {"thisPhone", PhotoDestination::thisPhone},
                 {"glassesStorage", PhotoDestination::glassesStorage}};
             if (const auto found = destinations.find(name.toString()); found != destinations.end())
                 m.setPhotoDestination(found->second);
         }},
        {"prepareGlassesPhotoPreview", [](auto& m, const QVariant&) { m.prepareGlassesPhotoPreview(); }},
        {"openGalleryServer", [](auto& m, const QVariant&) { m.openGalleryServer(); }},
    };
    return actions;
}

} // namespace

QStringList ViewModelBridge::actionNames()
{
    QStringList names;
    for (const auto& entry : actionTable())
        names.append(entry.first);
    return names;
}

void ViewModelBridge::act(const QString& name, const QVariant& argument)
{
    const auto& actions = actionTable();
    auto found = actions.find(name);
    if (found == actions.end()) {
        // A screen that asks for a name the table lacks is a bug; say which name.
        Log::write(LogLevel::error, "VorlenSdkExample", "ui", "unknown action: " + name.toStdString());
        return;
    }
    auto work = found->second;
    auto shared = shared_;
    // A JavaScript value belongs to the screens' engine, which only this thread may touch (its collector runs here
    // too): the kit's thread gets the plain values.
    QVariant plain =
        argument.metaType() == QMetaType::fromType<QJSValue>() ? argument.value<QJSValue>().toVariant() : argument;
    Runtime::shared().post([shared, work, plain = std::move(plain)] {
        if (shared->owner.model)
            work(*shared->owner.model, plain);
    });
}

} // namespace vorlen::example

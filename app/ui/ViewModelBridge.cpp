#include "ui/ViewModelBridge.hpp"

#include "core/BluetoothViewModel.hpp"
#include "platform/Runtime.hpp"
#include "ui/StateSnapshot.hpp"

#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <map>

namespace vorlen::example {

// Touched on the main loop only, except `bridge`, which the UI thread clears.
struct ViewModelBridge::Shared {
    std::shared_ptr<BluetoothViewModel> model;
    std::uint64_t subscription = 0;
    bool snapshotPending = false;
    QPointer<ViewModelBridge> bridge;
};

ViewModelBridge::ViewModelBridge(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->bridge = this;
}

ViewModelBridge::~ViewModelBridge()
{
    auto shared = shared_;
    Runtime::shared().post([shared] {
        if (shared->model)
            shared->model->objectWillChange.disconnect(shared->subscription);
        shared->model.reset();
    });
}

namespace {

// The change signal fires before the value is stored, so the snapshot is taken in a later turn of the loop, once
// for any number of changes in between.
void scheduleSnapshot(const std::shared_ptr<ViewModelBridge::Shared>& shared);

} // namespace

void ViewModelBridge::start()
{
    auto shared = shared_;
    Runtime::shared().post([shared] {
        // The view model needs the kit behind its facade; until the app has that adaptor the screens show empty.
        BluetoothViewModelEnvironment environment;
        if (!environment.sdk)
            return;
        shared->model = BluetoothViewModel::create(std::move(environment));
        std::weak_ptr<Shared> weak = shared;
        shared->subscription = shared->model->objectWillChange.connect([weak] {
            if (auto strong = weak.lock())
                scheduleSnapshot(strong);
        });
        scheduleSnapshot(shared);
    });
}

namespace {

void scheduleSnapshot(const std::shared_ptr<ViewModelBridge::Shared>& shared)
{
    if (shared->snapshotPending)
        return;
    shared->snapshotPending = true;
    Runtime::shared().post([shared] {
        shared->snapshotPending = false;
        if (!shared->model)
            return;
        auto snapshot = stateSnapshot(*shared->model);
        QPointer<ViewModelBridge> bridge = shared->bridge;
        if (bridge)
            QMetaObject::invokeMethod(
                bridge.data(),
                [bridge, snapshot] {
                    if (bridge)
                        bridge->apply(snapshot);
                },
                Qt::QueuedConnection);
    });
}

} // namespace

void ViewModelBridge::apply(const QVariantMap& snapshot)
{
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        if (state_.value(it.key()) != it.value())
            state_.insert(it.key(), it.value());
    Q_EMIT snapshotApplied();
}

void ViewModelBridge::act(const QString& name, const QVariant& argument)
{
    using Action = std::function<void(BluetoothViewModel&, const QVariant&)>;
    static const std::map<QString, Action> actions = {
        {"setCameraTabForeground", [](auto& m, const QVariant& on) { m.setCameraTabForeground(on.toBool()); }},
        {"toggleRawJson", [](auto& m, const QVariant&) { m.rawJsonExpanded = !m.rawJsonExpanded.get(); }},
        {"startScan", [](auto& m, const QVariant&) { m.startScan(); }},
        {"pair", [](auto& m, const QVariant&) { m.pair(); }},
        {"connect", [](auto& m, const QVariant&) { m.connect(); }},
        {"disconnect", [](auto& m, const QVariant&) { m.disconnect(); }},
        {"unpair", [](auto& m, const QVariant&) { m.unpair(); }},
        {"displayHello", [](auto& m, const QVariant&) { m.displayHello(); }},
        {"clearDisplay", [](auto& m, const QVariant&) { m.clearDisplay(); }},
        {"checkForOtaUpdate", [](auto& m, const QVariant&) { m.checkForOtaUpdate(); }},
        {"startOtaUpdate", [](auto& m, const QVariant&) { m.startOtaUpdate(); }},
    };
    auto found = actions.find(name);
    if (found == actions.end())
        return;
    auto work = found->second;
    auto shared = shared_;
    Runtime::shared().post([shared, work, argument] {
        if (shared->model)
            work(*shared->model, argument);
    });
}

} // namespace vorlen::example

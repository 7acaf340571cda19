#pragma once

#include "core/StateArea.hpp"
#include "ui/StateSnapshot.hpp"
#include "vorlen/platform/Clock.hpp"

#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <future>
#include <memory>

namespace vorlen::example {

class BluetoothViewModel;

// The view model and whatever must live as long as it (the kit behind it), both owned by the main loop.
struct ModelOwner {
    std::shared_ptr<BluetoothViewModel> model;
    std::shared_ptr<void> keepAlive;
    // Ready once what keepAlive held has ended on the main loop after its release; the bridge's stop waits for it.
    std::shared_future<void> ended;
};
// Runs on the main loop; an empty owner leaves the screens without a model.
using ModelFactory = std::function<ModelOwner()>;

// Shows the view model to QML. The view model lives on the kit's main loop (Runtime::shared(), run by a thread of
// its own); after a change the bridge rebuilds there only the areas of the state that the change names (values
// that change many times a second at most once a frame) and hands them to the UI thread, and user actions go back
// as posts. The UI thread never touches the view model or the kit.
class ViewModelBridge : public QObject {
    Q_OBJECT
    // One map per area ("deviceState" and so on); a screen reads its tab's area and the shared one.
    Q_PROPERTY(QQmlPropertyMap* sharedState READ sharedArea CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* deviceState READ deviceArea CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* consoleState READ consoleArea CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* cameraState READ cameraArea CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* streamState READ streamArea CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* systemState READ systemArea CONSTANT)

public:
    struct Shared; // the main loop's half of the bridge

    explicit ViewModelBridge(QObject* parent = nullptr);
    // Stops the bridge first when stop() was not called.
    ~ViewModelBridge() override;

    QQmlPropertyMap* area(StateArea area) { return &areas_[static_cast<std::size_t>(area)]; }
    QQmlPropertyMap* sharedArea() { return area(StateArea::shared); }
    QQmlPropertyMap* deviceArea() { return area(StateArea::device); }
    QQmlPropertyMap* consoleArea() { return area(StateArea::console); }
    QQmlPropertyMap* cameraArea() { return area(StateArea::camera); }
    QQmlPropertyMap* streamArea() { return area(StateArea::stream); }
    QQmlPropertyMap* systemArea() { return area(StateArea::system); }

    // How often paced values may reach the screens: once per frame of the screen. Set before start().
    void setFrameInterval(Clock::duration interval) { frameInterval_ = interval; }

    // Creates the view model on the main loop and starts following it.
    void start(ModelFactory factory);
    // Drops the view model and what keeps it alive on the main loop, and waits until the main loop has done so
    // (and run the work that dropping it posted). Does nothing once the main loop has stopped.
    void stop();

    // Runs a screen's action on the main loop; an unknown name is logged and does nothing.
    Q_INVOKABLE void act(const QString& name, const QVariant& argument);
    // The names act() knows.
    static QStringList actionNames();

Q_SIGNALS:
    void snapshotApplied();
    // A copy reached the desktop's clipboard, or was refused.
    void copyDone(bool taken);

public:
    // Shows rebuilt areas on the UI thread: only changed keys are written, so unchanged bindings stay quiet.
    void apply(const AreaSnapshots& snapshots);

private:
    std::shared_ptr<Shared> shared_;
    Clock::duration frameInterval_;
    QQmlPropertyMap areas_[allStateAreas.size()];
};

} // namespace vorlen::example

#pragma once

#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace vorlen::example {

class BluetoothViewModel;

// The view model and whatever must live as long as it (the kit behind it), both owned by the main loop.
struct ModelOwner {
    std::shared_ptr<BluetoothViewModel> model;
    std::shared_ptr<void> keepAlive;
};
// Runs on the main loop; an empty owner leaves the screens without a model.
using ModelFactory = std::function<ModelOwner()>;

// Shows the view model to QML. The view model lives on the kit's main loop (Runtime::shared(), run by a thread of
// its own); after each change the bridge takes a snapshot there and hands it to the UI thread, and user actions go
// back as posts. The UI thread never touches the view model or the kit.
class ViewModelBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQmlPropertyMap* state READ state CONSTANT)

public:
    struct Shared; // the main loop's half of the bridge

    explicit ViewModelBridge(QObject* parent = nullptr);
    // Stops the bridge first when stop() was not called.
    ~ViewModelBridge() override;

    QQmlPropertyMap* state() { return &state_; }

    // Creates the view model on the main loop and starts following it.
    void start(ModelFactory factory);
    // Drops the view model and what keeps it alive on the main loop, and waits until the main loop has done so
    // (and run the work that dropping it posted). Does nothing once the main loop has stopped.
    void stop();

    // Runs a screen's action on the main loop; unknown names are ignored.
    Q_INVOKABLE void act(const QString& name, const QVariant& argument);

Q_SIGNALS:
    void snapshotApplied();

public:
    // Shows a snapshot on the UI thread: only changed keys are written, so unchanged bindings stay quiet.
    void apply(const QVariantMap& snapshot);

private:
    std::shared_ptr<Shared> shared_;
    QQmlPropertyMap state_;
};

} // namespace vorlen::example

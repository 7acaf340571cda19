#pragma once

#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariant>

#include <memory>

namespace vorlen::example {

class BluetoothViewModel;

// Shows the view model to QML. The view model lives on the kit's main loop; after each change the bridge takes a
// snapshot there and hands it to the UI thread, and user actions go back as posts.
class ViewModelBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQmlPropertyMap* state READ state CONSTANT)

public:
    struct Shared; // the main loop's half of the bridge

    explicit ViewModelBridge(QObject* parent = nullptr);
    ~ViewModelBridge() override;

    QQmlPropertyMap* state() { return &state_; }

    // Creates the view model on the main loop and starts following it.
    void start();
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

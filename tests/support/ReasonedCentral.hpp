/*
 * Wraps a central manager and forwards its calls unchanged to the inner one, except the question
 * why Bluetooth is unavailable, which is answered from a value shared with the test. State and
 * authorization still come from the inner central, so a test that needs them to agree with the
 * reason has to set both. wrap() decorates what another factory builds, so code that takes a
 * factory gets these centrals without a change of its own.
 */
#pragma once

#include "vorlen/platform/ble/CentralManager.hpp"

#include <memory>
#include <vector>

namespace vorlen::testing {

// A central of another backend that also gives a reason why Bluetooth cannot be used, as the BlueZ backend does;
// everything else is the wrapped central's.
class ReasonedCentral final : public CentralManager {
public:
    ReasonedCentral(std::shared_ptr<CentralManager> inner, std::shared_ptr<BluetoothUnavailableReason> reason)
        : inner_(std::move(inner)), reason_(std::move(reason))
    {
    }

    // Makes every central of `factory` give `*reason` while it is not none.
    static CentralManagerFactory wrap(CentralManagerFactory factory, std::shared_ptr<BluetoothUnavailableReason> reason)
    {
        // The lambda keeps a copy of the shared_ptr, so the centrals it makes read one and the
        // same reason. The delegate and executor are moved on to the inner factory; the wrapper
        // keeps neither.
        return [factory = std::move(factory), reason](auto delegate, auto executor, auto options) {
            return std::make_shared<ReasonedCentral>(factory(std::move(delegate), std::move(executor), options),
                                                     reason);
        };
    }

    ManagerState state() const override { return inner_->state(); }
    ManagerAuthorization authorization() const override { return inner_->authorization(); }
    // Reads through the pointer at each call, so a value written later shows in centrals already
    // built. The pointer must not be null, and no lock guards the value.
    BluetoothUnavailableReason unavailableReason() const override { return *reason_; }
    bool isScanning() const override { return inner_->isScanning(); }
    void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) override { inner_->setDelegate(delegate); }
    void scanForPeripherals(const std::vector<BleUuid>& services, ScanOptions options) override
    {
        inner_->scanForPeripherals(services, options);
    }
    void stopScan() override { inner_->stopScan(); }
    void connect(const std::shared_ptr<Peripheral>& p, PeripheralConnectOptions options) override
    {
        inner_->connect(p, options);
    }
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& p) override
    {
        inner_->cancelPeripheralConnection(p);
    }
    std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<BleUuid>& ids) override
    {
        return inner_->retrievePeripherals(ids);
    }
    std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<BleUuid>& s) override
    {
        return inner_->retrieveConnectedPeripherals(s);
    }
    void registerForConnectionEvents(const std::vector<BleUuid>& s) override { inner_->registerForConnectionEvents(s); }

private:
    std::shared_ptr<CentralManager> inner_;
    std::shared_ptr<BluetoothUnavailableReason> reason_;
};

} // namespace vorlen::testing

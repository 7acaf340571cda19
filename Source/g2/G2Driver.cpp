#include "vorlen/g2/G2Driver.hpp"

#include "vorlen/g2/G2StoreFlags.hpp"

#include "vorlen/g2/inbound/G2Responses.hpp"
#include "vorlen/g2/link/G2Discovery.hpp"
#include "vorlen/g2/pairing/G2SetupMessages.hpp"
#include "vorlen/g2/proto/DevSettingsProto.hpp"
#include "vorlen/g2/proto/EvenAIProto.hpp"
#include "vorlen/g2/proto/G2SettingProto.hpp"
#include "vorlen/g2/proto/OnboardingProto.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/g2/proto/RidaRazProto.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

namespace vorlen::g2 {

namespace {

std::string errorText(const MaybeBleError& error, std::string_view none)
{
    return error ? error->description : std::string(none);
}

} // namespace

void installDriver()
{
    DriverFactory::install(
        {.name = std::string(DeviceTypes::G2),
         .rank = 300,
         .creator = [](const DriverHostPtr& host) -> std::shared_ptr<SGCManager> { return std::make_shared<G2>(host); },
         .hooks = {}});
}

G2::G2(DriverHostPtr host)
    : SGCManager(std::string(DeviceTypes::G2)), host_(std::move(host)),
      queues_({[this] { return pairing_.session().generation(); }, [this] { return notifications_.epoch(); },
               [this](bool right) { return link_.writePipe(right); }},
              host_->runtime()),
      evenAI_(queues_), display_(*this, queues_, pairing_, loops_, host_), loops_(*this, display_, host_->runtime()),
      pairing_(*this, link_, queues_, display_, loops_, host_), link_(*this, pairing_, queues_, host_),
      ring_(queues_, host_), notifications_(*this, queues_, link_, evenAI_, host_),
      inbound_(*this, queues_, display_, pairing_, ring_, notifications_, host_)
{
    // Each family comes from the part that owns its state; shutting down and the clock are the driver's own.
    provide<ImuCapability>(display_);
    provide<MicOffConfirmation>(display_.micOff());
    provide<DashboardContentCapability>(display_);
    provide<NativeNotificationCapability>(notifications_);
    provide<ControllerRelayCapability>(ring_);
    provideOwn<ShutdownCapability, SystemTimeCapability, ClearHoldCapability>(*this);
}

G2::~G2() = default;

// ---- scanning and discovery

void G2::findCompatibleDevices()
{
    Bridge::log("G2: findCompatibleDevices()");
    endConnection(false);
    isDisconnecting_ = false;
    link_.setDeviceSearchId(std::string(G2SerialResolution::unset));
    startScan();
}

bool G2::startScan()
{
    return link_.startScan();
}

void G2::didDiscover(CentralManager&, const PeripheralPtr& peripheral, const AdvertisementData& data, int)
{
    link_.onDiscover(peripheral, data);
}

// ---- connection and GATT set-up

void G2::connectById(const std::string& id)
{
    Bridge::log("G2: connectById(" + id + ")");
    endConnection(false);
    link_.setDeviceSearchId(id);
    isDisconnecting_ = false;
    startScan();
}

void G2::didUpdateState(CentralManager& central)
{
    const auto state = central.state();
    Bridge::log("G2: Bluetooth state: " + std::to_string(rawValue(state)));
    if (isDisconnecting_)
        return;
    if (state == ManagerState::poweredOn) {
        startScan();
    } else {
        pairing_.stopReconnection();
        resetConnection();
    }
}

void G2::didConnect(CentralManager&, const PeripheralPtr& peripheral)
{
    link_.onConnect(peripheral);
}

void G2::didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError&)
{
    link_.onServices(peripheral);
}

void G2::didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                    const MaybeBleError&)
{
    link_.onCharacteristics(peripheral, service);
}

void G2::didModifyServices(const PeripheralPtr& peripheral, const std::vector<std::shared_ptr<GattService>>&)
{
    link_.onServicesModified(peripheral);
}

void G2::didUpdateNotificationState(const PeripheralPtr& peripheral,
                                    const std::shared_ptr<GattCharacteristic>& characteristic,
                                    const MaybeBleError& error)
{
    link_.onNotificationState(peripheral, characteristic, error);
}

void G2::didUpdateValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                        const Bytes& value, const MaybeBleError& error)
{
    if (!characteristic || error)
        return;
    // Matched before dispatch, so an image sender waiting on this acknowledgement never waits for the handlers.
    if (characteristic->uuid() == G2BLE::CHAR_NOTIFY())
        correlateImageAck(*queues_.imageAcks, value);
    if (isDisconnecting_ || !link_.isArm(peripheral))
        return;
    if (characteristic->uuid() == G2BLE::AUDIO_NOTIFY()) {
        if (pairing_.session().isReady())
            inbound_.handleAudioData(value);
        return;
    }
    if (characteristic->uuid() == G2BLE::CHAR_NOTIFY())
        handleNotifyData(value, peripheral);
}

void G2::didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&, const MaybeBleError& error)
{
    if (error)
        Bridge::log("G2: Write error: " + error->description);
}

void G2::isReadyToSendWriteWithoutResponse(const PeripheralPtr& peripheral)
{
    link_.onReadyToSend(peripheral);
}

void G2::didUpdateAncsAuthorization(CentralManager&, const PeripheralPtr& peripheral)
{
    if (link_.isArm(peripheral))
        notifications_.applyControls();
}

// ---- inbound dispatch, on the inbound part

void G2::handleNotifyData(std::span<const std::uint8_t> value, const PeripheralPtr& from)
{
    if (!link_.isArm(from))
        return;
    inbound_.handleNotifyData(value, from == link_.leftPeripheral() ? "L" : "R");
}

// ---- completion, on the pairing part

void G2::glassesReady()
{
    setFullyConnected();
    sendRidaRazHeartbeat();
    sendDevSettingsHeartbeat();
    ring_.connectController();
    requestDeviceInfo();
    sendMenuApps();
    display_.setCalendarWidgetFirst();
    const auto calendar = host_->store().get("bluetooth", "calendar_events");
    display_.sendCalendarEvents(calendar && calendar->is_array() ? *calendar : Dictionary::array());
    // What the host shows belongs to the glasses, not to one link: restarted glasses lost their page, and what the
    // host showed while the link was down never reached them. A driver new to the glasses is drawn for by the kit.
    if (std::exchange(wasReadyBefore_, true) && host_->isActive(*this))
        host_->requestDisplayRefresh();
}
void G2::setFullyConnected()
{
    if (!pairing_.session().isReady() || isDisconnecting_)
        return;
    auto& store = host_->store();
    if (!storeFlag(*host_, "glasses", "connected"))
        store.apply("glasses", "connected", true);
    if (storeFlag(*host_, "glasses", "fullyBooted"))
        return;
    store.apply("glasses", "fullyBooted", true);
    notifications_.applyControls();
}

// ---- heartbeats

void G2::sendHeartbeats()
{
    sendRidaRazHeartbeat();
    sendDevSettingsHeartbeat();
}

void G2::sendRidaRazHeartbeat()
{
    if (!storeFlag(*host_, "glasses", "fullyBooted"))
        return;
    queues_.sendRidaRazCommand(RidaRazProto::heartbeatMessage(), true, true);
    if (++heartbeatCounter_ % 10 == 0)
        requestDeviceInfo();
}

void G2::sendDevSettingsHeartbeat()
{
    if (!storeFlag(*host_, "glasses", "fullyBooted"))
        return;
    queues_.sendDevSettingsCommand(DevSettingsProto::baseHeartbeat(queues_.sendManager.nextMagicRandom()), true, true);
}

void G2::requestDeviceInfo()
{
    queues_.sendG2SettingCommand(G2SettingProto::requestInfo(queues_.sendManager.nextMagicRandom()));
}

void G2::sendMenuApps()
{
    const auto apps = host_->store().get("bluetooth", "menu_apps");
    if (apps && apps->is_array() && !apps->empty())
        display_.setDashboardMenu(*apps);
}

void G2::getBatteryStatus()
{
    Bridge::log("G2: getBatteryStatus()");
    requestDeviceInfo();
}

void G2::requestVersionInfo()
{
    Bridge::log("G2: requestVersionInfo()");
    requestDeviceInfo();
}

// ---- loss, pairing time-out and recovery

void G2::resetConnection(bool ownsGlassesState)
{
    // Both sides were linked, the glasses never ready on this link: no change of readiness tells the kit it went.
    const auto& session = pairing_.session();
    const bool linkedButBooting =
        ownsGlassesState && session.authStarted() && !session.isReady() && !storeFlag(*host_, "glasses", "fullyBooted");
    pairing_.connectionReset();
    loops_.stopHeartbeats();
    stopScan();
    notifications_.connectionReset();
    const auto remembered = link_.releaseArms();
    queues_.clear();
    inbound_.connectionReset();
    heartbeatCounter_ = 0;
    display_.connectionReset();
    if (ownsGlassesState) {
        auto& store = host_->store();
        store.apply("glasses", "connected", false);
        store.apply("glasses", "fullyBooted", false);
    }
    link_.cancelLinks(remembered);
    if (ownsGlassesState)
        notifications_.publishStatus();
    if (linkedButBooting)
        host_->reportDisconnection();
}

void G2::recoverConnection()
{
    resetConnection();
    pairing_.startReconnectionTimer();
}

void G2::didDisconnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    const std::string label = peripheral && peripheral == link_.leftPeripheral() ? "LEFT" : "RIGHT";
    Bridge::log("G2: Disconnected " + label + ": " + errorText(error, "clean"));
    // The report of a link the reset cancelled can arrive after the reconnection took the same arm up again;
    // taking it for a loss would reset and restart the reconnection without end.
    if (link_.takeCancelledReport(peripheral))
        return;
    // Glasses gone while their last writes were awaited: nothing more can reach them.
    if (flushingPage_ && link_.isArm(peripheral)) {
        endLink();
        return;
    }
    if (link_.isArm(peripheral) && !isDisconnecting_)
        recoverConnection();
}

void G2::didFailToConnect(CentralManager&, const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    if (!isDisconnecting_ && link_.isArm(peripheral))
        Bridge::log("G2: Connection failed: " + errorText(error, "unknown"));
}

void G2::disconnect()
{
    endConnection(true);
}

void G2::forget()
{
    pairing_.stopReconnection();
    forgetOnLinkEnd_ = true;
    disconnect();
}

void G2::endConnection(bool letPageFinish)
{
    Bridge::log("G2: disconnect()");
    isDisconnecting_ = true;
    pairing_.stopReconnection();
    // The clear asked for just before a disconnect is still on its way to the page: the link stays until it is out.
    if (letPageFinish && (flushingPage_ || startPageFlush()))
        return;
    endLink();
}

// The clear's last packets may still wait in the queues after the page has nothing left to send.
bool G2::pageFlushGoing() const
{
    return display_.clearUnsent() || queues_.depth(true) > 0 || queues_.depth(false) > 0 || queues_.draining(true) ||
           queues_.draining(false);
}

bool G2::startPageFlush()
{
    if (!pairing_.session().isReady() || !display_.clearUnsent())
        return false;
    // The kit lets go of the driver right after its disconnect; the flush holds it until the link has ended.
    auto self = handleOf(*this);
    if (!self)
        return false;
    flushingPage_ = true;
    host_->runtime().spawn(flushPageThenEndLink(std::move(self), flushTicket_), "G2 page flush");
    return true;
}

awaitable<void> G2::flushPageThenEndLink(std::shared_ptr<G2> self, std::uint64_t ticket)
{
    // Another driver of the kit may be connecting to these same glasses: the link is let go for it at once.
    const auto end = co_await holdWhileClearGoes(
        *self->host_, *self, [&] { return self->flushTicket_ == ticket; }, [&] { return self->pageFlushGoing(); });
    if (end == ClearHoldEnd::cancelled)
        co_return;
    if (end == ClearHoldEnd::timedOut)
        Bridge::log("G2: clear not written in time, disconnecting anyway");
    self->endLink();
}

void G2::endLink()
{
    const bool waited = std::exchange(flushingPage_, false);
    ++flushTicket_;
    // After a wait the kit may already have another driver, whose glasses state this one no longer writes.
    resetConnection(!waited || ownsGlassesState(*host_, *this));
    if (std::exchange(forgetOnLinkEnd_, false))
        link_.forget();
    if (waited)
        clearHoldEnded();
}

std::optional<std::string> G2::getConnectedBluetoothName()
{
    return link_.getConnectedBluetoothName();
}

} // namespace vorlen::g2

// What the two arms of a G2 pair may send once the driver's connection is ready: each input is a run of
// notifications, each prefixed by one byte giving its length and one choosing the arm (bit 0) and the notify or
// audio characteristic (bit 1). Every value goes through the acknowledgement match and the dispatch, as the value
// callback hands it on; nothing may crash, and the driver still winds down cleanly afterwards.
#include "support/FuzzSupport.hpp"
#include "vorlen/g2/G2Driver.hpp"
#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

using namespace vorlen;
using namespace vorlen::g2;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The driver remembers arm identifiers in the defaults; keep them out of the user's folders.
void useWorkFolder()
{
    static const struct Folder {
        fs::path path;
        ~Folder()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder{[] {
        auto path = fs::temp_directory_path() / ("vorlen-fuzz-g2-" + std::to_string(::getpid()));
        fs::create_directories(path);
        Paths::setRoot(path);
        return path;
    }()};
    (void)folder;
}

std::shared_ptr<sim::SimPeripheralPeer> addArm(sim::SimWorld& world, const char* marker)
{
    sim::SimPeripheralConfig config;
    config.name = std::string("Even G2_") + marker + "_FUZZ";
    config.services = {sim::SimService{
        G2BLE::SERVICE_UUID(),
        {sim::SimCharacteristic{G2BLE::CHAR_WRITE(), CharacteristicProperties::writeWithoutResponse, {}, false, {}},
         sim::SimCharacteristic{G2BLE::CHAR_NOTIFY(), CharacteristicProperties::notify, {}, false, {}},
         sim::SimCharacteristic{G2BLE::AUDIO_NOTIFY(), CharacteristicProperties::notify, {}, false, {}}}}};
    auto arm = world.addPeripheral(config);
    arm->setMtu(251);
    Bytes mfg{0xE9, 0x0A, 'F', 'U', 'Z', 'Z'};
    mfg.resize(22, 0x00);
    AdvertisementData ad;
    ad.localName = config.name;
    ad.manufacturerData = mfg;
    arm->setAdvertisement(ad);
    arm->setAdvertising(true);
    return arm;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogs();
    useWorkFolder();
    const std::span<const std::uint8_t> input(data, size);
    {
        TestLoop loop;
        auto world = sim::SimWorld::create(loop.runtime());
        world->install();
        const auto left = addArm(*world, "L");
        const auto right = addArm(*world, "R");
        auto driver = std::make_shared<G2>();
        driver->connectById("FUZZ");
        const bool subscribed = loop.advanceUntil(
            [&] { return left->isSubscribed(G2BLE::CHAR_NOTIFY()) && right->isSubscribed(G2BLE::CHAR_NOTIFY()); }, 5s);
        fuzz::check(subscribed, "the arms never subscribed");
        G2SendManager glasses;
        const Bytes authOk{0x08, 0x04, 0x1A, 0x02, 0x08, 0x01};
        for (const auto& arm : {left, right})
            for (const auto& packet : glasses.buildPackets(0x80, authOk))
                arm->notify(G2BLE::CHAR_NOTIFY(), packet);
        fuzz::check(loop.advanceUntil([&] { return driver->connectionSession().isReady(); }, 5s),
                    "the connection never became ready");

        for (std::size_t at = 0; at + 2 <= input.size();) {
            const std::size_t length = input[at];
            const std::uint8_t select = input[at + 1];
            at += 2;
            const auto chunk = input.subspan(at, std::min(length, input.size() - at));
            at += chunk.size();
            const auto& arm = (select & 1) ? right : left;
            arm->notify((select & 2) ? G2BLE::AUDIO_NOTIFY() : G2BLE::CHAR_NOTIFY(), Bytes(chunk.begin(), chunk.end()));
            loop.poll();
        }
        loop.advance(50ms);
        driver->disconnect();
        driver.reset();
        loop.advance(1s);
        world.reset();
        setCentralManagerFactory(nullptr);
    }
    return 0;
}

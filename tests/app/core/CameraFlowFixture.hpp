/*
 * Supplies the fixture and the test doubles for driving a BluetoothViewModel through its camera
 * flows on a test loop. A test adjusts the fixture's fields, calls create() to build the view
 * model from them, feeds it glasses states with connect() and disconnect(), and then drives the
 * loop until a condition holds. The doubles record what the view model asked for, and TearDown
 * ends held calls before the loop goes away.
 */
#pragma once

#include "FakeExampleSdk.hpp"
#include "app/AppTestSupport.hpp"
#include "core/BluetoothViewModel.hpp"
#include "support/HeapUsage.hpp"
#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>

namespace vorlen::example::testing {

inline GlassesRuntimeState connectedGlasses(HotspotStatus hotspot = HotspotStatus::disabled(),
                                            WifiStatus wifi = WifiStatus::disconnected())
{
    return connectedGlassesState(DeviceModel::vorlenLive, std::move(hotspot), std::move(wifi));
}

// The default 4 by 3 picture is small but really encoded. The string is built from iterators, so
// zero bytes inside the JPEG do not cut it short.
inline std::string tinyJpeg(int width = 4, int height = 3)
{
    auto bitmap = image::Bitmap::filled(width, height, image::PixelFormat::rgb8, 90);
    auto bytes = image::encodeJpeg(bitmap, 0.9, image::ExifProperties{}).value();
    return std::string(bytes.begin(), bytes.end());
}

// Records joins and leaves; a join succeeds unless `failure` is set.
class RecordingHotspotConnector : public GlassesHotspotConnector {
public:
    // The name is recorded first, so a failed join also appears in `joins`. onJoin runs before
    // `failure` is read, which lets the hook decide the outcome of the very join that called it.
    awaitable<void> connect(std::string ssid, std::string) override
    {
        joins.push_back(ssid);
        if (onJoin)
            onJoin();
        if (failure)
            throw ExampleActionError(*failure);
        // This keyword makes the function a coroutine; without it the throw above would leave the
        // call itself instead of arriving through the awaitable.
        co_return;
    }
    void disconnect(const std::string& ssid) override { leaves.push_back(ssid); }
    std::vector<std::string> joins;
    std::vector<std::string> leaves;
    std::optional<std::string> failure;
    std::function<void()> onJoin;
};

class RecordingUrlOpener : public UrlOpener {
public:
    // The address is recorded even when `opens` is false, so a test can check what was attempted.
    bool open(const std::string& url) override
    {
        opened.push_back(url);
        return opens;
    }
    void openAppSettings() override {}
    std::vector<std::string> opened;
    bool opens = true; // false: as a desktop with no opener
};

// The view model on a fake kit, with the real photo receiver on 127.0.0.1 and loopback servers for the rest.
class CameraFlowTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the kit must come first: `loop` refers into it,
    // and the view model declared last goes before everything it uses. `defaults` likewise has to
    // follow `dir`, whose path it is built from.
    vorlen::testing::KitTestEnvironment kit;
    TestLoop& loop = kit.loop();
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<FakeExampleSdk> sdk = std::make_shared<FakeExampleSdk>();
    std::shared_ptr<RecordingHotspotConnector> connector = std::make_shared<RecordingHotspotConnector>();
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<PhonePhotoReceiver> receiver;
    // Port 0 is the socket convention for "any free port", which keeps tests from competing for a
    // fixed one. This field and `galleryPort` are copied by create(), so change them before
    // calling it.
    std::vector<std::uint16_t> receiverPorts{0};
    // Read through a callback at each request, so a change after create() still takes effect;
    // std::nullopt stands for no local address.
    std::optional<std::string> lanAddress = std::string("127.0.0.1");
    std::uint16_t galleryPort = 8089;
    std::shared_ptr<BluetoothViewModel> vm;

    void TearDown() override
    {
        // Calls still held end now, and the view model closes the kit on a later turn: both while the loop exists.
        release(sdk->photoScript);
        release(sdk->videoStartScript);
        release(sdk->videoStopScript);
        release(sdk->videoQueryScript);
        release(sdk->hotspotScript);
        vm.reset();
        loop.poll();
    }
    // The error is set before the first release so that it is in place when the held calls go on,
    // and it stays set afterwards. The final poll lets the resumed work run.
    template <typename T> void release(Scripted<T>& script)
    {
        script.error = BluetoothSdkError("request_cancelled", "cancelled", std::nullopt);
        while (!script.waiting.empty())
            script.releaseOldest();
        loop.poll();
    }
    // Not called automatically, because tests set the fields first. connect(), disconnect(),
    // count(), texts() and idle() use `vm` without a check and need this to have run.
    void create()
    {
        LocalPhotoUploadServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.uploadDirectory = dir.path() / "uploads";
        receiver = makeLocalPhotoReceiver(options);
        BluetoothViewModelEnvironment env;
        env.sdk = sdk;
        env.defaults = &defaults;
        // Reports each variable as unset, so settings of the machine running the tests cannot
        // change a result.
        env.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        env.temporaryFolder = dir.path() / "tmp";
        env.hotspotConnector = connector;
        env.urlOpener = opener;
        env.photoReceiver = receiver;
        env.photoReceiverPorts = receiverPorts;
        // Captures the fixture itself, so the callback must not be used after the fixture is gone.
        env.localAddress = [this] { return lanAddress; };
        env.galleryPort = galleryPort;
        vm = BluetoothViewModel::create(std::move(env));
        loop.poll();
    }
    void connect(HotspotStatus hotspot = HotspotStatus::disabled(), WifiStatus wifi = WifiStatus::disconnected())
    {
        // The state goes straight to the view model, bypassing the fake SDK; the poll then runs
        // the work it queued.
        vm->didUpdateGlasses(connectedGlasses(std::move(hotspot), std::move(wifi)));
        loop.poll();
    }
    void disconnect()
    {
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
    }
    int count(const std::string& tag, const std::string& text) const { return eventCount(vm->events.get(), tag, text); }
    std::vector<std::string> texts(const std::string& tag) const
    {
        std::vector<std::string> out;
        for (const auto& e : vm->events.get())
            if (e.tag == tag)
                out.push_back(e.text);
        return out;
    }
    bool idle() const { return !vm->activeAction.get(); }
    bool drive(const std::function<bool()>& done, Clock::duration virtualLimit = std::chrono::seconds(300))
    {
        return driveUntil(loop, done, virtualLimit);
    }
    // Against a server that stalls or trickles: each step waits (in real time, briefly) for the server to write more,
    // so no idle time passes unseen, then moves virtual time on by `step`. The heap's peak growth meanwhile goes to
    // `heapGrowth`; growth past 64 MB stops the drive.
    bool driveAgainst(const vorlen::test::HttpFixture& server, const std::function<bool()>& done,
                      Clock::duration virtualLimit, std::size_t& heapGrowth,
                      Clock::duration step = std::chrono::milliseconds(500))
    {
        const auto end = Clock::now() + virtualLimit;
        const auto before = vorlen::testing::heapInUse();
        std::size_t peak = before;
        // Measures before asking `done`, so `heapGrowth` is up to date on every return path. As
        // `peak` starts at `before` and only rises, the unsigned subtraction cannot wrap when the
        // heap shrinks.
        const auto finished = [&] {
            peak = std::max(peak, vorlen::testing::heapInUse());
            heapGrowth = peak - before;
            return done();
        };
        while (true) {
            // Sampled before the wait, so bytes written during it end the wait early; a silent
            // server costs at most 15 ms of real time per step.
            const auto written = server.bytesWritten();
            loop.runUntil([&] { return finished() || server.bytesWritten() > written; }, std::chrono::milliseconds(15));
            loop.poll();
            if (finished())
                return true;
            // Tested after `finished`, so a condition met on the last step still counts as
            // success. With a limit of 3 s and the default step, time moves on six times before
            // this gives up.
            if (Clock::now() >= end || heapGrowth > (64u << 20))
                return false;
            loop.advance(step);
        }
    }
};

} // namespace vorlen::example::testing

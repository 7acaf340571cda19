/*
 * Drives a simulated Bluetooth adapter through a fixture's central manager and checks what the
 * delegate hears. Most tests follow one path: add simulated peripherals to the world, act on the
 * central or the world, turn the loop with poll or advance, then compare the recorder's text log
 * with the expected lines. Delegate events arrive through the loop, so a check made before the
 * loop has turned sees the old log. The log keeps growing through a test, which is why it is
 * cleared before a step whose exact events matter.
 */
#include "SimFixture.hpp"

#include "vorlen/platform/Log.hpp"

using namespace vorlen;
using namespace vorlen::sim;
using namespace vorlen::sim::test;
using namespace std::chrono_literals;

using SimWorldTest = SimTest;

TEST_F(SimWorldTest, NewCentralReportsTheAdapterStateAfterCreation)
{
    auto late = std::make_shared<Recorder>();
    auto other = world->makeCentralManager(late, loop.runtime().executor());
    // Creation alone reports nothing: the state stays unknown until the loop runs, which gives the
    // caller time to finish its setup before the first callback.
    EXPECT_EQ(other->state(), ManagerState::unknown);
    EXPECT_TRUE(late->events.empty());
    loop.poll();
    EXPECT_EQ(late->events, std::vector<std::string>{"state 5"});
    // The first central's log still holds its single state line, so creating a second central does
    // not make the world announce the state to the first one again.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"state 5"});
    EXPECT_TRUE(recorder->allOnExecutor);
    EXPECT_EQ(world->centralOptions().front().showPowerAlert, false);
}

TEST_F(SimWorldTest, PoweringOffDisconnectsEveryPeripheralWithThePlatformErrorAndReportsTheState)
{
    auto a = addGlasses("A");
    auto b = addGlasses("B");
    auto pa = retrieve(a);
    auto pb = retrieve(b);
    ASSERT_TRUE(connect(pa));
    ASSERT_TRUE(connect(pb));
    std::vector<bool> peerLinks;
    // The handler is attached after both connects, so it misses the rise and records only the
    // drop. That is why the list expected below is exactly one false.
    a->onConnectionChanged([&](bool up) { peerLinks.push_back(up); });
    central->scanForPeripherals({});
    ASSERT_TRUE(central->isScanning());
    recorder->events.clear();

    world->setPoweredOn(false);
    loop.poll();
    EXPECT_EQ(central->state(), ManagerState::poweredOff);
    EXPECT_FALSE(central->isScanning());
    EXPECT_EQ(pa->state(), PeripheralState::disconnected);
    EXPECT_EQ(pb->state(), PeripheralState::disconnected);
    EXPECT_FALSE(a->isConnected());
    EXPECT_EQ(peerLinks, std::vector<bool>{false});
    // The state comes first, so a delegate that reconnects on a drop sees the adapter off.
    ASSERT_EQ(recorder->events.size(), 3u);
    EXPECT_EQ(recorder->events[0], "state 4");
    // Skipping the first entry needs a non-empty log, which the size assertion above guarantees.
    // The order of the two drops is not part of the contract, so they are sorted before comparing.
    std::vector<std::string> drops(recorder->events.begin() + 1, recorder->events.end());
    std::sort(drops.begin(), drops.end());
    EXPECT_EQ(drops, (std::vector<std::string>{"disconnect A CBErrorDomain/7", "disconnect B CBErrorDomain/7"}));
    EXPECT_TRUE(recorder->allOnExecutor);

    // Nothing connects or scans while off, and the attempt is answered.
    recorder->events.clear();
    central->connect(pa, {});
    central->scanForPeripherals({});
    loop.advance(5s);
    // The exact match covers both calls: connect is answered with one failure, while the refused
    // scan adds no line of its own.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"fail A CBErrorDomain/10"});
    EXPECT_FALSE(central->isScanning());
    EXPECT_TRUE(central->retrievePeripherals({a->identifier()}).empty());

    // Power back: reported, and nothing comes back by itself.
    recorder->events.clear();
    world->setPoweredOn(true);
    // Five seconds leave room for a late reconnect or a resumed scan to show up. Only the state
    // line may appear, so neither the old links nor the earlier connect attempt is kept across the
    // power cycle.
    loop.advance(5s);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"state 5"});
    EXPECT_EQ(pa->state(), PeripheralState::disconnected);
}

TEST_F(SimWorldTest, RefusedPermissionReportsUnauthorized)
{
    world->setAuthorization(ManagerAuthorization::denied);
    loop.poll();
    EXPECT_EQ(central->state(), ManagerState::unauthorized);
    EXPECT_EQ(central->authorization(), ManagerAuthorization::denied);
    EXPECT_EQ(rawValue(central->authorization()), 2);
    // Power changes do not show while permission is refused.
    world->setPoweredOn(false);
    loop.poll();
    world->setAuthorization(ManagerAuthorization::allowedAlways);
    loop.poll();
    // The log was not cleared, so it starts with the state from setup. Trace: 5 at start, 3 on
    // refusal, nothing for the power-off, then 4 once permission returns, because the central
    // reports the power state as it is now and not the one from before the refusal.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"state 5", "state 3", "state 4"}));
}

TEST_F(SimWorldTest, ScanFiltersByAdvertisedServiceAndReportsEachPeripheralOnceWithoutDuplicates)
{
    addGlasses("Glasses");
    SimPeripheralConfig ring;
    ring.name = "Ring";
    ring.advertisement.serviceUuids = {otherService};
    world->addPeripheral(ring);
    SimPeripheralConfig quiet;
    quiet.name = "Quiet";
    // Quiet advertises no service at all and Ring a different one, so the filtered scan must drop
    // both the mismatch and the empty list.
    world->addPeripheral(quiet);

    central->scanForPeripherals({serviceUuid}, ScanOptions{false});
    loop.advance(2s);
    ASSERT_EQ(recorder->count("discover Glasses"), 1u);
    EXPECT_EQ(recorder->count("discover Ring"), 0u);
    EXPECT_EQ(recorder->count("discover Quiet"), 0u);
    const auto& ad = recorder->advertisements.front();
    EXPECT_EQ(ad.localName, "Glasses");
    EXPECT_EQ(ad.companyId(), 0x1234);
    EXPECT_EQ(ad.serviceUuids, std::vector<BleUuid>{serviceUuid});
    EXPECT_EQ(recorder->rssis.front(), -61);

    // A new scan reports again; with duplicates every advertisement is reported.
    recorder->events.clear();
    // An empty service list means no filter, so all three peripherals match. Ten reports each in
    // one second works out at one advertisement every 100 ms; a change to that interval changes
    // the counts below.
    central->scanForPeripherals({}, ScanOptions{true});
    loop.advance(1s);
    EXPECT_EQ(recorder->count("discover Glasses"), 10u);
    EXPECT_EQ(recorder->count("discover Ring"), 10u);
    EXPECT_EQ(recorder->count("discover Quiet"), 10u);

    central->stopScan();
    recorder->events.clear();
    loop.advance(1s);
    EXPECT_TRUE(recorder->events.empty());
    // Requests are recorded per scan call and survive stopScan, so index 0 is the filtered scan
    // and index 1 the one with duplicates.
    ASSERT_EQ(world->scanRequests().size(), 2u);
    EXPECT_EQ(world->scanRequests()[0].services, std::vector<BleUuid>{serviceUuid});
    EXPECT_TRUE(world->scanRequests()[1].options.allowDuplicates);

    // The same peripheral is the same object, whichever way it was found.
    auto byId = central->retrievePeripherals({recorder->discovered.front()->identifier()});
    ASSERT_EQ(byId.size(), 1u);
    EXPECT_EQ(byId.front(), recorder->discovered.front());
    EXPECT_TRUE(recorder->allOnExecutor);
}

TEST_F(SimWorldTest, ConnectOptionsAreRecorded)
{
    auto peer = addGlasses();
    auto p = retrieve(peer);
    PeripheralConnectOptions options;
    options.requiresAncs = true;
    options.enableTransportBridging = true;
    options.notifyOnDisconnection = true;
    ASSERT_TRUE(connect(p, options));
    ASSERT_EQ(world->connectRequests().size(), 1u);
    EXPECT_EQ(world->connectRequests()[0].peripheral, peer->identifier());
    EXPECT_EQ(world->connectRequests()[0].options, options);
    // This flag was left untouched above, so the check catches options that are swapped or all
    // switched on together.
    EXPECT_FALSE(world->connectRequests()[0].options.notifyOnConnection);
}

TEST_F(SimWorldTest, RetrievesConnectedPeripheralsByServiceAndReportsConnectionEvents)
{
    auto glasses = addGlasses("Held");
    auto stranger = addGlasses("Idle");
    central->registerForConnectionEvents({serviceUuid});

    EXPECT_TRUE(central->retrieveConnectedPeripherals({serviceUuid}).empty());
    glasses->setConnectedToSystem(true); // another app holds it
    loop.poll();
    EXPECT_TRUE(recorder->saw("event connected Held"));

    auto held = central->retrieveConnectedPeripherals({serviceUuid});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front()->identifier(), glasses->identifier());
    // Held by the system is not connected for this central until it connects.
    EXPECT_EQ(held.front()->state(), PeripheralState::disconnected);
    EXPECT_TRUE(central->retrieveConnectedPeripherals({otherService}).empty());
    // An empty list matches nothing here, the opposite of a scan, where it matches everything.
    EXPECT_TRUE(central->retrieveConnectedPeripherals({}).empty());

    // Our own connection counts as a system connection too.
    auto idle = retrieve(stranger);
    ASSERT_TRUE(connect(idle));
    EXPECT_TRUE(recorder->saw("event connected Idle"));
    EXPECT_EQ(central->retrieveConnectedPeripherals({serviceUuid}).size(), 2u);

    // Registering with an empty list ends the connection events, so releasing the peripheral below
    // goes unreported.
    central->registerForConnectionEvents({});
    recorder->events.clear();
    glasses->setConnectedToSystem(false);
    loop.poll();
    EXPECT_TRUE(recorder->events.empty());
    // Two were listed before. Held has been released by the system, and Idle stays because this
    // central still has its own link to it.
    EXPECT_EQ(central->retrieveConnectedPeripherals({serviceUuid}).size(), 1u);

    world->setPoweredOn(false);
    loop.poll();
    EXPECT_TRUE(central->retrieveConnectedPeripherals({serviceUuid}).empty());
}

TEST_F(SimWorldTest, UnknownAndVanishedPeripheralsAreNotRetrievedAndFailToConnect)
{
    EXPECT_TRUE(central->retrievePeripherals({BleUuid::random()}).empty());
    auto peer = addGlasses("Gone");
    auto p = retrieve(peer);
    ASSERT_TRUE(connect(p));
    world->removePeripheral(peer);
    loop.poll();
    EXPECT_TRUE(recorder->saw("disconnect Gone CBErrorDomain/7"));
    EXPECT_TRUE(central->retrievePeripherals({p->identifier()}).empty());
    recorder->events.clear();
    // The peripheral object outlives its entry in the world and keeps its name and identifier, so
    // the attempt can still be answered with a failure that names it.
    central->connect(p, {});
    loop.advance(1s);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"fail Gone CBErrorDomain/12"});
}

TEST_F(SimWorldTest, APeripheralOfAnotherCentralIsRefused)
{
    auto peer = addGlasses("Mine");
    auto otherRecorder = std::make_shared<Recorder>();
    auto other = world->makeCentralManager(otherRecorder, loop.runtime().executor());
    loop.poll();
    // Retrieving through the second central yields an object that belongs to that central, even
    // though both share one simulated peripheral.
    auto foreign = other->retrievePeripherals({peer->identifier()}).front();
    central->connect(foreign, {});
    loop.advance(1s);
    // The refusal goes to the central that was asked, and the simulated peripheral never sees a
    // link.
    EXPECT_TRUE(recorder->saw("fail Mine CBErrorDomain/1"));
    EXPECT_EQ(foreign->state(), PeripheralState::disconnected);
    EXPECT_FALSE(peer->isConnected());
    // Null arguments must be tolerated: no expectation follows, the calls just have to return and
    // the loop has to turn without trouble.
    central->connect(nullptr, {});
    central->cancelPeripheralConnection(nullptr);
    loop.poll();
}

TEST_F(SimWorldTest, InstalledWorldBacksMakeCentralManager)
{
    world->install();
    auto viaKit = makeCentralManager(recorder, strand, {});
    loop.poll();
    EXPECT_EQ(viaKit->state(), ManagerState::poweredOn);
    // One entry comes from the fixture's own central and one from the call above, which shows that
    // the free function reached this world.
    EXPECT_EQ(world->centralOptions().size(), 2u);
    world.reset();
    // With the world gone the kit falls back to an unsupported adapter.
    auto fallback = makeCentralManager(recorder, strand, {});
    loop.poll();
    EXPECT_EQ(fallback->state(), ManagerState::unsupported);
    // The factory is set through a free function and so is not tied to the fixture. Clearing it
    // keeps it from reaching later tests, and since the checks above are EXPECT, this line runs
    // even when one fails.
    setCentralManagerFactory(nullptr);
}

TEST_F(SimWorldTest, AWorldTornDownUnderAConnectionDisconnectsCleanly)
{
    auto p = connectGlasses(addGlasses("Torn"));
    ASSERT_TRUE(p);
    // The characteristic is looked up while the link is up, because the writes after the teardown
    // still need it.
    auto tx = characteristic(p, txUuid);
    world.reset();
    loop.poll();
    // With the world gone the log shows a dash where the name Torn would stand.
    EXPECT_TRUE(recorder->saw("disconnect - CBErrorDomain/7"));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
    recorder->events.clear();
    p->writeValue(Bytes{1}, tx, WriteType::withResponse);
    p->writeValue(Bytes{1}, tx, WriteType::withoutResponse);
    central->connect(p, {});
    central->scanForPeripherals({});
    loop.advance(1s);
    // Of the four calls only the write with response is answered. The write without response, the
    // connect and the scan end silently, unlike a connect with the adapter off, which reports a
    // failure.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"write 71FF CBErrorDomain/3"});
}

TEST_F(SimWorldTest, TwoCentralsKeepTheirLinksApartAndPowerOffDropsBoth)
{
    auto a = addGlasses("A");
    auto b = addGlasses("B");
    auto pa = connectGlasses(a);
    ASSERT_TRUE(pa);
    // The second central is the ring driver's beside the glasses driver's, on the main loop itself.
    auto otherRecorder = std::make_shared<Recorder>();
    auto other = world->makeCentralManager(otherRecorder, loop.runtime().executor(), CentralManagerOptions{false});
    loop.poll();
    auto pb = other->retrievePeripherals({b->identifier()}).front();
    // This peripheral is set up by hand, so it needs its delegate before connecting. The steps
    // depend on each other: services are found only over a link and characteristics only within a
    // found service, so the loop advances after each one.
    pb->setDelegate(otherRecorder);
    other->connect(pb, {});
    loop.advance(1s);
    pb->discoverServices({});
    loop.advance(100ms);
    ASSERT_EQ(pb->services().size(), 1u);
    pb->discoverCharacteristics({}, pb->services().front());
    loop.advance(100ms);
    pa->setNotifyValue(true, characteristic(pa, rxUuid));
    pb->setNotifyValue(true, characteristic(pb, rxUuid));
    loop.advance(100ms);
    ASSERT_TRUE(a->isSubscribed(rxUuid) && b->isSubscribed(rxUuid));

    for (std::uint8_t i = 0; i < 5; ++i) {
        // The first byte names the sender and the second the position. The third value from A is
        // A0 02, so a value that crosses over shows in the first byte and a lost or reordered one
        // in the second.
        ASSERT_TRUE(a->notify(rxUuid, Bytes{0xA0, i}));
        ASSERT_TRUE(b->notify(rxUuid, Bytes{0xB0, i}));
    }
    loop.advance(1s);
    std::vector<Bytes> wantA, wantB;
    for (std::uint8_t i = 0; i < 5; ++i) {
        wantA.push_back({0xA0, i});
        wantB.push_back({0xB0, i});
    }
    EXPECT_EQ(recorder->values, wantA);
    EXPECT_EQ(otherRecorder->values, wantB);
    // Neither central was told about the other's peripheral.
    EXPECT_FALSE(recorder->saw("connect B"));
    EXPECT_FALSE(otherRecorder->saw("connect A"));

    recorder->events.clear();
    otherRecorder->events.clear();
    world->setPoweredOn(false);
    loop.poll();
    EXPECT_TRUE(recorder->saw("disconnect A CBErrorDomain/7"));
    EXPECT_TRUE(otherRecorder->saw("disconnect B CBErrorDomain/7"));
    EXPECT_FALSE(a->isConnected());
    EXPECT_FALSE(b->isConnected());
    EXPECT_EQ(pb->state(), PeripheralState::disconnected);
}

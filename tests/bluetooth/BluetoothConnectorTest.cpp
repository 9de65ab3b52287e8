/*
 * Drives a BluetoothConnector against a scripted central and scripted peripherals, from radio
 * state to open channel. Once started and powered on, the connector scans, takes the first host it
 * sees, reads a PSM from that host's services, opens the channel and passes it to onChannel. The
 * tests answer each request in order and move a manual clock to reach the retry that follows a
 * failure. The log, the clock and the channel list belong to the fixture, so they carry over when
 * one test starts several connectors in turn.
 */
#include "BluetoothTestSupport.h"

#include "Kelvor/core/BluetoothConnector.h"
#include "peers/ScriptedBleCentral.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

using State = BleCentral::State;

namespace {

// Gives the tests a channel on a real descriptor without a radio. The other end is closed at once
// because nothing is read from it here. Returns null if no socket pair can be had.
std::shared_ptr<BleChannel> someChannel()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return nullptr;
    ::close(ends[0]);
    return std::make_shared<BleChannel>(ends[1]);
}

class Connector : public ::testing::Test {
protected:
    // A started connector whose central has reported its first state.
    void startWith(State initial)
    {
        // The log outlives the connector, so a test that calls startWith in a loop already has
        // state lines from earlier rounds. Counting them first lets the wait below demand exactly
        // one more: with 3 before, it ends at 4.
        const qsizetype reports = bttest::logLines(u"Links"_qs).filter(u"bluetooth state"_qs).size();
        connector = BluetoothConnector::make(ScriptedBleCentral::factory(initial));
        connector->onChannel = [this](std::shared_ptr<BleChannel> channel) { channels.push_back(std::move(channel)); };
        connector->start();
        central = ScriptedBleCentral::current();
        ASSERT_TRUE(central);
        ASSERT_TRUE(test::waitFor([&] {
            return bttest::logLines(u"Links"_qs).filter(u"bluetooth state"_qs).size() == reports + 1;
        }));
    }

    // Found, connected and asked for its services.
    std::shared_ptr<ScriptedPeripheral> connectTo(const QByteArray &psmValue, const QString &id = u"host-a"_qs)
    {
        // The connector asks to connect only when it discovers a peripheral, and answerConnect
        // answers that request, so the order is fixed. On return the peripheral is held, with its
        // services requested but not yet answered.
        auto peripheral = std::make_shared<ScriptedPeripheral>(id, ScriptedPeripheral::hostGatt(psmValue));
        central->discover(peripheral);
        central->answerConnect();
        return peripheral;
    }

    // Each answer serves the request that the one before it caused. The channel is left to the
    // caller, since a bad PSM value means none is asked for.
    void walkToValue(ScriptedPeripheral &peripheral)
    {
        peripheral.answerServices();
        peripheral.answerCharacteristics();
        peripheral.answerValue();
    }

    void runAt(double t) { bttest::runAt(clock, queue, t); }
    void advance(double seconds) { runAt(clock.value() + seconds); }

    test::TempHome home;
    // The retry step waits on the main queue for this clock.
    MediaClock::Manual clock{100};
    MainQueue::Manual queue;
    std::shared_ptr<BluetoothConnector> connector;
    ScriptedBleCentral *central = nullptr;
    std::vector<std::shared_ptr<BleChannel>> channels;
};

} // namespace

// Scanning needs both a started connector and a powered-on radio, and this takes each away in
// turn. The second start while off does not add up: power-on brings the count to 1, not 2.
TEST_F(Connector, WaitsForPowerThenScansForTheHostServiceOnly)
{
    startWith(State::poweredOff);
    EXPECT_EQ(bttest::logLines(u"Links"_qs), QStringList{u"bluetooth state 4"_qs});
    EXPECT_EQ(central->scans, 0);
    connector->start();
    EXPECT_EQ(central->scans, 0) << "still off";

    central->setState(State::poweredOn);
    EXPECT_EQ(bttest::logLines(u"Links"_qs), (QStringList{u"bluetooth state 4"_qs, u"bluetooth state 5"_qs}));
    EXPECT_EQ(central->scans, 1);
    EXPECT_TRUE(central->scanning);

    connector->stop();
    central->setState(State::unauthorized);
    central->setState(State::poweredOn);
    EXPECT_EQ(central->scans, 1) << "not wanted any more";
    EXPECT_EQ(bttest::logLines(u"Links"_qs).last(), u"bluetooth state 5"_qs);
}

TEST_F(Connector, ReadsThePsmLittleEndianAndHandsOverTheChannel)
{
    struct Case { const char *name; QByteArray value; quint16 psm; };
    // The low byte comes first: 25 00 is 0x0025 = 37, where reading it big-endian would give 9472,
    // and 01 10 is 0x1001 = 4097. The last row needs all 16 bits unsigned.
    const Case cases[] = {
        {"25 00", QByteArray::fromHex("2500"), 37},
        {"01 10", QByteArray::fromHex("0110"), 4097},
        {"bytes after the second are ignored", QByteArray::fromHex("2500ffff"), 37},
        {"the largest", QByteArray::fromHex("ffff"), 65535},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The list is the fixture's, so the previous row's channel must go before the size is
        // compared with 1.
        channels.clear();
        startWith(State::poweredOn);
        auto peripheral = connectTo(c.value);
        EXPECT_FALSE(central->scanning) << "the first host seen wins";
        EXPECT_EQ(peripheral->delegate(), connector.get());
        walkToValue(*peripheral);
        ASSERT_EQ(peripheral->requests.channels, std::vector<quint16>{c.psm});
        auto channel = someChannel();
        peripheral->answerChannel(channel);
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_EQ(channels[0], channel);
        EXPECT_EQ(connector->peripheral(), peripheral) << "held while the channel lives";
    }
    EXPECT_TRUE(bttest::logLines(u"Links"_qs).contains(u"bluetooth found host-a"_qs));
}

// A raw line break in the id would start what looks like a log entry of its own. It is written as
// a backslash and an n, so the whole id stays on one line.
TEST_F(Connector, APeripheralIsLoggedAsTheRadioNamedItEscaped)
{
    startWith(State::poweredOn);
    connectTo(QByteArray::fromHex("2500"), u"host-b\n12:00:00.000 [app] Links: forged"_qs);
    EXPECT_EQ(bttest::logLines(u"Links"_qs).filter(u"bluetooth found"_qs),
              QStringList{u"bluetooth found host-b\\n12:00:00.000 [app] Links: forged"_qs});
}

// The channel decides, not the error text. A null channel, by contrast, counts as a failure in the
// next test.
TEST_F(Connector, AChannelThatComesWithAnErrorIsStillHandedOver)
{
    startWith(State::poweredOn);
    auto peripheral = connectTo(QByteArray::fromHex("2500"));
    walkToValue(*peripheral);
    peripheral->answerChannel(someChannel(), u"an error beside it"_qs);
    EXPECT_EQ(channels.size(), 1u);
    EXPECT_TRUE(central->cancels.empty());
}

// Each row breaks the walk at a different step and expects the same outcome: the peripheral let
// go, one cancel, and one scan after the delay. Every row starts from an answered connection, so
// even the failed connection is reported for a held peripheral.
TEST_F(Connector, EveryFailureDropsThePeripheralAndScansAgainTwoSecondsLater)
{
    using Step = std::function<void(ScriptedBleCentral &, const std::shared_ptr<ScriptedPeripheral> &)>;
    struct Case { const char *name; QByteArray psmValue; std::vector<BleService> gatt; Step fail; };
    const auto table = ScriptedPeripheral::hostGatt(QByteArray::fromHex("2500"));
    // Rows answer only as far as the step that fails. The row without a PSM characteristic carries
    // a valid 25 00 under a random UUID, so only matching on the UUID can refuse it.
    const Case cases[] = {
        {"the connection failed", {}, table, [](auto &central, auto &) { central.failConnect(); }},
        {"the held host disconnected", {}, table, [](auto &central, auto &p) { central.disconnect(p); }},
        {"no host service", {}, {{QUuid::createUuid(), {}}},
         [](auto &, auto &p) { p->answerServices(); }},
        {"no PSM characteristic", {}, {{BluetoothConnector::serviceUUID, {{QUuid::createUuid(), QByteArray::fromHex("2500")}}}},
         [](auto &, auto &p) { p->answerServices(); p->answerCharacteristics(); }},
        {"a one-byte value", {}, ScriptedPeripheral::hostGatt(QByteArray::fromHex("25")),
         [](auto &, auto &p) { p->answerServices(); p->answerCharacteristics(); p->answerValue(); }},
        {"no value", {}, {{BluetoothConnector::serviceUUID, {{BluetoothConnector::psmCharacteristicUUID, std::nullopt}}}},
         [](auto &, auto &p) { p->answerServices(); p->answerCharacteristics(); p->answerValue(); }},
        {"no channel", {}, table,
         [](auto &, auto &p) { p->answerServices(); p->answerCharacteristics(); p->answerValue(); p->answerChannel(nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(State::poweredOn);
        auto peripheral = std::make_shared<ScriptedPeripheral>(u"host-a"_qs, c.gatt);
        central->discover(peripheral);
        central->answerConnect();
        const int scans = central->scans;
        c.fail(*central, peripheral);

        EXPECT_EQ(connector->peripheral(), nullptr);
        ASSERT_EQ(central->cancels.size(), 1u);
        EXPECT_EQ(central->cancels[0], peripheral);
        // The clock is not reset between rows: the first fails at 100 and scans at 102, the second
        // fails at 102 and scans at 104.
        const double failedAt = clock.value();
        runAt(failedAt + 1.999);
        EXPECT_EQ(central->scans, scans) << "1.999 s: still waiting";
        runAt(failedAt + 2.0);
        EXPECT_EQ(central->scans, scans + 1) << "2.0 s: scanning again";
        EXPECT_TRUE(channels.empty());
    }
}

// The one-byte value makes the connector drop the host and plan a retry for 2 seconds later. Stop
// comes before that moment, and moving 10 seconds on passes it with the count still at 1.
TEST_F(Connector, StopDuringTheWaitScansNoMore)
{
    startWith(State::poweredOn);
    auto peripheral = connectTo(QByteArray::fromHex("25"));
    walkToValue(*peripheral);
    connector->stop();
    advance(10);
    EXPECT_EQ(central->scans, 1);
    EXPECT_FALSE(central->scanning);

    connector->start();
    EXPECT_EQ(central->scans, 2) << "powered on and holding nothing: at once";
}

TEST_F(Connector, StopDropsTheHeldPeripheral)
{
    startWith(State::poweredOn);
    auto peripheral = connectTo(QByteArray::fromHex("2500"));
    connector->stop();
    EXPECT_EQ(central->cancels, (std::vector<std::shared_ptr<BlePeripheral>>{peripheral}));
    EXPECT_EQ(peripheral->delegate(), nullptr) << "a dropped peripheral reports nothing more";
    EXPECT_GE(central->stopScans, 1);
}

// A disconnect has to be compared with the held peripheral before it is acted on, or host-b going
// away would cut off host-a and queue a needless retry.
TEST_F(Connector, WhileAPeripheralIsHeldOthersAreIgnored)
{
    startWith(State::poweredOn);
    auto first = connectTo(QByteArray::fromHex("2500"), u"host-a"_qs);
    auto second = std::make_shared<ScriptedPeripheral>(u"host-b"_qs, ScriptedPeripheral::hostGatt(QByteArray::fromHex("2500")));
    central->discover(second);
    EXPECT_EQ(central->connects.size(), 1u);
    EXPECT_EQ(connector->peripheral(), first);

    central->disconnect(second);   // not the held one
    EXPECT_EQ(connector->peripheral(), first);
    EXPECT_TRUE(central->cancels.empty());
    EXPECT_EQ(queue.pending(), 0);

    connector->start();   // holding one: nothing to do
    EXPECT_EQ(central->scans, 1);
    EXPECT_EQ(bttest::logLines(u"Links"_qs).filter(u"bluetooth found"_qs), QStringList{u"bluetooth found host-a"_qs});
}

// A platform may still deliver what it had under way for a peripheral when the connector dropped
// it: a late failure, connection or answer about a peripheral it no longer holds changes nothing.
TEST_F(Connector, LateReportsForADroppedPeripheralChangeNothing)
{
    using Late = std::function<void(ScriptedBleCentral &, ScriptedPeripheral &)>;
    struct Case { const char *name; bool connected; Late late; };
    // The first two rows drop the peripheral while its connection is pending, the last two after
    // it was answered, so each late report is one that could be under way at that point.
    const Case cases[] = {
        {"a failure to connect", false, [](auto &central, auto &) { central.failConnect(); }},
        {"a connection", false, [](auto &central, auto &) { central.answerConnect(); }},
        {"a disconnect", true, [](auto &central, auto &) { central.disconnect(central.connects.back()); }},
        {"the services", true, [](auto &, auto &p) { p.answerServices(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(State::poweredOn);
        auto dropped = std::make_shared<ScriptedPeripheral>(u"host-a"_qs, ScriptedPeripheral::hostGatt(QByteArray::fromHex("2500")));
        central->discover(dropped);
        if (c.connected)
            central->answerConnect();
        // Taken before retry, because dropping a peripheral clears its delegate.
        BlePeripheralDelegate *delegate = dropped->delegate();
        connector->retry();   // drops it; one scan due 2.0 s later
        ASSERT_EQ(central->cancels.size(), 1u);
        const std::vector<double> due = queue.dueTimes();
        // Delivered as if the platform had it on its way, whatever the drop did to the delegate.
        dropped->setDelegate(delegate);
        c.late(*central, *dropped);
        EXPECT_EQ(central->cancels.size(), 1u) << "nothing more to cancel";
        EXPECT_EQ(queue.dueTimes(), due) << "no second retry";
        EXPECT_EQ(dropped->requests.services, c.connected ? 1 : 0) << "nothing asked of it";
        EXPECT_EQ(connector->peripheral(), nullptr);

        // The one retry step scans, and the next host seen is taken as usual.
        const int scans = central->scans;
        advance(BluetoothConnector::retryDelay);
        EXPECT_EQ(central->scans, scans + 1);
        auto next = connectTo(QByteArray::fromHex("2500"), u"host-b"_qs);
        EXPECT_EQ(connector->peripheral(), next);
        EXPECT_EQ(next->requests.services, 1);
    }
}

// The clock starts at 100, so the first retry is due at 102 and the second, called at 101, at 103.
// At 102 nothing is held and a scan starts, the second in all. By 103 host-b is held, so that step
// does nothing.
TEST_F(Connector, EachRetryStepScansOnlyIfNothingWasFoundMeanwhile)
{
    startWith(State::poweredOn);
    connectTo(QByteArray::fromHex("2500"));
    connector->retry();
    advance(1);
    connector->retry();   // a second step, due a second after the first
    advance(1);
    EXPECT_EQ(central->scans, 2);
    connectTo(QByteArray::fromHex("2500"), u"host-b"_qs);
    advance(1);
    EXPECT_EQ(central->scans, 2) << "the second step finds a peripheral held";
    EXPECT_EQ(central->connects.size(), 2u);
}

// The step comes due at 102, after the owner's reference is gone, so it has to check that its
// connector still exists. The test passes by getting through that call.
TEST_F(Connector, TheRetryStepHoldsTheConnectorWeakly)
{
    startWith(State::poweredOn);
    connector->retry();
    connector.reset();
    advance(2);   // runs the step for a connector that is gone
    SUCCEED();
}

TEST(ConnectorWithoutBluetooth, AProcessWithNoCentralInstalledSeesUnsupported)
{
    test::TempHome home;
    auto connector = BluetoothConnector::make();
    connector->start();
    ASSERT_TRUE(test::waitFor([] { return !bttest::logLines(u"Links"_qs).isEmpty(); }));
    EXPECT_EQ(bttest::logLines(u"Links"_qs), QStringList{u"bluetooth state 2"_qs});
    EXPECT_EQ(connector->central()->state(), BleCentral::State::unsupported);
}

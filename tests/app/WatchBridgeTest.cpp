// The watch bridge over the real watch connection: a watch session in this process sends what
// kelvor-watch sends, the bridge drives a real connection object (its input recorded as wire
// JSON), and its delayed work runs on a manual clock.

#include "AppTestSupport.h"

#include "Kelvor/app/WatchBridge.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "RecordingTVDriver.h"
#include "RemoteClientProbe.h"
#include "platform/BackgroundTasks.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/WatchSession.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QtEndian>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// QJsonDocument::fromJson gives a null document for text that does not parse, and its object() is
// empty, so a typo in a literal turns into {} instead of failing here.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// fromHex skips characters that are not hex digits, so a mistyped literal comes out shorter than
// it looks. The length matters here: the bridge takes nine bytes and refuses eight.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A crown step as the watch writes it: kind 2, x 0, then y.
QByteArray scrollData(float dy)
{
    QByteArray bytes = hex("0200000000") + QByteArray(4, Qt::Uninitialized);
    // bit_cast keeps the float's exact bits and the swap puts the high byte first. For dy 1.5 the
    // word is 0x3fc00000, so bytes 5 to 8 become 3f c0 00 00, as in the scroll row of the reading
    // test below. These are the four bytes left uninitialised above, so none stays unset.
    qToBigEndian(std::bit_cast<quint32>(dy), bytes.data() + 5);
    return bytes;
}

// The bridge of a phone whose app is in front or not, with one watch connected to it.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridge.client = &client;
        bridge.send = [this](const RemoteMessage &m) { sent << apptest::json(m); };
        bridge.isAppActive = [this] { return active; };
        bridge.activate();
        // Set before the watch activates, so that no context can arrive while nobody is recording.
        watch.onApplicationContext = [this](const QJsonObject &c) { contexts.push_back(c); };
        watch.activate();
        // Delivery between the two sessions is asynchronous. Waiting for both ends here lets a
        // test send at once, and a failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(test::waitFor([&] { return phone.isReachable() && watch.isReachable(); }));
    }
    void TearDown() override { client.stop(); }

    // Waits until the bridge has handled everything the watch sent so far: a selection of a fresh
    // id goes last, and its context comes back. Returns the contexts before that one.
    std::vector<QJsonObject> settle()
    {
        // The counter makes every marker new within a test, so a context left from an earlier
        // settle() cannot be taken for this answer.
        const QString marker = u"marker-"_qs + QString::number(++markers);
        watch.sendMessage({{u"select"_qs, marker}});
        const bool seen = test::waitFor([&] {
            return !contexts.empty() && contexts.back().value(u"selected"_qs).toString() == marker;
        });
        EXPECT_TRUE(seen) << "the bridge never answered the selection";
        // The marker's own context is dropped only if it came. After a timeout everything recorded
        // is returned, and the EXPECT above has already failed the test. Clearing the list
        // afterwards makes the next call count from zero, while the messages in sent stay for the
        // caller to check.
        std::vector<QJsonObject> before(contexts.begin(), contexts.end() - (seen ? 1 : 0));
        contexts.clear();
        sent.removeAll(QString());
        return before;
    }

    // Steps the clock and runs what fell due.
    void advance(double seconds)
    {
        // The clock jumps the whole distance before the queue runs, so work due at different
        // moments within one step runs with the clock already at the end. Tests that care about a
        // deadline step to just before it and then onto it.
        clock.advance(seconds);
        queue.runDue();
    }

    // Members are built from top to bottom and destroyed in reverse. The home, clock and queue
    // therefore exist before the sessions, client and bridge, and the bridge goes before the
    // client it points to and the phone session it was built on.
    test::TempHome home;
    MediaClock::Manual clock{100};
    MainQueue::Manual queue;
    WatchSession phone{WatchSession::Role::phone};
    WatchSession watch{WatchSession::Role::watch};
    RemoteClient client;
    WatchBridge bridge{phone};
    // Read through the isAppActive callback each time the bridge asks, so a test can move the app
    // to the background or the front halfway.
    bool active = true;
    QStringList sent;
    std::vector<QJsonObject> contexts;
    int markers = 0;
};

} // namespace

TEST(WatchBridgeReading, DataMessagesAsTheDictionariesTheyStandFor)
{
    using namespace WatchCommands;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QByteArray data;
        std::optional<QJsonObject> dictionary;
        WatchCommand command;
    };
    // Rows without a dictionary never reach command(), so their None{} is only a filler. In the
    // first row 01 is the kind, 3f800000 is 1.0 and c0000000 is -2.0, both with the high byte
    // first.
    const Case cases[] = {
        {"kind 1 is a move: 1.0, -2.0", hex("013f800000c0000000"), object(R"({"m":[1,-2]})"), Move{1, -2}},
        {"the watch's (-3.2, 6.4) arrives as its single-precision values", hex("01c04ccccd40cccccd"),
         QJsonObject{{u"m"_qs, QJsonArray{double(-3.2f), double(6.4f)}}}, Move{double(-3.2f), double(6.4f)}},
        {"bytes after the ninth are ignored", hex("013f800000c0000000ffffffff"), object(R"({"m":[1,-2]})"),
         Move{1, -2}},
        {"kind 2 scrolls by y, x unused", hex("02412000003fc00000"), object(R"({"s":1.5})"), Scroll{1.5}},
        {"eight bytes are nothing", hex("013f800000c00000"), std::nullopt, None{}},
        {"kind 3 is nothing", hex("033f800000c0000000"), std::nullopt, None{}},
        {"kind 0 is nothing", hex("003f800000c0000000"), std::nullopt, None{}},
        {"a NaN in a move is no move", hex("017fc000003f800000"), QJsonObject{{u"m"_qs, QJsonArray{nan, 1.0}}}, None{}},
        {"an infinity in a move is no move", hex("013f800000ff800000"),
         QJsonObject{{u"m"_qs, QJsonArray{1.0, -std::numeric_limits<double>::infinity()}}}, None{}},
        {"an infinite scroll is no scroll", hex("02000000007f800000"),
         QJsonObject{{u"s"_qs, std::numeric_limits<double>::infinity()}}, None{}},
        {"the largest finite float still moves", hex("017f7fffff00000000"),
         QJsonObject{{u"m"_qs, QJsonArray{double(std::numeric_limits<float>::max()), 0.0}}},
         Move{double(std::numeric_limits<float>::max()), 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto dictionary = WatchBridge::dictionaryFromData(c.data);
        // Must be an ASSERT: the lines below dereference the expected dictionary whenever the
        // actual one is there. It also ends the whole test, so later rows do not run after a
        // mismatch here.
        ASSERT_EQ(dictionary.has_value(), c.dictionary.has_value());
        // Qt prints NaN and both infinities as null, so for those rows the text comparison checks
        // the key and the position of the value, and command() then checks that the number is
        // refused.
        if (dictionary) {
            // NaN never equals itself: compare the JSON the values print as.
            EXPECT_EQ(QJsonDocument(*dictionary).toJson(), QJsonDocument(*c.dictionary).toJson());
            EXPECT_EQ(WatchBridge::command(*dictionary), c.command);
        }
    }
}

TEST(WatchBridgeReading, FloatsFromAsManyBytesAsThereAre)
{
    struct Case { const char *name; QByteArray bytes; qsizetype offset; double value; };
    // Missing bytes count as zeros at the top of the word. 3f 80 00 is read as 0x003f8000, a tiny
    // number; padded at the other end it would be 0x3f800000, which is 1.0. An offset equal to the
    // length leaves no bytes and gives 0.
    const Case cases[] = {
        {"four bytes", hex("3f800000"), 0, 1.0},
        {"at an offset", hex("00c0000000"), 1, -2.0},
        {"three bytes are the low three of the word", hex("3f8000"), 0, double(std::bit_cast<float>(0x3f8000u))},
        {"none is 0", hex("3f800000"), 4, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Exact comparison is right here, since every float converts to double without rounding.
        EXPECT_EQ(WatchBridge::readFloat(c.bytes, c.offset), c.value);
    }
}

TEST(WatchBridgeReading, FirstKeyOfTheRightTypeWins)
{
    using namespace WatchCommands;
    struct Case { const char *name; const char *message; WatchCommand command; };
    // The order of keys in the text plays no part, because QJsonObject keeps its keys sorted. "c"
    // sorts before "m" and the move still wins, so the precedence is the bridge's own. A key whose
    // value has the wrong type is passed over and the next one gets its chance, as where a bad "m"
    // gives way to "select" or "s".
    const Case cases[] = {
        {"right is a right click", R"({"c":"right"})", Click{MouseButton::right}},
        {"Right capitalised is a left click", R"({"c":"Right"})", Click{MouseButton::left}},
        {"any other text is a left click", R"({"c":"middle"})", Click{MouseButton::left}},
        {"a click that is no text counts as absent", R"({"c":1})", None{}},
        {"a move goes before a click", R"({"c":"left","m":[3,4]})", Move{3, 4}},
        {"three numbers are no move; the selection is made", R"({"m":[1,2,3],"select":"tv-1"})", Select{u"tv-1"_qs}},
        {"a move of texts counts as absent", R"({"m":["1","2"],"s":2})", Scroll{2}},
        {"true is no number to scroll by", R"({"s":true})", None{}},
        {"a selection that is no text counts as absent", R"({"select":5})", None{}},
        {"hello asks for nothing but a publish", R"({"hello":1})", None{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WatchBridge::command(object(c.message)), c.command);
    }
}

TEST_F(Bridge, EveryMessageFromTheWatchIsHandledThenPublished)
{
    struct Case {
        const char *name;
        std::optional<QJsonObject> message;   // else the data message
        QByteArray data;
        QStringList sent;
        size_t publishes;
    };
    // The rows share one bridge and run in order. Nothing steps the clock, so the move carries t
    // 100, the fixture's starting time. The last two rows separate data that cannot be read, which
    // publishes nothing, from a message that is read but asks for nothing, which still publishes.
    const Case cases[] = {
        {"a tap", object(R"({"c":"left"})"), {}, {uR"({"click":{"_0":"left"}})"_qs}, 1},
        {"a long tap", object(R"({"c":"right"})"), {}, {uR"({"click":{"_0":"right"}})"_qs}, 1},
        {"a move, stamped with the media clock", std::nullopt, hex("013f800000c0000000"),
         {uR"({"move":{"dx":1,"dy":-2,"t":100}})"_qs}, 1},
        {"hello", object(R"({"hello":1})"), {}, {}, 1},
        {"a key the bridge does not use", object(R"({"x":"y"})"), {}, {}, 1},
        {"values all of the wrong type", object(R"({"m":1,"c":[],"s":"2","select":null})"), {}, {}, 1},
        {"a NaN move: nothing sent, still published", std::nullopt, hex("017fc000003f800000"), {}, 1},
        {"eight bytes: not even a publish", std::nullopt, hex("013f800000c00000"), {}, 0},
        {"kind 3: not even a publish", std::nullopt, hex("033f800000c0000000"), {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before sending, since settle() leaves this list for the check below and the next
        // row would otherwise see the last row's messages.
        sent.clear();
        if (c.message)
            watch.sendMessage(*c.message);
        else
            watch.sendMessageData(c.data);
        // Has to come before the check of sent: settle() is what waits for the bridge to have
        // handled the message. Its count leaves out the context of its own marker.
        EXPECT_EQ(settle().size(), c.publishes);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(Bridge, SelectionFromTheWatchIsTheClientsAndAlwaysRepublished)
{
    // No device with this id has been paired in the test. The client takes the selection all the
    // same, and the context repeats it.
    watch.sendMessage({{u"select"_qs, u"tv-9"_qs}});
    ASSERT_TRUE(test::waitFor([&] { return client.selectedID() == u"tv-9"_qs; }));
    ASSERT_TRUE(test::waitFor([&] { return contexts.size() == 1; }));
    EXPECT_EQ(contexts.back().value(u"selected"_qs).toString(), u"tv-9"_qs);
    // The same id again changes nothing, and the context still goes out.
    watch.sendMessage({{u"select"_qs, u"tv-9"_qs}});
    EXPECT_TRUE(test::waitFor([&] { return contexts.size() == 2; }));
    EXPECT_EQ(contexts[0], contexts[1]);
}

TEST_F(Bridge, ScrollBeginsOnceAndEndsAQuarterSecondAfterTheLastStep)
{
    struct Step { double at; std::optional<double> dy; QStringList sent; bool scrolling; };
    // Times count from the start of the test. The end falls due 0.25 s after the latest step, not
    // the first: the step at 0.1 moves it to 0.35, so at 0.34 the scroll is still on. The step at
    // 1.0 comes after that end and so begins a new scroll.
    const Step steps[] = {
        {0.0, 1.5, {uR"({"scrollBegan":{}})"_qs, uR"({"scroll":{"dx":0,"dy":1.5}})"_qs}, true},
        {0.1, -2.0, {uR"({"scroll":{"dx":0,"dy":-2}})"_qs}, true},
        {0.34, std::nullopt, {}, true},   // 0.24 s after the second step
        {0.35, std::nullopt, {uR"({"scrollEnded":{"vx":0,"vy":0}})"_qs}, false},
        {1.0, 0.5, {uR"({"scrollBegan":{}})"_qs, uR"({"scroll":{"dx":0,"dy":0.5}})"_qs}, true},
    };
    const double start = clock.value();
    for (const auto &step : steps) {
        SCOPED_TRACE(step.at);
        sent.clear();
        // Steps by the difference from the present time: with the clock at 100.1, the row at 0.34
        // advances 0.24. The data then goes straight to the bridge, not through the watch, so its
        // effect is there when the call returns.
        advance(start + step.at - clock.value());
        if (step.dy)
            bridge.handleData(scrollData(float(*step.dy)));
        EXPECT_EQ(sent, step.sent);
        EXPECT_EQ(bridge.isScrolling(), step.scrolling);
    }
}

TEST_F(Bridge, WatchInputInTheBackgroundHoldsTheClientUntil25SecondsOfQuiet)
{
    active = false;
    auto &tasks = BackgroundTasks::shared();
    // The task counter belongs to a shared object that outlives a single test, so only the
    // difference from here on means anything.
    const int begunBefore = tasks.begunCount();
    ASSERT_FALSE(client.isRunning());

    watch.sendMessage({{u"hello"_qs, 1}});
    ASSERT_TRUE(test::waitFor([&] { return !contexts.empty(); }));   // published as for any message
    EXPECT_TRUE(client.isRunning());
    EXPECT_EQ(tasks.running(), QStringList{WatchBridge::backgroundTaskName});
    EXPECT_EQ(tasks.begunCount(), begunBefore + 1);

    advance(10);
    // The clock is at 110, so the stop moves from 125 to 135. The 24.99 s that follow pass the old
    // deadline without stopping the client, and the last 0.01 s reaches the new one.
    bridge.handle(object(R"({"c":"left"})"));   // pushes the stop back, begins no second task
    EXPECT_EQ(tasks.begunCount(), begunBefore + 1);
    advance(24.99);
    EXPECT_TRUE(client.isRunning());
    EXPECT_EQ(tasks.running().size(), 1);
    advance(0.01);   // 25 s after the last message
    EXPECT_FALSE(client.isRunning());
    EXPECT_TRUE(tasks.running().isEmpty());
    EXPECT_EQ(bridge.backgroundTask(), BackgroundTasks::invalid);

    // The system may take the time back earlier: the same stop, at once.
    bridge.handle(object(R"({"hello":1})"));
    ASSERT_TRUE(client.isRunning());
    // Expiry stops the client without the clock moving, so the idle stop scheduled by the hello
    // above is still queued. It must do no harm when it comes due with no task left.
    tasks.expire(bridge.backgroundTask());
    EXPECT_FALSE(client.isRunning());
    EXPECT_TRUE(tasks.running().isEmpty());
    advance(25);   // the idle stop that follows finds nothing to do
    EXPECT_FALSE(client.isRunning());
}

TEST_F(Bridge, NonFiniteNumbersStillKeepAliveAndPublish)
{
    active = false;
    // The context is the sign that the bridge has finished with the message, which is why the
    // checks after the wait look only once. Holding the client and publishing depend on the
    // message being readable, not on its numbers being usable.
    watch.sendMessageData(hex("017fc000007f800000"));
    ASSERT_TRUE(test::waitFor([&] { return contexts.size() == 1; }));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(client.isRunning());
    EXPECT_EQ(BackgroundTasks::shared().running(), QStringList{WatchBridge::backgroundTaskName});
    advance(WatchBridge::idleStopSeconds);
    EXPECT_FALSE(client.isRunning());
}

TEST_F(Bridge, InFrontTheIdleStopLeavesTheClientRunning)
{
    client.start();   // the main screen's doing
    const int begunBefore = BackgroundTasks::shared().begunCount();
    bridge.handle(object(R"({"c":"left"})"));
    // One second past the deadline, so the idle stop has had its chance to run and the client's
    // survival is not just a matter of timing.
    advance(WatchBridge::idleStopSeconds + 1);
    EXPECT_TRUE(client.isRunning());
    EXPECT_EQ(BackgroundTasks::shared().begunCount(), begunBefore);

    // Held in the background, then brought to front: the stop ends the task and nothing else.
    active = false;
    client.stop();
    bridge.handle(object(R"({"hello":1})"));
    ASSERT_TRUE(client.isRunning());
    // Flipped while the stop is still waiting. What counts is whether the app is in front when the
    // stop falls due, not when the message came.
    active = true;
    advance(WatchBridge::idleStopSeconds);
    EXPECT_TRUE(client.isRunning());
    EXPECT_TRUE(BackgroundTasks::shared().running().isEmpty());
}

TEST_F(Bridge, WithoutTheClientNothingHappens)
{
    bridge.handle(object(R"({"s":1})"));   // a scroll is under way
    ASSERT_TRUE(bridge.isScrolling());
    // Drops the scroll's own messages, so the empty list at the end speaks only for what happened
    // without a client.
    sent.clear();
    const int pendingBefore = queue.pending();
    client.stop();
    bridge.client = nullptr;
    bridge.handle(object(R"({"c":"left"})"));
    bridge.handleData(hex("013f800000c0000000"));
    bridge.publish();
    EXPECT_EQ(queue.pending(), pendingBefore);   // no idle stop was scheduled
    // The end of the scroll was queued while the client was still set. It must run without one:
    // the scrolling state is cleared and no scrollEnded is sent.
    advance(WatchBridge::scrollEndSeconds);
    EXPECT_FALSE(bridge.isScrolling());   // the scroll ends quietly
    EXPECT_TRUE(sent.isEmpty());
    // Nothing reached the watch: the first context it sees is none of these.
    bridge.client = &client;
    EXPECT_TRUE(settle().size() == 1);   // only the scroll's own publish, from before
}

TEST_F(Bridge, PublishesOnlyToAWatchThatIsThere)
{
    // A second bridge's phone with no watch: its publish sends nothing, so a watch that comes later
    // is given nothing before it greets.
    test::TempHome otherHome;
    WatchSession lonely(WatchSession::Role::phone);
    WatchBridge quiet(lonely);
    quiet.client = &client;
    quiet.activate();
    // The session has to be activated first, so that the missing watch is the only reason left for
    // the publish to send nothing.
    ASSERT_TRUE(test::waitFor([&] { return lonely.activationState() == WatchSession::ActivationState::activated; }));
    quiet.publish();

    WatchSession late(WatchSession::Role::watch);
    std::vector<QJsonObject> seen;
    late.onApplicationContext = [&](const QJsonObject &c) { seen.push_back(c); };
    late.activate();
    ASSERT_TRUE(test::waitFor([&] { return late.isReachable(); }));
    late.sendMessage({{u"select"_qs, u"first"_qs}});
    ASSERT_TRUE(test::waitFor([&] { return !seen.empty(); }));
    // Looks at the first context, not the latest: one kept from the earlier publish would arrive
    // ahead of the answer and lack this id.
    EXPECT_EQ(seen.front().value(u"selected"_qs).toString(), u"first"_qs);
}

TEST(WatchBridgeContext, DevicesSelectionAndConnectedFlag)
{
    test::TempHome home;
    MediaClock::Manual clock{1};
    MainQueue::Manual queue;
    {
        // Scoped so that this client is gone before anything is stored. With nothing selected the
        // context has no "selected" key at all, not an empty one.
        RemoteClient client;
        EXPECT_EQ(WatchBridge::context(client), object(R"({"devices":[],"connected":false})"));
    }
    savePairedComputers({{u"m1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}},
                         {u"w1"_qs, u"PC"_qs, HostPlatform::windows, {}, {}}});
    savePairedTVs({{u"tv1"_qs, u"Sufragerie"_qs, TVBrand::lg, u"127.0.0.1"_qs}});
    sharedDefaults().setString(selectedComputerIDKey, u"tv1"_qs);
    RemoteClient client;
    client.start();
    // Computers come first and TVs after them, each in stored order, with the symbol taken from
    // the platform or from being a TV. Starting the client is not enough for the connected flag.
    EXPECT_EQ(WatchBridge::context(client), object(R"({"devices":[
        {"id":"m1","name":"Birou","symbol":"macbook"},
        {"id":"w1","name":"PC","symbol":"pc"},
        {"id":"tv1","name":"Sufragerie","symbol":"tv"}],"connected":false,"selected":"tv1"})"));

    // The TV's driver reporting connected makes the flag true.
    auto driver = std::make_shared<test::RecordingTVDriver>();
    RemoteClientProbe::tv(client).useDriver(driver);
    driver->report(TVStates::Connected{});
    EXPECT_TRUE(WatchBridge::context(client).value(u"connected"_qs).toBool());
    client.stop();
}

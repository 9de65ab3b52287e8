// The one-shot TV sender: its endings with a recording driver on the manual clock, and against the
// fake sets in the test environment.
#include "Kelvor/tv/TVQuickSender.h"

#include "Kelvor/tv/AndroidTVDriver.h"
#include "Kelvor/tv/LGDriver.h"
#include "RecordingTVDriver.h"
#include "TVTestSupport.h"
#include "peers/SilentPort.h"
#include "peers/TestAndroidTV.h"
#include "peers/TestLGSet.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "tv/TVSetFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace TVQuickSender::Failures;

// Used where a case only cares whether a command goes out: it turns into exactly one driver
// command.
const RemoteMessage volumeUp = Msg::Key{SpecialKey::volumeUp, {}};

// One call on the manual clock: what it ended with and when, and what reached the driver.
class Call {
public:
    // Without a factory the call uses the recording driver; the end-to-end tests pass a real one
    // and leave `recording` and `devices` unused.
    explicit Call(TVDriverFactory makeDriver = {}) : m_makeDriver(std::move(makeDriver)) {}

    void send(std::vector<RemoteMessage> messages, const TVDevice &tv, double timeout)
    {
        // Notes the device it was asked for and hands out the shared recording driver, which the
        // test keeps hold of and can still inspect after the sender has dropped its own reference.
        auto make = m_makeDriver ? m_makeDriver : TVDriverFactory([this](const TVDevice &device) {
            devices.push_back(device);
            return recording;
        });
        TVQuickSender::send(std::move(messages), tv, timeout, [this](const TVQuickSender::Outcome &outcome) {
            // An empty outcome means success, recorded as "sent"; otherwise the failure is stored
            // as text. Appending rather than overwriting makes a second completion visible.
            outcomes.push_back(outcome ? TVQuickSender::textForm(*outcome) : u"sent"_qs);
            endedAt = clock.value();
        }, make);
        EXPECT_TRUE(outcomes.empty()) << "never from inside send";
        settle();
    }

    // Lets queued work run: the call starts, and ends, on a later turn of the loop.
    void settle()
    {
        // Two rounds, because delayed work can post events and those events can queue new work
        // that is already due. One round could leave the call half started or half ended.
        queue.runDue();
        QCoreApplication::processEvents();
        queue.runDue();
        QCoreApplication::processEvents();
    }

    // Zero seconds is a valid step: the clock stays put and only the waiting work runs, which is
    // how a bare report is processed.
    void advance(double seconds)
    {
        clock.advance(seconds);
        settle();
    }

    // Serves the network until the predicate holds, running the delayed work due meanwhile.
    bool until(const std::function<bool()> &predicate)
    {
        // The clock does not move here, so only work that is already due runs and the sender's own
        // time limit cannot pass, however long the network takes.
        return test::waitFor([&] {
            queue.runDue();
            return predicate();
        });
    }

    // Starting at 0 makes `endedAt` read directly as seconds since the call.
    MediaClock::Manual clock{0};
    MainQueue::Manual queue;
    std::shared_ptr<test::RecordingTVDriver> recording = std::make_shared<test::RecordingTVDriver>();
    std::vector<TVDevice> devices;
    QStringList outcomes;
    // Below zero until the call has ended, so it cannot be mistaken for an ending at time 0.
    double endedAt = -1;

private:
    TVDriverFactory m_makeDriver;
};

const TVDevice lgTV{u"tv-1"_qs, u"Sufragerie"_qs, TVBrand::lg, u"10.0.0.20"_qs};

// Each case plays a script of driver reports and clock steps. Whatever the ending, there must be
// one outcome, at the expected time, and one disconnect.
TEST(TVQuickSender, EndsOnceAtTheFirstDecisiveReport)
{
    // A report, or a step of the clock.
    struct Step { std::optional<TVState> report; double advance = 0; };
    const TVState connected = TVStates::Connected{};
    struct Case {
        const char *name;
        std::vector<RemoteMessage> messages;
        std::vector<Step> steps;
        QString outcome;
        double at;
        size_t commands;
    };
    // The command goes out on connecting and not after the 0.4 s, which is why the case that fails
    // at 0.2 s still expects 1 command. The timeout case stops at 5.99 s first, to show that
    // nothing ends before the limit of 6 s.
    const Case cases[] = {
        {"connected: sent 0.4 s later, not before", {volumeUp}, {{connected}, {{}, 0.39}, {{}, 0.01}}, u"sent"_qs, 0.4, 1},
        {"no message: connects, sends nothing, returns", {}, {{connected}, {{}, 0.4}}, u"sent"_qs, 0.4, 0},
        {"asking for approval", {volumeUp}, {{TVStates::WaitingForApproval{}}}, u"needsPairing"_qs, 0, 0},
        {"asking for a code", {volumeUp}, {{TVStates::NeedsCode{}}}, u"needsPairing"_qs, 0, 0},
        {"failed: the driver's sentence", {volumeUp}, {{TVStates::Failed{u"Nu răspunde."_qs}}},
         u"failed(\"Nu răspunde.\")"_qs, 0, 0},
        {"failed within the 0.4 s: the later completion does nothing", {volumeUp},
         {{connected}, {{}, 0.2}, {TVStates::Failed{u"x"_qs}}, {{}, 0.5}}, u"failed(\"x\")"_qs, 0.2, 1},
        {"silent: timeout at the limit, not before", {volumeUp}, {{{}, 5.99}, {{}, 0.01}}, u"timeout"_qs, 6.0, 0},
        {"connected after the limit is ignored", {volumeUp}, {{{}, 6.0}, {connected}, {{}, 1}}, u"timeout"_qs, 6.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.send(c.messages, lgTV, 6.0);
        // `send` has settled by now, so the driver must exist and have been asked to connect once,
        // before the first report.
        ASSERT_EQ(call.recording->connects, 1);
        for (const Step &step : c.steps) {
            if (step.report)
                call.recording->report(*step.report);
            // The report comes before the clock moves, so a step with both counts its seconds from
            // that report.
            call.advance(step.advance);
            // While the call is still open the driver must not be let go, or the command could be
            // lost on its way.
            if (call.outcomes.isEmpty()) {
                EXPECT_EQ(call.recording->disconnects, 0);
            }
        }
        // Comparing the whole list also proves that later reports and steps added no second
        // outcome.
        EXPECT_EQ(call.outcomes, QStringList{c.outcome});
        EXPECT_DOUBLE_EQ(call.endedAt, c.at);
        EXPECT_EQ(call.recording->commands.size(), c.commands);
        EXPECT_EQ(call.recording->disconnects, 1);
        EXPECT_EQ(call.devices, std::vector<TVDevice>{lgTV});
    }
}

// The moves of 40 and 40 add up to 80, which gives one right arrow; a new translator for each
// message would lose the first 40. The infinite move between them has to be dropped, as adding it
// would leave the sum infinite for good.
TEST(TVQuickSender, TranslatesAllMessagesWithOneTranslatorForTheBrand)
{
    using namespace TVCommands;
    // A move that is not finite reaches no driver and spoils no travel.
    const std::vector<RemoteMessage> messages{Msg::TouchDown{}, Msg::Move{40, 0, 0},
                                              Msg::Move{std::numeric_limits<double>::infinity(), 0, 0},
                                              Msg::Move{40, 0, 0}, Msg::Click{MouseButton::left}};
    struct Case { const char *name; TVBrand brand; std::vector<TVCommand> expected; };
    const Case cases[] = {
        {"LG: pointer moves and a click", TVBrand::lg, {PointerMove{40, 0}, PointerMove{40, 0}, PointerClick{}}},
        // The travel of both moves adds up to one arrow key; an Android TV never gets the pointer here.
        {"Samsung: arrow keys from the summed travel", TVBrand::samsung, {Key{TVKey::right}, Key{TVKey::ok}}},
        {"Android TV: the same, even with a pointer app", TVBrand::androidTV, {Key{TVKey::right}, Key{TVKey::ok}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.send(messages, TVDevice{u"tv"_qs, u"TV"_qs, c.brand, u"10.0.0.9"_qs}, 6.0);
        EXPECT_TRUE(call.recording->commands.empty()) << "nothing before connected";
        call.recording->report(TVStates::Connected{});
        // Read without a settle or a clock step: the commands must be handed over during the
        // connected report itself.
        EXPECT_EQ(call.recording->commands, c.expected);
    }
}

class TVQuickSenderEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { KELVOR_REQUIRE_TEST_ENV(); }
    test::TempHome home;
};

TEST_F(TVQuickSenderEndToEnd, DeliversAKeyToAPairedLGSetAndReturnsAfterTheWait)
{
    test::TVSetFixture<TestLGSet, LGDriver, TVBrand::lg> fixture;
    ASSERT_TRUE(fixture.set);
    fixture.pairedBefore();
    // A real driver and a real socket, but still the manual clock, so the wait after sending can
    // be measured to the hundredth of a second.
    Call call(makeTVDriver);
    call.send({Msg::Key{SpecialKey::home, {}}}, fixture.tv, 6.0);
    ASSERT_TRUE(call.until([&] { return fixture.set->pointerFrames().contains(u"type:button\nname:HOME\n\n"_qs); }));
    // The clock stood still since connected.
    EXPECT_TRUE(call.outcomes.isEmpty());
    call.advance(0.39);
    EXPECT_TRUE(call.outcomes.isEmpty());
    call.advance(0.01);
    EXPECT_EQ(call.outcomes, QStringList{u"sent"_qs});
    // The close has to travel to the set over the socket, so it is awaited rather than checked at
    // once.
    EXPECT_TRUE(call.until([&] { return fixture.set->openConnections() == 0; })) << "disconnected at the end";
    // No prompt shows that the stored pairing was used.
    EXPECT_EQ(fixture.set->prompts(), 0);
}

TEST_F(TVQuickSenderEndToEnd, AnUnpairedAndroidTVNeedsPairing)
{
    // Declared before the call because the factory below holds it by reference and drivers made
    // there use it.
    test::IsolatedKeychain keychain;
    const auto set = TestAndroidTV::onFreshLoopback({});
    ASSERT_TRUE(set);
    const TVDevice tv{test::uniqueId(u"atv"_qs), u"Dormitor"_qs, TVBrand::androidTV, set->host()};
    Call call([&](const TVDevice &device) { return AndroidTVDriver::create(device, keychain); });
    call.send({volumeUp}, tv, 6.0);
    ASSERT_TRUE(call.until([&] { return !call.outcomes.isEmpty(); }));
    EXPECT_EQ(call.outcomes, QStringList{u"needsPairing"_qs});
    // Rules out that the outcome came from an earlier failure: the connection got to the pairing
    // step.
    EXPECT_TRUE(set->shownCode()) << "the TV got as far as showing its code";
    EXPECT_TRUE(set->keyInjects().empty());
    forgetTV(tv.id);
}

TEST_F(TVQuickSenderEndToEnd, ASilentTVTimesOut)
{
    const QHostAddress address = peers::freshLoopbackAddress();
    peers::SilentPort secure(address, TestLGSet::securePort);
    ASSERT_TRUE(secure.isSilent());
    const TVDevice tv{test::uniqueId(u"lg"_qs), u"TV"_qs, TVBrand::lg, address.toString()};
    // With a certificate hash stored the driver does not fall back to the plain port, so the
    // silent secure port is all it can wait for, and the sender's limit decides the ending.
    saveTVCredentials({u"known-key"_qs, QByteArray(32, 'h')}, tv.id);
    Call call(makeTVDriver);
    call.send({volumeUp}, tv, 2.0);
    call.advance(1.99);
    EXPECT_TRUE(call.outcomes.isEmpty());
    call.advance(0.01);
    EXPECT_EQ(call.outcomes, QStringList{u"timeout"_qs});
    forgetTV(tv.id);
}

} // namespace

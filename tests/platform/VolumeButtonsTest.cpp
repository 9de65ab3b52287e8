// The volume-button capture: its decisions over a scripted output on a manual clock, then the real
// thing against the sound server of scripts/test-env, where pactl moves a sink's volume as the
// volume keys would.

#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/PulseVolume.h"
#include "platform/VolumeButtons.h"

#include "SoundSink.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

namespace {

// An output whose reports the test makes; it keeps what it was asked to set, and of which output.
class ScriptedOutput : public OutputVolume {
public:
    void open() override { ++opened; }
    std::optional<QString> output() const override { return current ? std::optional(name) : std::nullopt; }
    std::optional<double> volume() const override { return current; }
    void setVolume(double volume) override { setVolumeOf(name, volume); }
    void setVolumeOf(const QString &output, double volume) override
    {
        set.push_back(volume);
        setOn.emplace_back(output, volume);
        if (output == name)
            current = volume;
    }
    void finishChanges() override { ++finished; }

    // The output tells its volume, as a real one knows it before it tells.
    void report(double volume)
    {
        current = volume;
        onVolume(volume);
    }
    // The system moves to another output, which tells its volume.
    void moveTo(const QString &output, double volume)
    {
        name = output;
        report(volume);
    }

    int opened = 0;
    int finished = 0;
    QString name = u"speakers"_qs;
    std::optional<double> current;
    std::vector<double> set;
    std::vector<std::pair<QString, double>> setOn;
};

struct Start {};
struct Stop {};
struct Report { double volume; };
struct Advance { double seconds; };
struct Move { QString output; double volume; };   // the system plays through another output now
using Step = std::variant<Start, Stop, Report, Advance, Move>;

// A capture over a scripted output that starts at this volume, its steps run on a manual clock (the
// recentring's settling runs when the clock has passed it); what it pressed, and the output.
struct Captured {
    std::vector<int> presses;
    std::vector<double> set;
    std::vector<std::pair<QString, double>> setOn;
};
Captured runCapture(std::optional<double> volumeAtStart, const std::vector<Step> &steps)
{
    auto output = std::make_unique<ScriptedOutput>();
    ScriptedOutput &out = *output;
    out.current = volumeAtStart;
    MediaClock::Manual clock;
    MainQueue::Manual queue;
    VolumeButtons capture(std::move(output));
    Captured result;
    capture.onPress = [&](int direction) { result.presses.push_back(direction); };
    for (const Step &step : steps) {
        if (std::holds_alternative<Start>(step))
            capture.start();
        else if (std::holds_alternative<Stop>(step))
            capture.stop();
        else if (const auto *report = std::get_if<Report>(&step))
            out.report(report->volume);
        else if (const auto *move = std::get_if<Move>(&step))
            out.moveTo(move->output, move->volume);
        else {
            clock.advance(std::get<Advance>(step).seconds);
            queue.runDue();
        }
    }
    result.set = out.set;
    result.setOn = out.setOn;
    capture.stop();
    return result;
}

TEST(VolumeButtons, HoldsTheCentreReportsPressesAndRestores)
{
    struct Case {
        const char *name;
        std::optional<double> volumeAtStart;   // what the output knows before capture
        std::vector<Step> steps;
        std::vector<int> presses;
        std::vector<double> set;               // what the capture asked the output for
    };
    const Case cases[] = {
        {"start at 0.8 centres at once and presses nothing; stop brings 0.8 back", 0.8, {Start{}, Stop{}}, {}, {0.5, 0.8}},
        {"0.55 is one press up, then the centre again; its report ends the recentring", 0.8,
         {Start{}, Advance{0.4}, Report{0.55}, Report{0.5}, Report{0.56}}, {1, 1}, {0.5, 0.5, 0.5}},
        {"0.45 is one press down", 0.5, {Start{}, Advance{0.4}, Report{0.45}}, {-1}, {0.5, 0.5}},
        {"0.505 is too small a move", 0.5, {Start{}, Advance{0.4}, Report{0.505}}, {}, {0.5}},
        {"a second press before the centre came back is dropped", 0.5,
         {Start{}, Advance{0.4}, Report{0.55}, Report{0.6}}, {1}, {0.5, 0.5}},
        {"after 0.3 s the recentring counts as done without its report", 0.5,
         {Start{}, Advance{0.29}, Report{0.55}, Advance{0.01}, Report{0.55}}, {1}, {0.5, 0.5}},
        {"start twice, stop once: restored once", 0.3, {Start{}, Start{}, Stop{}, Stop{}}, {}, {0.5, 0.3}},
        {"stop without a start touches nothing", 0.3, {Stop{}}, {}, {}},
        {"an output that tells its volume late: its first report is the user's volume", std::nullopt,
         {Start{}, Report{0.7}, Advance{0.4}, Report{0.55}, Stop{}}, {1}, {0.5, 0.5, 0.7}},
        {"an output that never tells: nothing moves, nothing to restore", std::nullopt, {Start{}, Stop{}}, {}, {}},
        // After a stop the reports are the user's own volume (the restore's echo among them).
        {"a report after stop neither presses nor recentres", 0.8,
         {Start{}, Advance{0.4}, Stop{}, Report{0.8}, Report{0.2}}, {}, {0.5, 0.8}},
        {"a report queued before the stop arrives after it: ignored", 0.8,
         {Start{}, Advance{0.4}, Report{0.55}, Stop{}, Report{0.5}, Report{0.6}}, {1}, {0.5, 0.5, 0.8}},
        // A press at 0.4 settles by 0.7; stop and start at 0.5 settle by 0.8: the first capture's
        // settling must not end the second one's at 0.7.
        {"a recentring still settling is dropped when capture stops", 0.5,
         {Start{}, Advance{0.4}, Report{0.55}, Advance{0.1}, Stop{}, Start{}, Advance{0.25}, Report{0.6},
          Advance{0.1}, Report{0.6}},
         {1, 1}, {0.5, 0.5, 0.5, 0.5, 0.5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Captured result = runCapture(c.volumeAtStart, c.steps);
        EXPECT_EQ(result.presses, c.presses);
        EXPECT_EQ(result.set, c.set);
    }
}

TEST(VolumeButtons, AnotherOutputMidCaptureIsCapturedAndTheOneLeftGetsItsVolumeBack)
{
    using Set = std::pair<QString, double>;
    const QString speakers = u"speakers"_qs, headphones = u"headphones"_qs;
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<int> presses;
        std::vector<Set> set;
    };
    const Case cases[] = {
        {"headphones plugged in after the centre settled: no press, each output its own volume back",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Report{0.5}, Advance{0.4}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}}},
        {"plugged in while the centre was still settling", {Start{}, Move{headphones, 0.3}, Stop{}}, {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}}},
        {"a press on the new output after its centre settled counts",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Report{0.5}, Report{0.45}},
         {-1},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.5}}},
        // The speakers come back at the 0.8 they were given back: that is their user's volume.
        {"unplugged again: back to the speakers, the headphones keep theirs",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Advance{0.4}, Move{speakers, 0.8}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}, {speakers, 0.5}, {speakers, 0.8}}},
        {"a move after the stop touches nothing", {Start{}, Stop{}, Move{headphones, 0.3}}, {},
         {{speakers, 0.5}, {speakers, 0.8}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Captured result = runCapture(0.8, c.steps);
        EXPECT_EQ(result.presses, c.presses);
        EXPECT_EQ(result.setOn, c.set);
    }
}

TEST(VolumeButtons, StopAndFinishWaitsForTheOutputOnlyAfterTheRestore)
{
    auto output = std::make_unique<ScriptedOutput>();
    output->current = 0.8;
    ScriptedOutput *out = output.get();
    VolumeButtons capture(std::move(output));
    capture.start();
    capture.stopAndFinish();
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_EQ(out->set, (std::vector<double>{0.5, 0.8}));
    EXPECT_EQ(out->finished, 1);
}

TEST(VolumeButtons, CaptureEndsWithTheObjectAndTheVolumeGoesBack)
{
    auto output = std::make_unique<ScriptedOutput>();
    output->current = 0.8;
    ScriptedOutput *out = output.get();
    std::vector<double> set;
    {
        VolumeButtons capture(std::move(output));
        capture.start();
        EXPECT_TRUE(capture.isCapturing());
        EXPECT_EQ(capture.original(), 0.8);
        EXPECT_EQ(out->opened, 1);
        set = out->set;
        // Replacing the output ends capture on the old one first.
        auto next = std::make_unique<ScriptedOutput>();
        next->current = 0.2;
        capture.setOutput(std::move(next));
        EXPECT_FALSE(capture.isCapturing());
    }
    EXPECT_EQ(set, (std::vector<double>{0.5}));
}

// ---- against the real sound server -------------------------------------------------------------

class VolumeButtonsOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        sink = std::make_unique<test::SoundSink>();
        ASSERT_TRUE(sink->isLoaded()) << "the sound server of scripts/test-env did not take a sink";
        // Another client on the same sink sees what the server really holds.
        observer = std::make_unique<PulseVolume>(sink->name());
        observer->open();
    }

    bool sinkAt(double volume)
    {
        return test::waitFor([&] { return observer->volume() && std::fabs(*observer->volume() - volume) < 0.001; });
    }

    std::unique_ptr<test::SoundSink> sink;
    std::unique_ptr<PulseVolume> observer;
};

TEST_F(VolumeButtonsOnServer, ThePulseOutputFollowsAndSetsTheSink)
{
    ASSERT_TRUE(sink->setVolume(u"80%"_qs));
    ASSERT_TRUE(sinkAt(0.8));

    PulseVolume output(sink->name());
    std::vector<double> reports;
    output.onVolume = [&](double volume) { reports.push_back(volume); };
    EXPECT_FALSE(output.volume());
    output.open();
    ASSERT_TRUE(test::waitFor([&] { return output.isReady(); }));
    EXPECT_NEAR(*output.volume(), 0.8, 0.001);

    ASSERT_TRUE(sink->setVolume(u"30%"_qs));
    ASSERT_TRUE(test::waitFor([&] { return !reports.empty() && std::fabs(reports.back() - 0.3) < 0.001; }));

    output.setVolume(0.5);
    EXPECT_EQ(output.volume(), 0.5);   // what was asked for, before the server confirms it
    EXPECT_TRUE(sinkAt(0.5));
    output.setVolume(std::nan(""));    // no volume at all: nothing is asked
    output.setVolume(-1);              // below silence: silence
    EXPECT_TRUE(sinkAt(0));
}

TEST_F(VolumeButtonsOnServer, OnePressOneStepAndTheUsersVolumeComesBack)
{
    ASSERT_TRUE(sink->setVolume(u"80%"_qs));
    ASSERT_TRUE(sinkAt(0.8));
    auto output = std::make_unique<PulseVolume>(sink->name());
    PulseVolume *pulse = output.get();
    VolumeButtons capture(std::move(output));
    std::vector<int> presses;
    capture.onPress = [&](int direction) { presses.push_back(direction); };

    capture.start();
    ASSERT_TRUE(sinkAt(0.5));   // held at the centre, no press for it
    ASSERT_TRUE(test::waitFor([&] { return !capture.isResetting(); }));
    EXPECT_TRUE(presses.empty());

    ASSERT_TRUE(sink->setVolume(u"+5%"_qs));
    ASSERT_TRUE(test::waitFor([&] { return presses.size() == 1; }));
    EXPECT_TRUE(sinkAt(0.5));
    ASSERT_TRUE(test::waitFor([&] { return !capture.isResetting(); }));

    ASSERT_TRUE(sink->setVolume(u"-5%"_qs));
    ASSERT_TRUE(test::waitFor([&] { return presses.size() == 2; }));
    EXPECT_EQ(presses, (std::vector<int>{1, -1}));
    EXPECT_TRUE(sinkAt(0.5));

    capture.stop();
    EXPECT_TRUE(sinkAt(0.8));

    // The user's own change after the stop stays theirs.
    ASSERT_TRUE(sink->setVolume(u"30%"_qs));
    ASSERT_TRUE(sinkAt(0.3));
    // The capture's own connection has been told too, and passed it on to the capture.
    ASSERT_TRUE(test::waitFor([&] { return pulse->volume() && std::fabs(*pulse->volume() - 0.3) < 0.001; }));
    EXPECT_EQ(presses.size(), 2u);
    EXPECT_NEAR(*observer->volume(), 0.3, 0.001);
}

TEST(VolumeButtonsOnItsOwnServer, TheDefaultOutputMovingIsNoPressAndEachOutputGetsItsOwnVolumeBack)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::SoundServer server;
    ASSERT_TRUE(server.isRunning()) << "pulseaudio did not start";
    test::SoundSink speakers, headphones;
    ASSERT_TRUE(speakers.isLoaded() && headphones.isLoaded());
    ASSERT_TRUE(speakers.makeDefault());
    ASSERT_TRUE(speakers.setVolume(u"80%"_qs));
    ASSERT_TRUE(headphones.setVolume(u"30%"_qs));
    PulseVolume speakersSeen(speakers.name()), headphonesSeen(headphones.name());
    speakersSeen.open();
    headphonesSeen.open();
    const auto at = [](const PulseVolume &seen, double volume) {
        return test::waitFor([&] { return seen.volume() && std::fabs(*seen.volume() - volume) < 0.001; });
    };
    ASSERT_TRUE(at(speakersSeen, 0.8) && at(headphonesSeen, 0.3));

    auto output = std::make_unique<PulseVolume>();   // the server's default sink
    PulseVolume *pulse = output.get();
    VolumeButtons capture(std::move(output));
    std::vector<int> presses;
    capture.onPress = [&](int direction) { presses.push_back(direction); };
    capture.start();
    ASSERT_TRUE(at(speakersSeen, 0.5));
    EXPECT_EQ(capture.captured(), speakers.name());   // by its name, not by the default's alias

    // Plugged in: the speakers get their volume back, the headphones are held at the centre.
    ASSERT_TRUE(headphones.makeDefault());
    ASSERT_TRUE(test::waitFor([&] { return capture.captured() == headphones.name(); }));
    EXPECT_TRUE(at(headphonesSeen, 0.5));
    EXPECT_TRUE(at(speakersSeen, 0.8));
    ASSERT_TRUE(test::waitFor([&] { return !capture.isResetting(); }));

    // A step on the headphones is a press, and only they move back to the centre.
    ASSERT_TRUE(headphones.setVolume(u"+5%"_qs));
    ASSERT_TRUE(test::waitFor([&] { return presses.size() == 1; }));
    EXPECT_TRUE(at(headphonesSeen, 0.5));

    capture.stopAndFinish();
    EXPECT_TRUE(at(headphonesSeen, 0.3));
    EXPECT_TRUE(at(speakersSeen, 0.8));
    EXPECT_EQ(presses, std::vector<int>{1}) << "the move itself pressed nothing";
    EXPECT_EQ(pulse->output(), headphones.name());
}

TEST(VolumeButtonsWithoutServer, NothingIsReportedAndNothingBreaks)
{
    test::TempHome home;
    auto output = std::make_unique<PulseVolume>(PulseVolume::defaultSink, u"unix:"_qs + home.path() + u"/no-server"_qs);
    PulseVolume *pulse = output.get();
    VolumeButtons capture(std::move(output));
    int presses = 0;
    capture.onPress = [&](int) { ++presses; };
    capture.start();
    capture.start();
    ASSERT_TRUE(test::waitFor([&] { return pulse->isLost(); })) << "no server answered";
    test::drain();
    EXPECT_FALSE(pulse->isReady());
    EXPECT_EQ(capture.original(), std::nullopt);
    capture.stop();
    capture.start();   // looks for the server again, quietly
    ASSERT_TRUE(test::waitFor([&] { return pulse->isLost(); })) << "no server answered again";
    test::drain();
    capture.stop();
    EXPECT_EQ(presses, 0);
}

} // namespace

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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

namespace {

using Channels = OutputVolume::Channels;

double loudest(const Channels &channels)
{
    return channels.isEmpty() ? 0 : *std::max_element(channels.cbegin(), channels.cend());
}

// An output whose reports the test makes; it keeps what it was asked to set, and of which output,
// and confirms it only when the test says the server did. Outputs may go away and come back, and
// so may the server.
class ScriptedOutput : public OutputVolume {
public:
    void open() override { ++opened; }
    std::optional<QString> output() const override { return current ? std::optional(name) : std::nullopt; }
    std::optional<double> volume() const override { return current ? std::optional(loudest(*current)) : std::nullopt; }
    std::optional<Channels> channelsOf(const QString &output) const override
    {
        if (serverLost || away.contains(output))
            return std::nullopt;
        return output == name ? current : std::optional(levels.value(output, {1.0}));
    }
    bool setChannelsOf(const QString &output, const Channels &channels) override
    {
        if (serverLost || away.contains(output))
            return false;
        // The centre is asked only of an output whose user's volume is kept for an abrupt end.
        if (loudest(channels) == VolumeButtons::centre && !kept.contains(output))
            ++centreNotKept;
        set.push_back(loudest(channels));
        setOn.emplace_back(output, loudest(channels));
        channelsSet.push_back(channels);
        asked.push_back({output, channels, ++serial});
        lastAsked.insert(output, serial);
        return true;
    }
    void finishChanges() override { ++finished; }
    void keepOwed(const QMap<QString, Channels> &owed) override
    {
        kept.clear();
        for (auto it = owed.cbegin(); it != owed.cend(); ++it)
            kept.insert(it.key(), loudest(it.value()));
    }

    // The output tells its volume, as a real one knows it before it tells.
    void report(const Channels &channels)
    {
        current = channels;
        levels.insert(name, channels);
        onVolume(loudest(channels));
    }
    // The server confirms every request so far, each output the last one asked of it.
    void confirm()
    {
        const auto done = std::exchange(asked, {});
        for (const auto &change : done)
            if (lastAsked.value(change.output) == change.serial && !serverLost && !away.contains(change.output)) {
                levels.insert(change.output, change.channels);
                if (change.output == name)
                    current = change.channels;
                onApplied(change.output);
            }
    }
    // The system moves to another output, which tells its volume.
    void moveTo(const QString &output, double volume)
    {
        name = output;
        report({volume});
    }
    // That output is unplugged: nothing can be asked of it until it is back.
    void leave(const QString &output)
    {
        away.insert(output);
        if (output == name)
            current.reset();
        onGone(output);
    }
    // It is plugged back, at a volume of its own; the one followed tells it.
    void comeBack(const QString &output, double volume)
    {
        away.remove(output);
        levels.insert(output, {volume});
        onAppeared(output);
        if (output == name)
            report({volume});
    }
    // The sound server goes away with every output.
    void loseServer()
    {
        serverLost = true;
        current.reset();
        onLost();
    }
    // It answers again: every output there appears, and the one followed tells its volume.
    void answer(double volume)
    {
        serverLost = false;
        levels.insert(name, {volume});
        onAppeared(name);
        report({volume});
    }

    struct Asked {
        QString output;
        Channels channels;
        int serial = 0;
    };
    std::vector<Asked> asked;
    QMap<QString, int> lastAsked;
    int serial = 0;
    QMap<QString, Channels> levels;
    std::vector<Channels> channelsSet;
    int opened = 0;
    int finished = 0;
    int centreNotKept = 0;
    bool serverLost = false;
    QString name = u"speakers"_qs;
    QSet<QString> away;
    QMap<QString, double> kept;
    std::optional<Channels> current;
    std::vector<double> set;
    std::vector<std::pair<QString, double>> setOn;
};

struct Start {};
struct Stop {};
struct Report { double volume; };
struct Advance { double seconds; };              // the server has answered by then
struct Move { QString output; double volume; };   // the system plays through another output now
struct Leave { QString output; };                 // unplugged
struct Back { QString output; double volume; };   // plugged back, at a volume of its own
struct Lose {};                                   // the sound server goes away
struct Answer { double volume; };                 // it answers again
struct Confirm {};                                // the server confirms what was asked so far
struct Tell { Channels channels; };               // the output followed reports these channels
using Step = std::variant<Start, Stop, Report, Advance, Move, Leave, Back, Lose, Answer, Confirm, Tell>;

// A capture over a scripted output that starts at this volume, its steps run on a manual clock (the
// recentring's settling runs when the clock has passed it); what it pressed, and the output.
struct Captured {
    std::vector<int> presses;
    std::vector<double> set;
    std::vector<std::pair<QString, double>> setOn;
    int opened = 0;
    QMap<QString, double> owed;   // at the end of the steps
};
Captured runCapture(std::optional<Channels> channelsAtStart, const std::vector<Step> &steps, std::vector<Channels> *channelsSet = nullptr)
{
    auto output = std::make_unique<ScriptedOutput>();
    ScriptedOutput &out = *output;
    out.current = channelsAtStart;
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
            out.report({report->volume});
        else if (const auto *tell = std::get_if<Tell>(&step))
            out.report(tell->channels);
        else if (std::holds_alternative<Confirm>(step))
            out.confirm();
        else if (const auto *move = std::get_if<Move>(&step))
            out.moveTo(move->output, move->volume);
        else if (const auto *leave = std::get_if<Leave>(&step))
            out.leave(leave->output);
        else if (const auto *back = std::get_if<Back>(&step))
            out.comeBack(back->output, back->volume);
        else if (std::holds_alternative<Lose>(step))
            out.loseServer();
        else if (const auto *answer = std::get_if<Answer>(&step))
            out.answer(answer->volume);
        else {
            // The server answers long before a tenth of a second has passed.
            out.confirm();
            clock.advance(std::get<Advance>(step).seconds);
            queue.runDue();
        }
    }
    // The server answers in the end.
    out.confirm();
    result.set = out.set;
    result.setOn = out.setOn;
    result.opened = out.opened;
    for (const auto &[name, channels] : capture.owed().asKeyValueRange())
        result.owed.insert(name, loudest(channels));
    if (channelsSet)
        *channelsSet = out.channelsSet;
    EXPECT_EQ(out.kept, result.owed) << "the output keeps what is owed";
    EXPECT_EQ(out.centreNotKept, 0);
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
        const Captured result =
            runCapture(c.volumeAtStart ? std::optional(Channels{*c.volumeAtStart}) : std::nullopt, c.steps);
        EXPECT_EQ(result.presses, c.presses);
        EXPECT_EQ(result.set, c.set);
    }
}

using Set = std::pair<QString, double>;
using Owed = QMap<QString, double>;
const QString speakers = u"speakers"_qs, headphones = u"headphones"_qs;

// A capture from the speakers at 0.8, over outputs that move, go and come back, and a server that
// may go away: what it pressed, what it asked of which output, and, where given, what it still owes
// at the end and how often it opened the output.
struct OutputsCase {
    const char *name;
    std::vector<Step> steps;
    std::vector<int> presses;
    std::vector<Set> set;
    std::optional<Owed> owed = std::nullopt;
    std::optional<int> opened = std::nullopt;
};

void expectEach(const std::vector<OutputsCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Captured result = runCapture(Channels{0.8}, c.steps);
        EXPECT_EQ(result.presses, c.presses);
        EXPECT_EQ(result.setOn, c.set);
        EXPECT_EQ(result.owed, c.owed.value_or(result.owed));
        EXPECT_EQ(result.opened, c.opened.value_or(result.opened));
    }
}

TEST(VolumeButtons, AnotherOutputMidCaptureIsCapturedAndTheOneLeftGetsItsVolumeBack)
{
    expectEach({
        {"headphones plugged in after the centre settled: no press, each output its own volume back",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Report{0.5}, Advance{0.4}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}}},
        // The speakers' volume was not confirmed back yet: asked again.
        {"plugged in while the centre was still settling", {Start{}, Move{headphones, 0.3}, Stop{}}, {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}, {speakers, 0.8}}},
        {"a press on the new output after its centre settled counts",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Report{0.5}, Report{0.45}},
         {-1},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.5}}},
        // The speakers come back at the 0.8 they were given back: that is their user's volume.
        {"unplugged again: back to the speakers, the headphones keep theirs",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Advance{0.4}, Move{speakers, 0.8}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}, {speakers, 0.5}, {headphones, 0.3},
          {speakers, 0.8}}},
        {"a move after the stop touches nothing", {Start{}, Stop{}, Move{headphones, 0.3}}, {},
         {{speakers, 0.5}, {speakers, 0.8}}},
        // The default output switching back and forth within milliseconds: the speakers are
        // followed again while they still show the centre.
        {"followed again before the give-back was confirmed: held from 0.8, not the centre it shows",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Move{speakers, 0.5}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}, {speakers, 0.5}, {headphones, 0.3},
          {speakers, 0.8}},
         Owed{}},
        {"a confirmation that comes once the output is held again forgets nothing of it",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Move{speakers, 0.5}, Confirm{}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}, {speakers, 0.5}},
         Owed{{speakers, 0.8}}},
        {"confirmed, then followed again: the level it has then is the user's",
         {Start{}, Advance{0.4}, Move{headphones, 0.3}, Confirm{}, Move{speakers, 0.6}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}, {headphones, 0.5}, {headphones, 0.3}, {speakers, 0.5}, {headphones, 0.3},
          {speakers, 0.6}},
         Owed{}},
    });
}

TEST(VolumeButtons, TheUsersBalanceIsHeldAndGivenBackChannelForChannel)
{
    struct Case {
        const char *name;
        Channels atStart;
        std::vector<Step> steps;
        std::vector<int> presses;
        std::vector<Channels> set;
    };
    const Channels held{0.5, 0.25};
    const Case cases[] = {
        {"+5 % on every channel, twice: the same held level each time, 60 / 30 back", {0.6, 0.3},
         {Start{}, Advance{0.4}, Tell{{0.55, 0.3}}, Tell{held}, Tell{{0.55, 0.3}}, Tell{held}, Stop{}},
         {1, 1},
         {held, held, held, {0.6, 0.3}}},
        {"a flat step (both channels alike) does not wipe the balance out", {0.6, 0.3},
         {Start{}, Advance{0.4}, Tell{{0.45, 0.45}}, Stop{}},
         {-1},
         {held, held, {0.6, 0.3}}},
        {"silence is held at the centre on every channel and given back silent", {0, 0},
         {Start{}, Stop{}},
         {},
         {{0.5, 0.5}, {0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Channels> set;
        const Captured result = runCapture(c.atStart, c.steps, &set);
        EXPECT_EQ(result.presses, c.presses);
        EXPECT_EQ(set, c.set);
    }
}

TEST(VolumeButtons, AnOutputAwayAndBackGetsTheUsersVolume)
{
    // The speakers come back from away at 1.0, the level a fresh output has.
    expectEach({
        {"unplugged and plugged back while held: held again, no press, 0.8 back at stop",
         {Start{}, Advance{0.4}, Leave{speakers}, Back{speakers, 1.0}, Advance{0.4}, Report{0.5}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.5}, {speakers, 0.8}},
         Owed{}},
        {"a press after the return counts from the centre",
         {Start{}, Advance{0.4}, Leave{speakers}, Back{speakers, 1.0}, Report{0.5}, Report{0.55}},
         {1},
         {{speakers, 0.5}, {speakers, 0.5}, {speakers, 0.5}},
         Owed{{speakers, 0.8}}},
        {"capture stopped while it was away: 0.8 as soon as it is back",
         {Start{}, Leave{speakers}, Stop{}, Back{speakers, 1.0}, Report{0.8}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}},
         Owed{}},
        {"away for good: still owed, nothing asked of it",
         {Start{}, Leave{speakers}, Stop{}},
         {},
         {{speakers, 0.5}},
         Owed{{speakers, 0.8}}},
        // The system plays through the headphones meanwhile; the speakers back are not followed.
        {"back while another output is held: 0.8 when capture stops",
         {Start{}, Leave{speakers}, Move{headphones, 0.3}, Back{speakers, 1.0}, Stop{}},
         {},
         {{speakers, 0.5}, {headphones, 0.5}, {headphones, 0.3}, {speakers, 0.8}},
         Owed{}},
        {"back and followed again: held from 0.8, the headphones get theirs",
         {Start{}, Leave{speakers}, Move{headphones, 0.3}, Back{speakers, 1.0}, Move{speakers, 1.0}, Stop{}},
         {},
         {{speakers, 0.5}, {headphones, 0.5}, {headphones, 0.3}, {speakers, 0.5}, {headphones, 0.3}, {speakers, 0.8}},
         Owed{}},
        // Given back, the level is the user's again: a later capture takes it as it finds it.
        {"given back, then changed by the user: the next capture starts from the user's change",
         {Start{}, Leave{speakers}, Stop{}, Back{speakers, 1.0}, Confirm{}, Report{0.6}, Start{}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}, {speakers, 0.5}, {speakers, 0.6}},
         Owed{}},
    });
}

TEST(VolumeButtons, ASoundServerThatWentAwayIsFoundAgainAndTheUsersVolumeKept)
{
    // The server comes back with the speakers at 1.0. Opened: by the start, then by each look for
    // the server.
    expectEach({
        {"restarted while held: looked for after 0.5 s, held again from 0.8, 0.8 back at stop",
         {Start{}, Lose{}, Advance{0.49}, Advance{0.01}, Answer{1.0}, Stop{}},
         {},
         {{speakers, 0.5}, {speakers, 0.5}, {speakers, 0.8}},
         Owed{},
         2},
        {"each miss waits twice as long, up to 8 s",
         {Start{}, Lose{}, Advance{0.5}, Lose{}, Advance{0.99}, Lose{}, Advance{0.01}, Lose{}, Advance{2}, Lose{},
          Advance{4}, Lose{}, Advance{8}, Lose{}, Advance{7.99}},
         {},
         {{speakers, 0.5}},
         Owed{{speakers, 0.8}},
         6},
        {"an answer starts the waits over",
         {Start{}, Lose{}, Advance{0.5}, Lose{}, Advance{1}, Answer{1.0}, Lose{}, Advance{0.5}},
         {},
         {{speakers, 0.5}, {speakers, 0.5}},
         std::nullopt,
         4},
        {"stopped before it answered: still looked for, and 0.8 given back when it does",
         {Start{}, Lose{}, Stop{}, Advance{0.5}, Answer{1.0}},
         {},
         {{speakers, 0.5}, {speakers, 0.8}},
         Owed{},
         2},
        {"lost with nothing held or owed: not looked for", {Start{}, Stop{}, Confirm{}, Lose{}, Advance{60}}, {},
         {{speakers, 0.5}, {speakers, 0.8}}, Owed{}, 1},
    });
}

TEST(VolumeButtons, StopAndFinishWaitsForTheOutputOnlyAfterTheRestore)
{
    auto output = std::make_unique<ScriptedOutput>();
    output->current = Channels{0.8};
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
    output->current = Channels{0.8};
    ScriptedOutput *out = output.get();
    std::vector<double> set;
    {
        VolumeButtons capture(std::move(output));
        capture.start();
        EXPECT_TRUE(capture.isCapturing());
        EXPECT_EQ(capture.original(), Channels{0.8});
        EXPECT_EQ(out->opened, 1);
        set = out->set;
        // Replacing the output ends capture on the old one first.
        auto next = std::make_unique<ScriptedOutput>();
        next->current = Channels{0.2};
        capture.setOutput(std::move(next));
        EXPECT_FALSE(capture.isCapturing());
    }
    EXPECT_EQ(set, (std::vector<double>{0.5}));
}

// ---- what is owed, kept in a file ---------------------------------------------------------------

QByteArray fileOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(VolumeButtons, WhileAnOutputIsHeldItsLevelIsInTheFileUntilTheServerConfirmsItBack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"OwedVolumes.json"_qs);
    auto output = std::make_unique<ScriptedOutput>();
    ScriptedOutput &out = *output;
    out.current = Channels{0.6, 0.3};
    MainQueue::Manual queue;
    VolumeButtons capture(std::move(output));
    capture.keepOwedIn(path);
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing owed, nothing written";

    capture.start();
    // Written before the centre was asked.
    ASSERT_EQ(out.asked.size(), 1u);
    EXPECT_EQ(fileOf(path), R"({"outputs":[{"held":[0.5,0.25],"output":"speakers","user":[0.6,0.3]}]})");
    capture.stop();
    EXPECT_TRUE(QFileInfo::exists(path)) << "asked back, not confirmed yet";
    out.confirm();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(VolumeButtons, ALevelLeftOwedIsGivenBackOnlyToAnOutputStillWhereItWasHeld)
{
    const QByteArray left = R"({"outputs":[{"held":[0.5,0.25],"output":"speakers","user":[0.6,0.3]}]})";
    struct Case {
        const char *name;
        QByteArray file;
        std::optional<Channels> speakersNow;   // none: not there
        bool capturing;
        std::vector<std::pair<QString, Channels>> asked;
        QStringList notes;
        QByteArray fileAfter;                  // once the server confirmed what was asked
    };
    const QString given = u"ieșirea speakers a rămas la volumul la care a ținut-o o rulare întreruptă; primește înapoi volumul de dinainte"_qs;
    const Case cases[] = {
        {"still at the held level: the user's level back, one line, the file gone", left, Channels{0.5, 0.25}, false,
         {{u"speakers"_qs, {0.6, 0.3}}}, {given}, "(none)"},
        {"changed by the user since: left alone, the file gone", left, Channels{0.5, 0.3}, false, {}, {}, "(none)"},
        {"not there: still owed, the file kept", left, std::nullopt, false, {}, {}, left},
        {"still held, and capture starts on it: held again from the user's level", left, Channels{0.5, 0.25}, true,
         {{u"speakers"_qs, {0.6, 0.3}}, {u"speakers"_qs, {0.5, 0.25}}}, {given}, left},
        {"changed since, and capture starts on it: held from the level it has", left, Channels{0.8, 0.8}, true,
         {{u"speakers"_qs, {0.5, 0.5}}}, {},
         R"({"outputs":[{"held":[0.5,0.5],"output":"speakers","user":[0.8,0.8]}]})"},
        {"damaged: ignored with a line, and kept beside once a new file is written", "{\"outputs\":[{", Channels{0.8},
         true, {{u"speakers"_qs, {0.5}}}, {u"fișierul volumelor datorate nu poate fi citit; e lăsat deoparte"_qs},
         R"({"outputs":[{"held":[0.5],"output":"speakers","user":[0.8]}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"OwedVolumes.json"_qs);
        ASSERT_TRUE(writeFile(path, c.file));
        auto output = std::make_unique<ScriptedOutput>();
        ScriptedOutput &out = *output;
        if (c.speakersNow)
            out.current = *c.speakersNow;
        else
            out.away.insert(u"speakers"_qs);
        MainQueue::Manual queue;
        VolumeButtons capture(std::move(output));
        QStringList notes;
        capture.onNote = [&](const QString &line) { notes << line; };
        capture.keepOwedIn(path);
        if (c.capturing)
            capture.start();
        EXPECT_GT(out.opened, 0);
        out.confirm();
        std::vector<std::pair<QString, Channels>> asked;
        for (std::size_t i = 0; i < out.setOn.size(); ++i)
            asked.emplace_back(out.setOn[i].first, out.channelsSet[i]);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(fileOf(path), c.fileAfter);
        EXPECT_EQ(fileOf(path + u".unreadable"_qs), c.file == left ? QByteArray("(none)") : c.file);
    }
}

TEST(VolumeButtons, TheFileIsNeverWrittenThroughALinkNorRemovedWhenItIsNotOurs)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"OwedVolumes.json"_qs);
    const QString elsewhere = folder.filePath(u"someone-elses.json"_qs);
    ASSERT_TRUE(writeFile(elsewhere, "theirs"));
    ASSERT_TRUE(QFile::link(elsewhere, path));
    {
        auto output = std::make_unique<ScriptedOutput>();
        ScriptedOutput &out = *output;
        out.current = Channels{0.8};
        MainQueue::Manual queue;
        VolumeButtons capture(std::move(output));
        capture.keepOwedIn(path);
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "a link with nothing owed stays";
        capture.start();
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << "replaced as itself";
        capture.stop();
        out.confirm();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_EQ(fileOf(elsewhere), "theirs");

    // A folder at the name is not ours: nothing is written, and the capture still works.
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"OwedVolumes.json"_qs));
    auto output = std::make_unique<ScriptedOutput>();
    ScriptedOutput &out = *output;
    out.current = Channels{0.8};
    MainQueue::Manual queue;
    VolumeButtons capture(std::move(output));
    QStringList notes;
    capture.onNote = [&](const QString &line) { notes << line; };
    capture.keepOwedIn(path);
    capture.start();
    capture.stop();
    out.confirm();
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(out.set, (std::vector<double>{0.5, 0.8}));
    EXPECT_EQ(notes, QStringList{u"volumele datorate nu pot fi păstrate în "_qs + path});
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

    int applied = 0;
    output.onApplied = [&](const QString &name) { applied += name == sink->name(); };
    EXPECT_TRUE(output.setChannelsOf(sink->name(), {0.5, 0.25}));
    EXPECT_TRUE(sinkAt(0.5));
    ASSERT_TRUE(test::waitFor([&] { return applied == 1; }));
    EXPECT_EQ(output.channelsOf(sink->name()), (OutputVolume::Channels{0.5, 0.25}));
    EXPECT_FALSE(output.setChannelsOf(sink->name(), {std::nan(""), 0.5}));   // no volume at all: nothing is asked
    EXPECT_FALSE(output.setChannelsOf(u"no such sink"_qs, {0.5, 0.5}));
    EXPECT_TRUE(output.setChannelsOf(sink->name(), {-1, -1}));   // below silence: silence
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

TEST_F(VolumeButtonsOnServer, AnOutputUnloadedAndLoadedAgainGetsTheUsersVolumeBack)
{
    for (const bool stopWhileAway : {false, true}) {
        SCOPED_TRACE(stopWhileAway ? "capture stopped while it was away" : "back while capture runs");
        ASSERT_TRUE(sink->setVolume(u"80%"_qs));
        ASSERT_TRUE(sinkAt(0.8));
        VolumeButtons capture(std::make_unique<PulseVolume>(sink->name()));
        std::vector<int> presses;
        capture.onPress = [&](int direction) { presses.push_back(direction); };
        capture.start();
        ASSERT_TRUE(sinkAt(0.5));

        ASSERT_TRUE(sink->unload());
        ASSERT_TRUE(test::waitFor([&] { return !capture.captured(); })) << "the output's going was seen";
        if (stopWhileAway)
            capture.stop();
        ASSERT_TRUE(sink->load());   // back at the server's first volume
        if (!stopWhileAway) {
            ASSERT_TRUE(test::waitFor([&] { return capture.captured() == sink->name(); }));
            EXPECT_NEAR(loudest(capture.original().value_or(Channels{})), 0.8, 0.001);
            EXPECT_TRUE(sinkAt(0.5));
            capture.stopAndFinish();
        }
        EXPECT_TRUE(sinkAt(0.8));
        EXPECT_TRUE(presses.empty());
    }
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

TEST(VolumeButtonsOnItsOwnServer, ARestartedServerIsFoundAgainAndTheUsersVolumeComesBack)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::SoundServer server;
    ASSERT_TRUE(server.isRunning()) << "pulseaudio did not start";
    test::SoundSink speakers;
    ASSERT_TRUE(speakers.isLoaded() && speakers.makeDefault() && speakers.setVolume(u"80%"_qs));
    PulseVolume seen(speakers.name());
    // The observer looks for the server again by itself.
    const auto at = [&](double volume) {
        return test::waitFor([&] {
            seen.open();
            return seen.volume() && std::fabs(*seen.volume() - volume) < 0.001;
        });
    };
    ASSERT_TRUE(at(0.8));

    VolumeButtons capture(std::make_unique<PulseVolume>());
    std::vector<int> presses;
    capture.onPress = [&](int direction) { presses.push_back(direction); };
    capture.start();
    ASSERT_TRUE(at(0.5));

    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(speakers.load() && speakers.makeDefault());   // at the server's first volume
    ASSERT_TRUE(test::waitFor([&] { return capture.captured() == speakers.name() && !capture.isResetting(); }, 30000))
        << "the capture found the server again";
    EXPECT_NEAR(loudest(capture.original().value_or(Channels{})), 0.8, 0.001);
    EXPECT_TRUE(at(0.5));

    ASSERT_TRUE(speakers.setVolume(u"+5%"_qs));
    ASSERT_TRUE(test::waitFor([&] { return presses.size() == 1; }));
    EXPECT_EQ(presses, std::vector<int>{1});

    capture.stopAndFinish();
    EXPECT_TRUE(at(0.8));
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

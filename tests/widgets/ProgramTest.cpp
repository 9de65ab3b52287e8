// kelvor-widgets run as the system runs the widget program, against the stores of a test home, the
// real keyring and a test desktop host in the test environment.
#include "KelvorWidgets/WidgetBundle.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/SecretStore.h"
#include "platform/AppGroup.h"
#include "platform/WidgetCenter.h"

#include "DiskFaults.h"
#include "WidgetTestSupport.h"
#include "client/ClientTestSupport.h"
#include "core/StoreTestSupport.h"
#include "peers/FreshLoopback.h"
#include "peers/TestLGSet.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using namespace clienttest;
using namespace widgettest;

const QString program = QStringLiteral(KELVOR_WIDGETS);

test::ProgramRun run(const QStringList &arguments)
{
    return test::runProgram(program, arguments);
}

// The closing bracket in the filter matters: a line with "[siri] DeviceIntents: " also contains
// "Intents: ", but not "] Intents: ".
QStringList intentLines()
{
    AppLog::runOnQueue([] {});
    return test::logLines().filter(u"] Intents: "_qs);
}

// Adds nothing to the base fixture, which supplies the paired id, its secret and the host options.
// It gives these tests a suite name of their own.
class WidgetProgram : public PairedComputerTest {};

TEST_F(WidgetProgram, ARemoteActionReachesTheHostAfterTheWidgetsHello)
{
    // The host listens inside the test process, while the program under test is a child process
    // that finds it through the stored address.
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    pair(u"Birou"_qs, {}, {host->address().toString()});

    const auto shot = run({u"intent"_qs, u"RemoteActionIntent"_qs, u"--action"_qs, u"screenshot"_qs});
    EXPECT_EQ(shot.exitCode, 0) << shot.errors.toStdString();
    // One run sends two messages, the hello and then the action. The size is asserted because the
    // lines below index into the list.
    ASSERT_EQ(host->received().size(), 2u);
    const auto *hello = std::get_if<Msg::Hello>(&host->received()[0].message);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->name, u"Widget"_qs);
    EXPECT_EQ(host->received()[1].json, QByteArray(R"({"shortcut":{"_0":"4","_1":9}})"));
    EXPECT_EQ(intentLines().filter(u"[widget] Intents: screenshot → Birou: trimis"_qs).size(), 1);

    const auto open = run({u"intent"_qs, u"OpenComputerAppIntent"_qs, u"--bundle-id"_qs, u"com.example.notes"_qs});
    EXPECT_EQ(open.exitCode, 0) << open.errors.toStdString();
    // The second run is a new process with a new connection, so it says hello again: messages 0
    // and 1 belong to the first run, 2 is the new hello and 3 the request.
    ASSERT_EQ(host->received().size(), 4u);
    EXPECT_EQ(host->received()[3].json, QByteArray(R"({"openApp":{"_0":"com.example.notes"}})"));
    EXPECT_EQ(intentLines().filter(u"Intents: deschide com.example.notes → Birou: trimis"_qs).size(), 1);
    // Searches the lines of the whole log, not just those of the intents.
    EXPECT_FALSE(test::logLines().join(u'\n').contains(secret)) << "no secret in the log";
}

// The device intents run from the widget program too, through the app's own code: the same
// messages, sentences and log lines as `kelvor intent`.
TEST_F(WidgetProgram, ServesTheDeviceIntents)
{
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    pair(u"Birou"_qs, {}, {host->address().toString()});

    const auto lock = run({u"intent"_qs, u"LockDeviceIntent"_qs});
    EXPECT_EQ(lock.exitCode, 0) << lock.errors.toStdString();
    // A device intent prints its sentence on standard output when it succeeds; a failed one below
    // writes to standard error instead.
    EXPECT_EQ(lock.lines, QStringList{u"Am blocat Birou."_qs});
    ASSERT_EQ(host->received().size(), 2u);
    EXPECT_EQ(host->received()[1].json, QByteArray(R"({"shortcut":{"_0":"q","_1":5}})"));
    AppLog::runOnQueue([] {});
    // These intents log under another category, so intentLines() would not find this line.
    EXPECT_EQ(test::logLines().filter(u"[siri] DeviceIntents: "_qs).size(), 1);

    // A computer is paired but no TV. The request must fail without falling back to the computer,
    // and the count staying at 2 shows that not even a hello went out.
    const auto noTV = run({u"intent"_qs, u"TurnOffTVIntent"_qs});
    EXPECT_EQ(noTV.exitCode, 1);
    EXPECT_FALSE(noTV.errors.trimmed().isEmpty());
    EXPECT_EQ(host->received().size(), 2u) << "nothing sent without a TV";
}

TEST_F(WidgetProgram, WithNothingPairedTheFailureIsLoggedAndReported)
{
    // One failure is told twice: standard error gets the sentence for the person, and the log gets
    // the case's name, with "-" where the target's name would stand.
    const auto tap = run({u"intent"_qs, u"RemoteActionIntent"_qs, u"--action"_qs, u"playPause"_qs});
    EXPECT_EQ(tap.exitCode, 1);
    EXPECT_EQ(tap.errors, u"Nu ai niciun dispozitiv asociat în Kelvor.\n"_qs) << "the person reads Romanian";
    EXPECT_TRUE(tap.lines.isEmpty());
    EXPECT_EQ(intentLines().filter(u"[widget] Intents: playPause → -: eșuat (noComputer)"_qs).size(), 1)
        << "the log keeps the case's name";
    // One run has happened so far in this home, so exactly one session line is expected; this
    // check has to come before the next run.
    const QString session = u"\u2014\u2014 widget "_qs + QStringLiteral(KELVOR_VERSION " (" KELVOR_BUILD_NUMBER "), ");
    EXPECT_EQ(test::logLines().filter(session).size(), 1) << "the session names the program's version";

    // Paired, but the secret is gone.
    savePairedComputers({test::mac(u"stranger"_qs, u"Străin"_qs)});
    // The line break in the id would split the log entry in two. The log must hold a backslash and
    // an n instead, so the entry stays one line. The missing secret is logged as notPaired, yet
    // the person reads the same sentence as for a computer that does not answer.
    const auto open = run({u"intent"_qs, u"OpenComputerAppIntent"_qs, u"--bundle-id"_qs, u"a\nb"_qs});
    EXPECT_EQ(open.exitCode, 1);
    EXPECT_EQ(open.errors, u"Străin nu răspunde. E pornit și în aceeași rețea sau pe Tailscale?\n"_qs);
    EXPECT_EQ(intentLines().filter(u"Intents: deschide a\\nb → Străin: eșuat (notPaired)"_qs).size(), 1)
        << "the bundle id is escaped";
}

TEST_F(WidgetProgram, WithATVSelectedTheTVAnswers)
{
    // An LG set that was never paired asks its user first: the failure names that.
    auto set = peers::listeningOnFreshLoopback<TestLGSet>({});
    ASSERT_TRUE(set);
    // The id is made fresh for this run, so nothing remembered under a fixed id can make the set
    // look paired.
    const TVDevice tv{test::uniqueId(u"lg"_qs), u"Sufragerie"_qs, TVBrand::lg, set->host()};
    // The computer is stored too, but the TV is the selected one, so the action has to go to the
    // TV and the log has to name Sufragerie.
    test::storeDevices({test::mac(id, u"Birou"_qs)}, {tv}, tv.id);
    const auto tap = run({u"intent"_qs, u"RemoteActionIntent"_qs, u"--action"_qs, u"volumeUp"_qs});
    EXPECT_EQ(tap.exitCode, 1);
    // At least one prompt, because the number of attempts within a run is not what is tested here.
    EXPECT_GE(set->prompts(), 1);
    EXPECT_EQ(intentLines().filter(u"[widget] Intents: volumeUp → Sufragerie: eșuat (needsPairing)"_qs).size(), 1);
    forgetTV(tv.id);
}

// Three processes' worth of work meet in the stores: the host draws and keeps running, each switch
// is a short run of its own, and the test reads the selection and the reload counter directly.
TEST_F(WidgetProgram, SwitchingStoresTheNextDeviceAndTheHostRedraws)
{
    test::storeDevices({test::mac(id, u"Birou"_qs), test::windowsPC(u"pc-2"_qs, u"Jocuri"_qs)}, {}, id);
    const QString picture = home.path() + u"/host.png"_qs;
    QProcess host;
    QStringList shown;
    // One signal can bring several lines or part of one. Complete lines are taken in a loop, and
    // an unfinished one stays buffered until the rest arrives.
    QObject::connect(&host, &QProcess::readyReadStandardOutput, [&] {
        while (host.canReadLine())
            shown << QString::fromUtf8(host.readLine()).trimmed();
    });
    host.start(program, {u"host"_qs, u"--out"_qs, picture});
    // The limits only guard against a hang (a sanitizer build starts Qt Quick slowly).
    ASSERT_TRUE(test::waitFor([&] { return !shown.isEmpty(); }, 60000)) << host.readAllStandardError().toStdString();
    // The line ends with the device's name after the reload number, which starts at 0 for the
    // first drawing.
    EXPECT_EQ(shown.front(), u"shown reload 0: Birou"_qs);
    // Read after the host printed its line, which the test takes as the sign that the picture is
    // written. It is loaded into memory now because the host draws the next one to the same path.
    const QImage before(picture);
    ASSERT_FALSE(before.isNull());

    const auto next = run({u"intent"_qs, u"NextComputerIntent"_qs});
    EXPECT_EQ(next.exitCode, 0) << next.errors.toStdString();
    EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), u"pc-2"_qs);
    EXPECT_EQ(intentLines().filter(u"[widget] Intents: comutat pe Jocuri"_qs).size(), 1);
    // The count comes from the shared container, so the test process sees the reload that the
    // child asked for. One switch counts once.
    EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), 1u);

    ASSERT_TRUE(test::waitFor([&] { return shown.size() >= 2; }, 60000)) << "the host follows the reload";
    EXPECT_EQ(shown[1], u"shown reload 1: Jocuri"_qs);
    // A null image would differ from the first one as well, so it is ruled out before the
    // comparison.
    const QImage after(picture);
    ASSERT_FALSE(after.isNull());
    EXPECT_NE(after, before) << "the new entry is drawn";

    // Again: back to the first.
    run({u"intent"_qs, u"NextComputerIntent"_qs});
    EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), id);
    ASSERT_TRUE(test::waitFor([&] { return shown.size() >= 3; }, 60000));
    EXPECT_EQ(shown[2], u"shown reload 2: Birou"_qs);

    // The locals are destroyed in reverse order, so the list of lines goes before the process.
    // Ending the process here lets its last output arrive while the lambda's references still
    // hold.
    host.kill();
    host.waitForFinished();
}

// Having nothing to switch to is no failure: the exit code is 0, no selection is written and no
// line is logged, but the widgets are still asked to reload once.
TEST(WidgetProgramAlone, SwitchingWithNothingPairedOnlyReloads)
{
    test::TempHome home;
    const auto next = run({u"intent"_qs, u"NextComputerIntent"_qs});
    EXPECT_EQ(next.exitCode, 0);
    // Asks for the key itself, since reading the string could not tell a missing selection from a
    // stored empty one.
    EXPECT_FALSE(sharedDefaults().contains(selectedComputerIDKey));
    EXPECT_TRUE(intentLines().isEmpty());
    EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), 1u);
}

// The container cannot take the switch (read-only, or full): the program says so in one Romanian
// sentence and fails, and the selection stays as it was.
TEST(WidgetProgramAlone, ASwitchThatCannotBeStoredFailsWithASentence)
{
    KELVOR_REQUIRE_TEST_ENV();   // its own mount namespace, where a test may mount
    enum class Fault { readOnly, full };
    struct Case { const char *name; Fault fault; };
    const Case cases[] = {
        {"a read-only container", Fault::readOnly},
        {"a full disk", Fault::full},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home. The two mounts are declared after it, so they are destroyed
        // before the home they lie in.
        test::TempHome home;
        const QString container = AppGroup::containerPath(appGroupID).value_or(QString());
        ASSERT_FALSE(container.isEmpty());
        std::optional<test::FullDisk> full;
        // The small disk goes over the container before the stores are written, because a mount
        // hides what its folder held before.
        if (c.fault == Fault::full) {
            full.emplace(container);
            KELVOR_REQUIRE_MOUNTED(*full);
        }
        test::storeDevices({test::mac(u"a"_qs, u"Birou"_qs), test::windowsPC(u"b"_qs, u"Jocuri"_qs)}, {}, u"a"_qs);
        // The container turns read-only after the stores are written, or the starting state could
        // not be set up.
        std::optional<test::ReadOnlyFolder> readOnly;
        if (full) {
            // Filled last for the same reason: the stores need room first, and then nothing may be
            // left for the switch.
            ASSERT_TRUE(full->fill());
        } else {
            readOnly.emplace(container);
            KELVOR_REQUIRE_MOUNTED(*readOnly);
        }

        const auto next = run({u"intent"_qs, u"NextComputerIntent"_qs});
        EXPECT_EQ(next.exitCode, 1);
        EXPECT_EQ(next.errors, u"Alegerea dispozitivului nu a putut fi salvată.\n"_qs);
        EXPECT_TRUE(next.lines.isEmpty());
        // The switch would have gone from a to b, so reading a shows that neither a new id nor a
        // damaged store was left behind.
        EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), u"a"_qs);
    }
}

TEST(WidgetProgramAlone, PrintsTheBundleTimelinesAndSnapshots)
{
    test::TempHome home;
    const auto list = run({u"list"_qs});
    EXPECT_EQ(list.exitCode, 0);
    // One line for each widget kind, with tabs between the fields. The check of the last line ends
    // at the tab after the families and leaves the field behind it open.
    ASSERT_EQ(list.lines.size(), 4);
    EXPECT_TRUE(list.lines[3].startsWith(u"KelvorApps\tAplicații\tsystemSmall,systemMedium,systemLarge\t"_qs));

    const Computer mac = test::mac(u"m"_qs, u"Birou"_qs);
    test::storeDevices({mac}, {}, mac.id);
    // More favourites than an entry takes: 20 go in and 16 must come out, starting with app1.
    const std::vector<MacApp> apps = numberedApps(20);
    saveAppsCache(apps, mac.id);
    setFavourites(mac.id, idsOf(apps));
    const auto timeline = run({u"timeline"_qs, u"KelvorApps"_qs});
    ASSERT_EQ(timeline.exitCode, 0) << timeline.errors.toStdString();
    // The JSON is spread over several lines of output, so they are joined again before parsing.
    const QJsonObject object = QJsonDocument::fromJson(timeline.lines.join(u'\n').toUtf8()).object();
    EXPECT_EQ(object.value(u"policy").toString(), u"never"_qs);
    const QJsonArray entries = object.value(u"entries").toArray();
    ASSERT_EQ(entries.size(), 1);
    const QJsonArray items = entries[0].toObject().value(u"items").toArray();
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(items[0].toObject().value(u"id").toString(), u"com.example.app1"_qs);
    // The numbered applications differ in having an icon: app1 has one and app2 has none, so both
    // values of the flag are seen.
    EXPECT_TRUE(items[0].toObject().value(u"icon").toBool());
    EXPECT_FALSE(items[1].toObject().value(u"icon").toBool());

    // With no device left, the preview still shows its sample name, while the live snapshot asks
    // the person to pair one.
    savePairedComputers({});
    const auto preview = run({u"snapshot"_qs, u"KelvorComputer"_qs, u"--preview"_qs});
    EXPECT_TRUE(preview.lines.join(u'\n').contains(u"\"targetName\": \"MacBook\""_qs));
    const auto live = run({u"snapshot"_qs, u"KelvorComputer"_qs});
    EXPECT_TRUE(live.lines.join(u'\n').contains(u"\"targetName\": \"Asociază în Kelvor\""_qs));
}

TEST(WidgetProgramAlone, FifosWhereTheStoresBelongAreEmptyStoresAndStay)
{
    // Without a writer a FIFO blocks whoever opens it to read: a hang fails by the time-out.
    test::TempHome home;
    // The shared settings, the program's own settings and the reload counter: the three paths that
    // these runs may open.
    const QStringList fifos{sharedDefaults().filePath(), Defaults::standard().filePath(),
                            WidgetCenter::counterPath(appGroupID)};
    for (const QString &path : fifos)
        ASSERT_TRUE(test::makeFifo(path)) << path.toStdString();
    // A FIFO has to count as a store with nothing in it, so the result is the unpaired snapshot
    // and not an error.
    const auto live = run({u"snapshot"_qs, u"KelvorComputer"_qs});
    EXPECT_EQ(live.exitCode, 0) << live.errors.toStdString();
    EXPECT_TRUE(live.lines.join(u'\n').contains(u"\"targetName\": \"Asociază în Kelvor\""_qs));
    const auto timeline = run({u"timeline"_qs, u"KelvorApps"_qs});
    EXPECT_EQ(timeline.exitCode, 0) << timeline.errors.toStdString();
    // Still being a FIFO means the program did not replace the path with a regular file.
    for (const QString &path : fifos)
        EXPECT_TRUE(test::isFifo(path)) << path.toStdString();
}

TEST(WidgetProgramAlone, RendersAWidgetAndDumpsItsTree)
{
    test::TempHome home;
    test::storeDevices({test::windowsPC(u"w"_qs, u"Jocuri"_qs)}, {}, u"w"_qs);
    const QString out = home.path() + u"/shortcuts.png"_qs;
    // One run gives both results: the picture goes to the file and the tree goes to standard
    // output.
    const auto render = run({u"render"_qs, u"KelvorShortcuts"_qs, u"systemMedium"_qs, u"--out"_qs, out, u"--dump"_qs});
    ASSERT_EQ(render.exitCode, 0) << render.errors.toStdString();
    // The picture has exactly the family's size in pixels, with no scaling for a dense screen.
    EXPECT_EQ(QImage(out).size(), familySize(WidgetFamily::systemMedium));
    const QString tree = render.lines.join(u'\n');
    EXPECT_TRUE(tree.startsWith(u"column centred spacing=8"_qs)) << tree.toStdString();
    // The action keeps its name missionControl, while the label follows the selected device: a
    // Windows computer calls it Task View.
    EXPECT_TRUE(tree.contains(u"button → RemoteActionIntent --action missionControl accessibility=\"Task View\""_qs));
    EXPECT_TRUE(tree.contains(u"text \"Task View\" font=system 9 lines=1 shrink=0.7"_qs));
}

// Names from the stores and words from the command line reach the terminal escaped: no escape
// sequence retitles or clears it, no bidirectional control reorders what it shows.
TEST(WidgetProgramAlone, PrintsWhatCameFromOutsideEscaped)
{
    test::TempHome home;
    // Three kinds of control characters: escape sequences, the bell that ends the title sequence,
    // and a right-to-left override.
    const QString name = u"Birou\u001b]0;titlu\u0007\u001b[2J\u202Etxt.exe"_qs;
    test::storeDevices({test::mac(u"m"_qs, name)}, {}, u"m"_qs);
    const QString escapedName = u"Birou\\x1b]0;titlu\\x07\\x1b[2J\\u202etxt.exe"_qs;
    // Looks for the real characters, so their escaped spellings do not count.
    const auto raw = [](const QString &text) {
        return text.contains(QChar(0x1b)) || text.contains(QChar(0x07)) || text.contains(QChar(0x202e));
    };

    const auto render = run({u"render"_qs, u"KelvorComputer"_qs, u"systemSmall"_qs, u"--out"_qs,
                             home.path() + u"/computer.png"_qs, u"--dump"_qs});
    ASSERT_EQ(render.exitCode, 0) << render.errors.toStdString();
    const QString tree = render.lines.join(u'\n');
    EXPECT_TRUE(tree.contains(u"text \""_qs + escapedName + u'"')) << tree.toStdString();
    EXPECT_FALSE(raw(tree));

    const auto timeline = run({u"timeline"_qs, u"KelvorComputer"_qs});
    ASSERT_EQ(timeline.exitCode, 0) << timeline.errors.toStdString();
    const QString json = timeline.lines.join(u'\n');
    EXPECT_FALSE(raw(json)) << json.toStdString();
    const QJsonObject entry = QJsonDocument::fromJson(json.toUtf8()).object().value(u"entries").toArray()[0].toObject();
    // JSON has its own escapes, so here the output must parse back to the unchanged name; the \x
    // form used in the tree would not be valid JSON.
    EXPECT_EQ(entry.value(u"targetName").toString(), name) << "still the same JSON";

    // The family comes from the command line and is quoted in the error, so it takes the same
    // route to the terminal as a stored name.
    const auto refused = run({u"render"_qs, u"KelvorComputer"_qs, u"x\u001b[2J\u202E"_qs, u"--out"_qs, u"x.png"_qs});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.errors.contains(u"KelvorComputer has no family x\\x1b[2J\\u202e"_qs)) << refused.errors.toStdString();
    EXPECT_FALSE(raw(refused.errors));
}

TEST(WidgetProgramAlone, RefusesBadCommandLines)
{
    test::TempHome home;
    struct Case { const char *name; QStringList arguments; };
    // Covers each level of the command line: the command, the widget kind, the family, the
    // required file, and the intent with its options. A wrong value and a missing one are separate
    // cases, as with "fly" and an --action that ends the line.
    const Case cases[] = {
        {"no command", {}},
        {"an unknown command", {u"show"_qs}},
        {"an unknown kind", {u"timeline"_qs, u"KelvorClock"_qs}},
        {"a family the widget lacks", {u"render"_qs, u"KelvorComputer"_qs, u"systemLarge"_qs, u"--out"_qs, u"x.png"_qs}},
        {"a render without a file", {u"render"_qs, u"KelvorMedia"_qs, u"systemSmall"_qs}},
        {"an action that is none", {u"intent"_qs, u"RemoteActionIntent"_qs, u"--action"_qs, u"fly"_qs}},
        {"an action without its value", {u"intent"_qs, u"RemoteActionIntent"_qs, u"--action"_qs}},
        {"an application without its id", {u"intent"_qs, u"OpenComputerAppIntent"_qs}},
        {"an unknown intent", {u"intent"_qs, u"FlyIntent"_qs}},
        {"options for the switch", {u"intent"_qs, u"NextComputerIntent"_qs, u"--now"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = run(c.arguments);
        // A refused command line exits with 2, while an intent that ran and failed exits with 1.
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(refused.errors.contains(u"usage: kelvor-widgets"_qs)) << refused.errors.toStdString();
    }
    // The last case would have counted: the switch reloads the widgets even with nothing paired,
    // so a count of 0 shows that its extra option stopped it before it ran.
    EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), 0u) << "nothing ran";
}

} // namespace

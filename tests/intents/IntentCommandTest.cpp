// `kelvor intent …`: its listings and usage errors in this process, then the kelvor program itself
// run as a child against a test desktop host and fake LG sets in the test environment, and a desktop
// action delivered over the session bus.

#include "IntentsTestSupport.h"

#include "Kelvor/app/intents/IntentCommand.h"
#include "Kelvor/app/intents/KelvorShortcuts.h"
#include "Kelvor/tv/LGDriver.h"
#include "peers/TestLGSet.h"
#include "platform/AppActivation.h"
#include "tv/TVSetFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTextStream>

namespace {

using namespace intentstest;

// The exit code starts at a value that none of the tests expect. Output is kept as lines for
// comparing lists, while errors stay one text so that their closing line break is compared too.
struct CommandRun {
    int exitCode = -1;
    QStringList out;
    QString err;
};

// Runs the command inside the test process with strings in place of the terminal. The last
// argument is the name that usage errors start with, which the tests look for as "kelvor intent:
// ".
CommandRun command(const QStringList &arguments)
{
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int code = runIntentCommand(arguments, outStream, errStream, u"kelvor intent"_qs);
    // Skipping empty parts drops the piece after the final line break, so two printed lines give
    // two entries. It also means that a blank line in the output would not show up here.
    return {code, out.split(u'\n', Qt::SkipEmptyParts), err};
}

// Runs the built program as a child, with everything a real start goes through. It shares nothing
// with the test but the stores, the log and the sockets, so devices have to be stored before the
// call.
test::ProgramRun kelvorIntent(const QStringList &arguments)
{
    return test::runProgram(QStringLiteral(KELVOR_APP), QStringList{u"intent"_qs} + arguments);
}

// Looks at what the set has received up to now. The message may still be on its way when the
// program exits, so a caller has to poll this rather than ask once.
bool turnedOff(const TestLGSet &set)
{
    for (const QJsonObject &message : set.mainMessages())
        if (message.value(u"uri"_qs).toString() == u"ssap://system/turnOff"_qs)
            return true;
    return false;
}

TEST(IntentCommand, ListsDevicesAndSentences)
{
    test::TempHome home;
    test::storeDevices({test::mac(u"c-1"_qs, u"Birou"_qs), test::windowsPC(u"c-2"_qs, u"BIROUL LUI ȘTEFAN"_qs)},
                       {test::tv(u"t-1"_qs, u"Sufragerie\x1b[2J"_qs)}, std::nullopt);
    // A listed device is one line of id, name and kind with tabs between them. The sentences are
    // compared with the list they are printed from, so that case checks the printing and not the
    // wording.
    struct Case { const char *name; QStringList arguments; QStringList out; };
    const Case cases[] = {
        {"every device, in stored order, a control character escaped", {u"--devices"_qs},
         {u"c-1\tBirou\tCalculator"_qs, u"c-2\tBIROUL LUI ȘTEFAN\tCalculator"_qs, u"t-1\tSufragerie\\x1b[2J\tTelevizor"_qs}},
        {"matched as the query matches", {u"--devices"_qs, u"--match"_qs, u"stefan"_qs},
         {u"c-2\tBIROUL LUI ȘTEFAN\tCalculator"_qs}},
        {"nothing matches", {u"--devices"_qs, u"--match"_qs, u"bucătărie"_qs}, {}},
        {"the sentences", {u"--phrases"_qs}, KelvorShortcuts::expandedPhrases()},
        {"the help, with every intent", {u"--help"_qs},
         {u"folosire: kelvor intent NUME [--device ID|NUME] | --say \"FRAZĂ\" | --devices [--match TEXT] | --phrases"_qs,
          u"  TurnOffTVIntent\tStinge televizorul"_qs, u"  TurnOffDeviceIntent\tStinge un dispozitiv"_qs,
          u"  SleepDeviceIntent\tPune la somn un dispozitiv"_qs, u"  LockDeviceIntent\tBlochează un calculator"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = command(c.arguments);
        // A search that finds nothing still succeeds with empty output. That differs from having
        // no device paired at all, which ends with 1 and a sentence.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

// A name that would reorder the terminal's line, or drive the terminal, reaches it escaped.
TEST(IntentCommand, TheProgramListsNamesWithTheirControlsEscaped)
{
    test::TempHome home;
    // U+202E turns the text after it right to left, U+2067 and U+2069 open and close an isolated
    // run, and the escape sequence ending in U+0007 sets a terminal's title.
    test::storeDevices({test::mac(u"c-1"_qs, u"Birou\u202Etxt.exe"_qs)},
                       {test::tv(u"t-1"_qs, u"\u2067Sufragerie\u2069\u001b]0;x\u0007"_qs)}, std::nullopt);
    const auto listed = kelvorIntent({u"--devices"_qs});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors.toStdString();
    EXPECT_EQ(listed.lines, (QStringList{u"c-1\tBirou\\u202etxt.exe\tCalculator"_qs,
                                         u"t-1\t\\u2067Sufragerie\\u2069\\x1b]0;x\\x07\tTelevizor"_qs}));
}

TEST(IntentCommand, RefusesWhatItCannotRunWithoutSendingAnything)
{
    test::TempHome home;
    // One computer is paired so that each refusal comes from the arguments. With empty stores,
    // some of these cases would end with 1 and the sentence for nothing paired.
    test::storeDevices({test::mac(u"c-1"_qs, u"Birou"_qs)}, {}, std::nullopt);
    struct Case { const char *name; QStringList arguments; };
    const Case cases[] = {
        {"nothing", {}},
        {"an intent nobody has", {u"OpenGarageIntent"_qs}},
        {"a name in the wrong case", {u"lockdeviceintent"_qs}},
        {"a device for the intent that takes none", {u"TurnOffTVIntent"_qs, u"--device"_qs, u"c-1"_qs}},
        {"--device without a value", {u"LockDeviceIntent"_qs, u"--device"_qs}},
        {"an empty device", {u"LockDeviceIntent"_qs, u"--device"_qs, QString()}},
        {"a device that folds to nothing, as a lone combining mark does", {u"LockDeviceIntent"_qs, u"--device"_qs, u"\u0301"_qs}},
        {"a device nobody paired", {u"LockDeviceIntent"_qs, u"--device"_qs, u"Bucătărie"_qs}},
        {"something else after the intent", {u"LockDeviceIntent"_qs, u"acum"_qs}},
        {"a sentence that fits nothing", {u"--say"_qs, u"Deschide ușa cu Kelvor"_qs}},
        {"--say without a sentence", {u"--say"_qs}},
        {"--devices with something else", {u"--devices"_qs, u"--all"_qs}},
        {"--phrases with something else", {u"--phrases"_qs, u"toate"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = command(c.arguments);
        // Code 2 stands for a request that cannot be made out, and 1 for one that was understood
        // but could not be carried out. Scripts can tell the two apart without reading the text.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        // The reason comes first and the usage follows, both on the error stream, so that output
        // meant for a pipe stays empty.
        EXPECT_TRUE(run.err.startsWith(u"kelvor intent: "_qs)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"folosire: kelvor intent"_qs));
    }
    // All cases share one home, so a single look at the end covers them: a line from any of them
    // would still be there.
    EXPECT_TRUE(intentLines().isEmpty());
}

TEST(IntentCommand, ANameThatFitsSeveralDevicesSendsNothingAndSaysWhichTheyAre)
{
    test::TempHome home;
    // The third device is a TV, which cannot be locked, and it still counts as a candidate for the
    // lock intent: names are settled before the intent is. Its name holds the sequence that clears
    // a terminal, so the error sentence has to escape names just as the listing does.
    test::storeDevices({test::mac(u"c-1"_qs, u"Birou mare"_qs), test::mac(u"c-2"_qs, u"Birou"_qs)},
                       {test::tv(u"t-1"_qs, u"Biroul\x1b[2J"_qs)}, std::nullopt);
    // The error is compared whole, so it must come without the usage text. The quoted part keeps
    // the case it was given in, "Bir" from the option and "bir" from the sentence.
    struct Case { const char *name; QStringList arguments; QString err; };
    const Case cases[] = {
        {"--device", {u"LockDeviceIntent"_qs, u"--device"_qs, u"Bir"_qs},
         u"Mai multe dispozitive se potrivesc cu „Bir” (Birou mare, Birou, Biroul\\x1b[2J), așa că nu am trimis nimic.\n"_qs},
        {"--say", {u"--say"_qs, u"Stinge bir cu Kelvor"_qs},
         u"Mai multe dispozitive se potrivesc cu „bir” (Birou mare, Birou, Biroul\\x1b[2J), așa că nu am trimis nimic.\n"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = command(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_TRUE(intentLines().isEmpty()) << "nothing was sent";
}

TEST(IntentCommand, ADeviceIntentWithNothingPairedSaysSo)
{
    test::TempHome home;
    // Three ways in that name no device: an intent without --device, a fixed sentence and the
    // listing. All must end in the same sentence and code.
    for (const QStringList &arguments : {QStringList{u"SleepDeviceIntent"_qs}, QStringList{u"--say"_qs, u"Blochează calculatorul cu Kelvor"_qs},
                                         QStringList{u"--devices"_qs}}) {
        const CommandRun run = command(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err, u"Nu ai niciun dispozitiv asociat în Kelvor.\n"_qs);
    }
}

class KelvorIntent : public IntentsTest {
protected:
    // As this runs before each test body, no child program is started and no secret is stored
    // until the environment has been checked.
    void SetUp() override { KELVOR_REQUIRE_TEST_ENV(); }
};

TEST_F(KelvorIntent, LocksTheComputerThenSaysItCannotReachItOnceTheHostIsGone)
{
    auto host = startHost();
    ASSERT_TRUE(host);
    // The record is kept because the lists are stored again below, this time with a TV that is
    // selected.
    const Computer computer = pairComputer(host->address().toString());
    // Another device selected: the named one is used.
    test::storeDevices({computer}, {test::tv(u"t-1"_qs)}, u"t-1"_qs);

    const auto locked = kelvorIntent({u"LockDeviceIntent"_qs, u"--device"_qs, computerID});
    EXPECT_EQ(locked.exitCode, 0) << locked.errors.toStdString();
    EXPECT_EQ(locked.lines, QStringList{u"Am blocat Birou."_qs});
    EXPECT_TRUE(locked.errors.isEmpty()) << locked.errors.toStdString();
    // Read without waiting: once the child has reported success and ended, the host in this
    // process must already hold the greeting and the message.
    ASSERT_EQ(host->received().size(), 2u);
    const auto *hello = std::get_if<Msg::Hello>(&host->received()[0].message);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->name, u"Widget"_qs);
    EXPECT_EQ(host->received()[1].json, QByteArray(R"({"shortcut":{"_0":"q","_1":5}})"));
    EXPECT_EQ(intentLines(), QStringList{u"[siri] DeviceIntents: blochează → Birou: trimis"_qs});
    EXPECT_TRUE(test::logLinesWith(u"lansare"_qs).isEmpty()) << "no app was started";

    // Only the host goes; the pairing and its secret stay. The next run therefore fails as
    // unreachable and not as notPaired.
    host.reset();
    QElapsedTimer clock;
    clock.start();
    const auto unreachable = kelvorIntent({u"LockDeviceIntent"_qs, u"--device"_qs, u"birou"_qs});
    // For the record, not asserted: the address refuses at once, the DNS-SD name may take up to
    // the 6 s limit.
    std::printf("unreachable after %.1f s\n", clock.elapsed() / 1000.0);
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_TRUE(unreachable.lines.isEmpty());
    EXPECT_EQ(unreachable.errors, u"Birou nu răspunde. E pornit și în aceeași rețea sau pe Tailscale?\n"_qs);
    // The first line is the successful lock from before. value(1) gives an empty string when there
    // is no second line, so a missing one fails the comparison and does not crash the test.
    EXPECT_EQ(intentLines().value(1), u"[siri] DeviceIntents: blochează → Birou: eșuat (unreachable)"_qs);
}

TEST_F(KelvorIntent, TheDeviceNamedExactlyIsTheOneReachedAndANameTwoFitReachesNeither)
{
    // Two computers: "Birou mare", paired first, and "Birou", each a test host of its own.
    struct Paired {
        Computer computer;
        // The initializer runs for each element, so the three computers get different secrets.
        // Each UUID gives 32 hex digits without braces or dashes, 64 together.
        QString secret = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
        std::unique_ptr<TestDesktopHost> host;
    };
    // A third, "Calculatorul Anei", has the fixed lock sentence's word in its name.
    std::vector<Paired> paired(3);
    const QStringList names{u"Birou mare"_qs, u"Birou"_qs, u"Calculatorul Anei"_qs};
    for (int i = 0; i < 3; ++i) {
        const QString id = test::uniqueId(u"host"_qs);
        // The control port is the same for all three, which works because each host listens on a
        // loopback address of its own. The id and secret given here have to be those stored below,
        // or the child could not complete a handshake.
        paired[i].host = TestDesktopHost::onFreshLoopback({.secret = paired[i].secret, .port = controlPort, .id = id, .name = names[i]});
        ASSERT_TRUE(paired[i].host);
        paired[i].computer = Computer{id, names[i], HostPlatform::mac, {}, {paired[i].host->address().toString()}};
        storeSecret(paired[i].secret, id);
    }
    // The secrets are removed even when an ASSERT below leaves the test early. The guard is
    // declared after the vector it refers to, so it runs while the computers are still there.
    const auto forgetSecrets = qScopeGuard([&] {
        for (const Paired &p : paired)
            deleteSecret(p.computer.id);
    });
    // "Birou mare" is both first and selected, so a program that took the first match or fell back
    // on the selection would reach the wrong host and be noticed.
    test::storeDevices({paired[0].computer, paired[1].computer, paired[2].computer}, {}, paired[0].computer.id);
    TestDesktopHost &mare = *paired[0].host, &birou = *paired[1].host, &ana = *paired[2].host;

    const auto locked = kelvorIntent({u"LockDeviceIntent"_qs, u"--device"_qs, u"Birou"_qs});
    EXPECT_EQ(locked.exitCode, 0) << locked.errors.toStdString();
    EXPECT_EQ(locked.lines, QStringList{u"Am blocat Birou."_qs});
    ASSERT_EQ(birou.received().size(), 2u);
    EXPECT_EQ(birou.received()[1].json, QByteArray(R"({"shortcut":{"_0":"q","_1":5}})"));

    // Here the name is cut out of the sentence, and the exact match has to win just as it does
    // with --device.
    const auto slept = kelvorIntent({u"--say"_qs, u"Pune la somn Birou cu Kelvor"_qs});
    EXPECT_EQ(slept.exitCode, 0) << slept.errors.toStdString();
    EXPECT_EQ(slept.lines, QStringList{u"Birou doarme."_qs});
    // Each run is a new process with a new connection, so it adds a greeting and a message. After
    // two runs that makes four, and the second command is at index 3.
    ASSERT_EQ(birou.received().size(), 4u);
    EXPECT_EQ(birou.received()[3].json, QByteArray(R"({"key":{"_0":"sleep","_1":0}})"));

    const auto several = kelvorIntent({u"LockDeviceIntent"_qs, u"--device"_qs, u"Bir"_qs});
    EXPECT_EQ(several.exitCode, 1);
    EXPECT_TRUE(several.lines.isEmpty());
    EXPECT_EQ(several.errors, u"Mai multe dispozitive se potrivesc cu „Bir” (Birou mare, Birou), așa că nu am trimis nimic.\n"_qs);

    // The mark folds to an empty text, and an empty text is part of every name. It has to be
    // refused as a bad argument and not answered as a name that fits several devices.
    const auto mark = kelvorIntent({u"LockDeviceIntent"_qs, u"--device"_qs, u"\u0301"_qs});
    EXPECT_EQ(mark.exitCode, 2);
    EXPECT_TRUE(mark.errors.startsWith(u"kelvor intent: "_qs)) << mark.errors.toStdString();

    // Lets connections that are still arriving be counted before the zero below is checked.
    test::drain();
    // Failed handshakes are added in, since a dial with the wrong secret would show up only there.
    EXPECT_EQ(mare.handshakes() + mare.failedHandshakes(), 0) << "the computer paired first was never dialled";
    EXPECT_TRUE(mare.received().empty());
    // Two commands were sent, so two handshakes: the runs for "Bir" and for the lone mark must
    // have ended without opening a connection.
    EXPECT_EQ(birou.handshakes(), 2);
    EXPECT_EQ(intentLines(), (QStringList{u"[siri] DeviceIntents: blochează → Birou: trimis"_qs,
                                          u"[siri] DeviceIntents: somn → Birou: trimis"_qs}));

    // The fixed sentence locks the selected computer, not the one whose name has "calculatorul".
    const auto lockSelected = kelvorIntent({u"--say"_qs, u"Blochează calculatorul cu Kelvor"_qs});
    EXPECT_EQ(lockSelected.exitCode, 0) << lockSelected.errors.toStdString();
    EXPECT_EQ(lockSelected.lines, QStringList{u"Am blocat Birou mare."_qs});
    // The first messages this host gets in the whole test, which is why its greeting and command
    // are counted from zero here.
    ASSERT_EQ(mare.received().size(), 2u);
    EXPECT_EQ(mare.received()[1].json, QByteArray(R"({"shortcut":{"_0":"q","_1":5}})"));

    // Blanks around a whole name, as a launcher or a copied name gives them.
    const auto blanks = kelvorIntent({u"SleepDeviceIntent"_qs, u"--device"_qs, u" Birou mare "_qs});
    EXPECT_EQ(blanks.exitCode, 0) << blanks.errors.toStdString();
    EXPECT_EQ(blanks.lines, QStringList{u"Birou mare doarme."_qs});
    ASSERT_EQ(mare.received().size(), 4u);
    EXPECT_EQ(mare.received()[3].json, QByteArray(R"({"key":{"_0":"sleep","_1":0}})"));

    test::drain();
    EXPECT_EQ(ana.handshakes() + ana.failedHandshakes(), 0) << "\"Calculatorul Anei\" was never dialled";
}

TEST_F(KelvorIntent, AFifoWhereTheSharedDefaultsBelongIsNothingPairedAndStays)
{
    // Without a writer a FIFO blocks whoever opens it to read: a hang fails by the time-out.
    const QString path = sharedDefaults().filePath();
    ASSERT_TRUE(test::makeFifo(path));
    // The program runs as a child, so if it did block on the FIFO, the test process would still be
    // able to give up and report it.
    const auto listed = kelvorIntent({u"--devices"_qs});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.lines.isEmpty());
    EXPECT_EQ(listed.errors, u"Nu ai niciun dispozitiv asociat în Kelvor.\n"_qs);
    // Reading must leave the path as it found it, neither removing the FIFO nor putting a regular
    // file in its place.
    EXPECT_TRUE(test::isFifo(path));
}

TEST_F(KelvorIntent, UnreadableRecordsAreSkippedAndSaidOnceAProcess)
{
    // A computer and a TV as a later version might write them, among readable ones.
    const QByteArray computers = R"([{"id":"c-1","name":"Birou","platform":"mac","tailscale":[],"lan":[]},)"
                                 R"({"id":"c-2","name":"Laptop","platform":"linux","tailscale":[],"lan":[]},)"
                                 R"({"id":"c-3","name":"Acasă","platform":"windows","tailscale":[],"lan":[]}])";
    // A brand or platform that the reader does not know makes that one record unreadable. The
    // readable records around it must survive, in their order.
    const QByteArray tvs = R"([{"id":"t-1","name":"Dormitor","brand":"philips","host":"h"},)"
                           R"({"id":"t-2","name":"Sufragerie","brand":"lg","host":"h"}])";
    // The raw bytes are written directly, because storeDevices takes typed devices and the reader
    // would have no trouble with those.
    sharedDefaults().setData(pairedComputersKey, computers);
    sharedDefaults().setData(pairedTVsKey, tvs);

    const auto listed = kelvorIntent({u"--devices"_qs});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors.toStdString();
    EXPECT_EQ(listed.lines, (QStringList{u"c-1\tBirou\tCalculator"_qs, u"c-3\tAcasă\tCalculator"_qs,
                                         u"t-2\tSufragerie\tTelevizor"_qs}));
    // This one reads the lists several times over while it looks for the device the sentence names.
    const auto said = kelvorIntent({u"--say"_qs, u"Pune la somn Nimeni cu Kelvor"_qs});
    // No device is called "Nimeni", so the run ends as a request that fits nothing, after having
    // searched the lists.
    EXPECT_EQ(said.exitCode, 2);

    // Two lines for two processes. The second process reads the lists repeatedly, so a message on
    // each read would push the count above two.
    EXPECT_EQ(test::logLinesWith(u"PairedComputers: pairedComputers: skipped 1 unreadable record(s)"_qs).size(), 2);
    EXPECT_EQ(test::logLinesWith(u"TVStore: pairedTVs: skipped 1 unreadable record(s)"_qs).size(), 2);
    // The bytes must be unchanged: a reader that wrote back only what it understood would delete
    // the records of the later version.
    EXPECT_EQ(sharedDefaults().data(pairedComputersKey), computers) << "reading changes nothing";
    EXPECT_EQ(sharedDefaults().data(pairedTVsKey), tvs);
}

TEST_F(KelvorIntent, TurnsOffTheTVFromItsSentenceAndRefusesToLockIt)
{
    test::TVSetFixture<TestLGSet, LGDriver, TVBrand::lg> fixture;
    ASSERT_TRUE(fixture.set);
    fixture.pairedBefore();

    // No TV yet.
    const auto none = kelvorIntent({u"TurnOffTVIntent"_qs});
    // The set is already running and prepared, but no TV list has been stored, and the list alone
    // decides whether a TV is paired.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.errors, u"Nu ai niciun televizor asociat în Kelvor.\n"_qs);

    test::storeDevices({}, {fixture.tv}, fixture.tv.id);
    // Without --device the selected device is used, which is the TV. The refusal has to come
    // before any connection, as the counts below check.
    const auto cantLock = kelvorIntent({u"LockDeviceIntent"_qs});
    EXPECT_EQ(cantLock.exitCode, 1);
    EXPECT_EQ(cantLock.errors, u"Televizorul nu se poate bloca.\n"_qs);
    EXPECT_EQ(fixture.set->connections(true) + fixture.set->connections(false), 0) << "no connection for a lock";
    EXPECT_TRUE(intentLines().isEmpty());

    const auto said = kelvorIntent({u"--say"_qs, u"Stinge televizorul cu Kelvor"_qs});
    EXPECT_EQ(said.exitCode, 0) << said.errors.toStdString();
    EXPECT_EQ(said.lines, QStringList{u"Am stins televizorul."_qs});
    // The child may end before the set in this process has handled the message, hence the polling.
    EXPECT_TRUE(test::waitFor([&] { return turnedOff(*fixture.set); }));
    EXPECT_EQ(intentLines(), QStringList{u"[siri] DeviceIntents: stinge → Sufragerie: trimis"_qs});
}

TEST_F(KelvorIntent, NeedsNoDisplay)
{
    // A window would need the display this environment lacks; the intent needs none.
    QProcess process;
    // The child starts from a full copy of the environment, so it keeps the test's settings and
    // loses only the two display variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's xcb platform needs an X server. With DISPLAY removed, a program that set up its
    // graphical side would abort here and not end normally.
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    environment.remove(u"DISPLAY"_qs);
    environment.remove(u"WAYLAND_DISPLAY"_qs);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVOR_APP), {u"intent"_qs, u"TurnOffTVIntent"_qs});
    // A process that failed to start is also not running, so this wait alone proves little; the
    // exit code 1 and the sentence below show that the intent code was reached.
    ASSERT_TRUE(test::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), u"Nu ai niciun televizor asociat în Kelvor.\n"_qs);
}

TEST_F(KelvorIntent, ADesktopActionOverTheBusLocksTheSelectedComputer)
{
    auto host = startHost();
    ASSERT_TRUE(host);
    pairComputer(host->address().toString());

    // The app's activation object under a name of this test's own, so no other kelvor is reached.
    const QString id = u"com.zentu.kelvortest.t"_qs + QUuid::createUuid().toString(QUuid::Id128);
    // The letter before the UUID in the id is needed: a part of a D-Bus name may not begin with a
    // digit, and a UUID in hex often does.
    AppActivation activation(id);
    // The handler starts the real program for the action, and its result decides the reply: false
    // for an action that is not known reaches the caller as a failed call.
    activation.onAction = [](const QString &name, const QVariantList &) {
        return KelvorShortcuts::startAction(name, QStringLiteral(KELVOR_APP));
    };
    ASSERT_TRUE(activation.registerOnSessionBus());

    // A caller with a bus connection of its own, as the desktop is.
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"desktop"_qs);
    ASSERT_TRUE(caller.isConnected());
    // The object being called lives in this same process, so the call is sent without blocking and
    // polled. A blocking call would hold up the loop that has to answer it.
    const auto call = [&](const QString &action) {
        QDBusMessage message = QDBusMessage::createMethodCall(id, AppActivation::objectPath(id),
                                                              u"org.freedesktop.Application"_qs, u"ActivateAction"_qs);
        // The order and types are fixed by the ActivateAction method: the action's name, its list
        // of parameters and a map of platform data. The last two are sent empty.
        message << action << QVariantList{} << QVariantMap{};
        QDBusPendingCall pending = caller.asyncCall(message);
        test::waitFor([&] { return pending.isFinished(); });
        // A call that never finished counts as refused too, so true always means that a reply
        // without an error has arrived.
        return pending.isFinished() && !pending.isError();
    };
    EXPECT_FALSE(call(u"OpenGarageIntent"_qs));
    EXPECT_TRUE(call(u"LockDeviceIntent"_qs));
    // The reply says only that the action was started. The sending happens later in the started
    // program, and its log line is the sign that it is done.
    EXPECT_TRUE(test::waitFor([&] { return intentLines().size() == 1; }, 20000));
    EXPECT_EQ(intentLines(), QStringList{u"[siri] DeviceIntents: blochează → Birou: trimis"_qs});
    ASSERT_EQ(host->received().size(), 2u);
    EXPECT_EQ(host->received()[1].json, QByteArray(R"({"shortcut":{"_0":"q","_1":5}})"));
    // Qt keeps a named connection open until it is dropped by name, so this ends the one made for
    // the test.
    QDBusConnection::disconnectFromBus(u"desktop"_qs);
}

} // namespace

// The kelvor program as the desktop starts it (offscreen, with a home of its own): its first log
// line, a pairing link given to a second kelvor, which the running one opens and connects with,
// and its end by a signal (or two at once), which gives the user's volume back, on a sound server
// of the test's own, even when the default output moved (back and forth at once too), an output was
// unplugged and plugged back or the server restarted during the capture; and the next start, which
// gives it back after a kill or a quit while the server was down.

#include "AppTestSupport.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/AppGroup.h"
#include "platform/Defaults.h"
#include "peers/FreshLoopback.h"
#include "peers/TestDesktopHost.h"
#include "platform/PulseVolume.h"
#include "platform/UrlIntake.h"

#include "DiskFaults.h"
#include "SoundSink.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <cmath>
#include <csignal>
#include <cstdio>

namespace {

// A kelvor process that is ended when the test is done with it.
struct Kelvor : test::ChildProcess {
    explicit Kelvor(const QStringList &arguments = {}) : ChildProcess(QStringLiteral(KELVOR_APP), arguments) {}
};

// Every line of the day's log files, oldest first, with the time cut off.
QStringList rawLogLines()
{
    QStringList lines;
    const QDir folder(AppLog::directory());
    for (const QString &name : folder.entryList({u"*.log"_qs}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype at = line.indexOf(u" ["_qs);
            if (at >= 0)
                lines << line.mid(at + 1);
        }
    }
    return lines;
}

TEST(KelvorProgram, FirstLineIsTheLaunchWithTheAppSource)
{
    test::TempHome home;
    Kelvor kelvor;
    ASSERT_TRUE(kelvor.process.waitForStarted());
    ASSERT_TRUE(test::waitFor([] { return rawLogLines().contains(u"[app] ContentView: scenă: active"_qs); }))
        << rawLogLines().join(u'\n').toStdString();
    const QStringList lines = rawLogLines();
    EXPECT_EQ(lines.value(0), u"[app] KelvorApp: lansare"_qs);
    EXPECT_EQ(lines.filter(u"lansare"_qs).size(), 1);
}

TEST(KelvorProgram, LeavesNoEmptyFolderBehind)
{
    test::TempHome home;
    {
        Kelvor kelvor;
        ASSERT_TRUE(kelvor.process.waitForStarted());
        ASSERT_TRUE(test::waitFor([] { return rawLogLines().contains(u"[app] ContentView: scenă: active"_qs); }));
    }
    QStringList empty;
    QDirIterator folders(home.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        if (QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            empty << QDir(home.path()).relativeFilePath(folder);
    }
    EXPECT_EQ(empty, QStringList{});
}

TEST(KelvorProgram, ALinkGivenToASecondKelvorPairsInTheRunningOne)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const QString id = apptest::freshHostID();
    const QString secret = apptest::freshSecret();
    auto host = apptest::hostOnFreshLoopback(id, secret, u"Birou"_qs);
    ASSERT_TRUE(host) << "no free loopback address for the host";

    Kelvor running;
    ASSERT_TRUE(running.process.waitForStarted());
    ASSERT_TRUE(test::waitFor([] { return QFileInfo::exists(UrlIntake::socketPath()); }));

    const QUrl link = apptest::pairingLink(id, u"Birou"_qs, secret, host->address());
    Kelvor second({link.toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 0);   // handed over, nothing of its own started

    // The running one stored the computer and its secret, and connected: the host has its motion key.
    ASSERT_TRUE(test::waitFor([&] {
        for (const auto &received : host->received())
            if (std::holds_alternative<Msg::MotionKey>(received.message))
                return true;
        return false;
    }));
    const auto computers = loadPairedComputers();
    ASSERT_EQ(computers.size(), 1u);
    EXPECT_EQ(computers.front().id, id);
    EXPECT_EQ(computers.front().lan, QStringList{host->address().toString()});
    EXPECT_EQ(readSecret(id), secret);
    EXPECT_EQ(rawLogLines().filter(u"lansare"_qs).size(), 1);   // the second never launched the app
    const QString log = rawLogLines().join(u'\n');
    EXPECT_FALSE(log.contains(secret));
    deleteSecret(id);
}

// Every file under the folder with its bytes, for telling whether anything in it changed.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(QDir(folder).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return files;
}

// A pairing link for a fresh computer given to `kelvor --open-url -` while a kelvor runs: the
// computer's id, the second's exit code (-1 when it did not end on its own) and what it said.
struct HandedPairing {
    QString id;
    int exitCode = -1;
    QString errors;
};
HandedPairing handPairingOver()
{
    HandedPairing handed;
    handed.id = apptest::freshHostID();
    const QUrl link = apptest::pairingLink(handed.id, u"Birou"_qs, apptest::freshSecret(), peers::freshLoopbackAddress());
    QProcess second;
    second.start(QStringLiteral(KELVOR_APP), {u"--open-url"_qs, u"-"_qs});
    if (!second.waitForStarted())
        return handed;
    second.write(link.toEncoded() + '\n');
    second.closeWriteChannel();
    if (second.waitForFinished(30000) && second.exitStatus() == QProcess::NormalExit)
        handed.exitCode = second.exitCode();
    handed.errors = QString::fromUtf8(second.readAllStandardError());
    return handed;
}

// A folder where the shared defaults file belongs: the pairing handed over on standard input
// cannot be stored, and the program that handed it says so and fails.
TEST(KelvorProgram, APairingThatCannotBeStoredFailsOpenUrlWithASentence)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const QString store = sharedDefaults().filePath();
    ASSERT_TRUE(QDir().mkpath(store));
    QFile inside(store + u"/keep.txt"_qs);
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("keep");
    inside.close();
    const QString storeFolder = QFileInfo(store).path();

    Kelvor running;
    ASSERT_TRUE(running.process.waitForStarted());
    ASSERT_TRUE(test::waitFor([] { return QFileInfo::exists(UrlIntake::socketPath()); }));
    ASSERT_TRUE(test::waitFor([] { return rawLogLines().contains(u"[app] ContentView: scenă: active"_qs); }));
    const auto before = filesIn(storeFolder);

    const HandedPairing handed = handPairingOver();
    EXPECT_GT(handed.exitCode, 0);
    EXPECT_EQ(handed.errors, u"kelvor: Asocierea nu a putut fi salvată.\n"_qs);

    EXPECT_EQ(readSecret(handed.id), std::nullopt);
    EXPECT_TRUE(loadPairedComputers().empty());
    EXPECT_EQ(filesIn(storeFolder), before);
    EXPECT_EQ(rawLogLines().filter(u"lansare"_qs).size(), 1);   // the second never launched the app
    EXPECT_EQ(running.process.state(), QProcess::Running);
}

// The disk is full when a pairing meets a defaults file that cannot be read: the pairing fails as
// above, and the file and the copies kept before it stay as they were, byte for byte.
TEST(KelvorProgram, APairingOnAFullDiskKeepsTheUnreadableStoreAndItsCopies)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const QString store = sharedDefaults().filePath();
    const QString storeFolder = QFileInfo(store).path();
    test::FullDisk disk(storeFolder);
    KELVOR_REQUIRE_MOUNTED(disk);

    Kelvor running;
    ASSERT_TRUE(running.process.waitForStarted());
    ASSERT_TRUE(test::waitFor([] { return QFileInfo::exists(UrlIntake::socketPath()); }));
    ASSERT_TRUE(test::waitFor([] { return rawLogLines().contains(u"[app] ContentView: scenă: active"_qs); }));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(store, R"({"pairedComputers":{"data":"W3siaWQiOiJhIiwibmFtZSI6IkEiLC)"));
    for (const char *stamp : {"20260101-100000", "20260102-100000", "20260103-100000"})
        ASSERT_TRUE(write(store + u".unreadable-"_qs + QLatin1StringView(stamp), QByteArray("kept ") + stamp));
    // Room for the lock file alone: the new file is the first thing the disk refuses.
    ASSERT_TRUE(disk.fill(1));
    const auto before = filesIn(storeFolder);

    const HandedPairing handed = handPairingOver();
    EXPECT_EQ(handed.exitCode, 1);
    EXPECT_EQ(handed.errors, u"kelvor: Asocierea nu a putut fi salvată.\n"_qs);

    EXPECT_EQ(readSecret(handed.id), std::nullopt);
    EXPECT_EQ(filesIn(storeFolder), before);
    EXPECT_EQ(running.process.state(), QProcess::Running);
}

// A kelvor connected to a paired test host, capturing the volume buttons on its own sound server,
// whose default output is "speakers" at 80 %; "headphones" wait at 30 %. The outputs may be
// unplugged and the server restarted under it.
class KelvorCapturing : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        ASSERT_TRUE(server.isRunning()) << "pulseaudio did not start";
        ASSERT_TRUE(speakers.isLoaded() && headphones.isLoaded());
        ASSERT_TRUE(speakers.makeDefault());
        ASSERT_TRUE(speakers.setVolume(speakersLevel.first, speakersLevel.second) && headphones.setVolume(u"30%"_qs));
        speakersSeen.open();
        headphonesSeen.open();
        ASSERT_TRUE(at(speakersSeen, speakersLoudest) && at(headphonesSeen, 0.3));
        ASSERT_TRUE(host.host) << "no free loopback address for the host";
        host.pair();
        kelvor = std::make_unique<Kelvor>();
        ASSERT_TRUE(kelvor->process.waitForStarted());
        ASSERT_TRUE(at(speakersSeen, 0.5)) << "connected, and capturing";
    }

    // An observer that looks for the server again by itself, should it have restarted.
    static bool at(PulseVolume &seen, double volume)
    {
        return test::waitFor([&] {
            seen.open();
            return seen.volume() && std::fabs(*seen.volume() - volume) < 0.001;
        });
    }
    // The sink's channels as the server reports them (within the rounding of a pactl level).
    static bool channelsAt(PulseVolume &seen, const QString &sink, const OutputVolume::Channels &channels)
    {
        return test::waitFor([&] {
            seen.open();
            const auto now = seen.channelsOf(sink);
            if (!now || now->size() != channels.size())
                return false;
            for (qsizetype i = 0; i < channels.size(); ++i)
                if (std::fabs(now->at(i) - channels[i]) >= 0.001)
                    return false;
            return true;
        });
    }
    // Where the levels owed outlive the process.
    static QString owedFile() { return AppGroup::containerPath(appGroupID).value_or(QString()) + u"/OwedVolumes.json"_qs; }
    // Starts kelvor again, its capture off: only what it found owed may move an output.
    void startWithoutCapture()
    {
        Settings().setVolumeButtons(false);
        kelvor = std::make_unique<Kelvor>();
        ASSERT_TRUE(kelvor->process.waitForStarted());
    }
    QStringList keys() const { return host.streamed().filter(u"{\"key\""_qs); }
    // Sends the signal and waits for the end; whether it ended on its own (not killed by a signal).
    bool endsOnItsOwnAfter(int signal)
    {
        ::kill(pid_t(kelvor->process.processId()), signal);
        return kelvor->process.waitForFinished(30000) && kelvor->process.exitStatus() == QProcess::NormalExit;
    }

    std::pair<QString, QString> speakersLevel{u"80%"_qs, u"80%"_qs};   // left and right
    double speakersLoudest = 0.8;
    test::TempHome home;
    test::SoundServer server;
    test::SoundSink speakers, headphones;
    PulseVolume speakersSeen{speakers.name()}, headphonesSeen{headphones.name()};
    apptest::PairedHost host;
    std::unique_ptr<Kelvor> kelvor;
};

// A kill, or Ctrl+\ in a terminal.
class KelvorCapturingOneSignal : public KelvorCapturing,
                                 public ::testing::WithParamInterface<std::pair<int, const char *>> {};

TEST_P(KelvorCapturingOneSignal, ItQuitsTheNormalWayAndTheVolumeComesBack)
{
    ASSERT_TRUE(endsOnItsOwnAfter(GetParam().first));
    EXPECT_EQ(kelvor->process.exitCode(), 0);
    EXPECT_TRUE(at(speakersSeen, 0.8));
    // The log was written to its end: the line of the signal is there.
    EXPECT_TRUE(rawLogLines().contains(u"[app] main: ieșire cerută prin "_qs + QString::fromLatin1(GetParam().second)))
        << rawLogLines().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(owedFile())) << "nothing is left owed";
}

INSTANTIATE_TEST_SUITE_P(Signals, KelvorCapturingOneSignal,
                         ::testing::Values(std::pair(SIGTERM, "SIGTERM"), std::pair(SIGQUIT, "SIGQUIT")));

// Bluetooth or HDMI renegotiating, or a switch-on-connect: the outputs are given back and held again
// before the server has answered.
TEST_F(KelvorCapturing, TheDefaultOutputSwitchingBackAndForthLeavesEachOutputItsOwnLevel)
{
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE((i % 2 == 0 ? headphones : speakers).makeDefault());
    ASSERT_EQ(kelvor->process.state(), QProcess::Running) << "ended by itself with " << kelvor->process.exitCode();
    ASSERT_TRUE(endsOnItsOwnAfter(SIGTERM)) << "ended with " << kelvor->process.exitCode();
    EXPECT_TRUE(at(speakersSeen, 0.8));
    EXPECT_TRUE(at(headphonesSeen, 0.3));
}

// The speakers start at 60 % on the left and 30 % on the right.
class KelvorCapturingABalance : public KelvorCapturing {
protected:
    KelvorCapturingABalance()
    {
        speakersLevel = {u"60%"_qs, u"30%"_qs};
        speakersLoudest = 0.6;
    }
};

TEST_F(KelvorCapturingABalance, StepsOnEveryChannelDuringCaptureLeaveTheUsersBalanceToGiveBack)
{
    const OutputVolume::Channels held{0.5, 0.25};
    ASSERT_TRUE(channelsAt(speakersSeen, speakers.name(), held));
    for (qsizetype step = 1; step <= 3; ++step) {
        // The usual key binding: 5 % more on every channel. It is a key, and the held level is back.
        ASSERT_TRUE(test::waitFor([&] {
            return speakers.setVolume(u"+5%"_qs) && test::waitFor([&] { return keys().size() >= step; }, 1000);
        }));
        ASSERT_TRUE(channelsAt(speakersSeen, speakers.name(), held));
    }
    ASSERT_TRUE(endsOnItsOwnAfter(SIGTERM));
    EXPECT_TRUE(channelsAt(speakersSeen, speakers.name(), {0.6, 0.3}));
}

// Killed while it holds the speakers at the centre; the user may have moved them since. The next
// start gives them back only when they still sit where they were held.
class KelvorCapturingKilled : public KelvorCapturing, public ::testing::WithParamInterface<bool> {};

TEST_P(KelvorCapturingKilled, TheNextStartGivesTheLevelBackToAnOutputStillWhereItWasHeld)
{
    const bool changedSince = GetParam();
    ASSERT_TRUE(QFileInfo::exists(owedFile()));
    ::kill(pid_t(kelvor->process.processId()), SIGKILL);
    ASSERT_TRUE(kelvor->process.waitForFinished(30000));
    ASSERT_TRUE(at(speakersSeen, 0.5)) << "left where it was held";
    if (changedSince) {
        ASSERT_TRUE(speakers.setVolume(u"40%"_qs) && at(speakersSeen, 0.4));
    }

    startWithoutCapture();
    ASSERT_TRUE(test::waitFor([] { return !QFileInfo::exists(owedFile()); })) << "nothing is owed once it looked";
    EXPECT_TRUE(at(speakersSeen, changedSince ? 0.4 : 0.8));
    EXPECT_TRUE(at(headphonesSeen, 0.3));
    const QString line = u"[app] VolumeButtons: ieșirea "_qs + speakers.name()
                         + u" a rămas la volumul la care a ținut-o o rulare întreruptă; primește înapoi volumul de dinainte"_qs;
    EXPECT_EQ(rawLogLines().count(line), changedSince ? 0 : 1) << rawLogLines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(UserChange, KelvorCapturingKilled, ::testing::Bool());

TEST_F(KelvorCapturing, AQuitWhileTheSoundServerIsDownIsMadeGoodAtTheNextStart)
{
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(endsOnItsOwnAfter(SIGTERM));
    EXPECT_EQ(kelvor->process.exitCode(), 0);
    ASSERT_TRUE(QFileInfo::exists(owedFile())) << "still owed";

    // The server comes back with each output at the level it had last (the speakers' held one).
    ASSERT_TRUE(server.start() && speakers.load() && headphones.load());
    ASSERT_TRUE(at(speakersSeen, 0.5) && at(headphonesSeen, 0.3));
    startWithoutCapture();
    EXPECT_TRUE(at(speakersSeen, 0.8));
    EXPECT_TRUE(test::waitFor([] { return !QFileInfo::exists(owedFile()); }));
    EXPECT_TRUE(at(headphonesSeen, 0.3));
}

TEST_F(KelvorCapturing, TheDefaultOutputMovingPressesNothingAndEachOutputGetsItsVolumeBack)
{
    ASSERT_TRUE(headphones.makeDefault());   // plugged in
    ASSERT_TRUE(at(headphonesSeen, 0.5));
    EXPECT_TRUE(at(speakersSeen, 0.8));

    // A step on the headphones is the first key the host gets: the move itself sent none before it.
    ASSERT_TRUE(test::waitFor([&] {
        return headphones.setVolume(u"+5%"_qs) && test::waitFor([&] { return !keys().isEmpty(); }, 1000);
    }));
    EXPECT_EQ(keys().value(0), uR"({"key":{"_0":"volumeUp","_1":0}})"_qs);
    EXPECT_TRUE(at(headphonesSeen, 0.5));

    ASSERT_TRUE(endsOnItsOwnAfter(SIGINT));
    EXPECT_TRUE(at(headphonesSeen, 0.3));
    EXPECT_TRUE(at(speakersSeen, 0.8));
}

TEST_F(KelvorCapturing, ACapturedOutputUnpluggedAndPluggedBackGetsTheUsersVolumeAtQuit)
{
    ASSERT_TRUE(speakers.unload());
    // The server plays through another output meanwhile, which is held in turn.
    PulseVolume playing;
    playing.open();
    ASSERT_TRUE(test::waitFor([&] { return playing.output() && playing.output() != speakers.name(); }));
    ASSERT_TRUE(at(playing, 0.5));
    ASSERT_TRUE(speakers.load());   // back at 100 %, and the server's default again
    ASSERT_TRUE(at(speakersSeen, 0.5)) << "held again";
    ASSERT_TRUE(endsOnItsOwnAfter(SIGTERM));
    EXPECT_TRUE(at(speakersSeen, 0.8));
    EXPECT_TRUE(at(headphonesSeen, 0.3));
}

TEST_F(KelvorCapturing, ARestartedSoundServerIsFoundAgainAPressIsAKeyAndTheVolumeComesBack)
{
    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(speakers.load() && headphones.load() && speakers.makeDefault());   // all at 100 %
    ASSERT_TRUE(headphones.setVolume(u"30%"_qs));
    // Found again with a back-off that may have grown while the server was away.
    ASSERT_TRUE(test::waitFor([&] { return at(speakersSeen, 0.5); }, 60000)) << "held again";

    ASSERT_TRUE(test::waitFor([&] {
        return speakers.setVolume(u"+5%"_qs) && test::waitFor([&] { return !keys().isEmpty(); }, 1000);
    }));
    EXPECT_EQ(keys().value(0), uR"({"key":{"_0":"volumeUp","_1":0}})"_qs);

    ASSERT_TRUE(endsOnItsOwnAfter(SIGTERM));
    EXPECT_TRUE(at(speakersSeen, 0.8));
    EXPECT_TRUE(at(headphonesSeen, 0.3));
}

// Two signals at once, as a logout sends them: the second ends the process without waiting for the
// way out, but only once the user's volume is back.
class KelvorCapturingTwoSignals : public KelvorCapturing, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(KelvorCapturingTwoSignals, TheSecondEndsItOnceTheVolumeIsBack)
{
    // Both arrive before it can run a thing (two of the same kind would be one).
    const auto pid = pid_t(kelvor->process.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, GetParam().first);
    ::kill(pid, GetParam().second);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(kelvor->process.waitForFinished(30000));
    EXPECT_EQ(kelvor->process.exitStatus(), QProcess::CrashExit) << "ended by the second signal";
    EXPECT_TRUE(at(speakersSeen, 0.8));
    EXPECT_TRUE(at(headphonesSeen, 0.3));
    EXPECT_FALSE(QFileInfo::exists(owedFile())) << "what the outputs took is owed no more";
}

INSTANTIATE_TEST_SUITE_P(Signals, KelvorCapturingTwoSignals,
                         ::testing::Values(std::pair(SIGTERM, SIGHUP), std::pair(SIGINT, SIGTERM),
                                           std::pair(SIGQUIT, SIGTERM)));

// A sanitizer build keeps shadow memory and freed blocks aside: its footprint says nothing here,
// and it reads a name of megabytes slowly enough to test the same road with a smaller one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool measuresMemory = false;
constexpr qsizetype hugeNameLength = 2 * 1000 * 1000;
#else
constexpr bool measuresMemory = true;
constexpr qsizetype hugeNameLength = 12 * 1000 * 1000;
#endif

constexpr double residentLimitMiB = 150;
constexpr qint64 defaultsLimit = 64 * 1024;

// What a hostile name leaves behind: the stored name at the bound, a small defaults file, and a
// kelvor that never held much memory for it.
void expectBounded(const QString &id, const test::ChildProcess &kelvor)
{
    const auto computers = loadPairedComputers();
    ASSERT_EQ(computers.size(), 1u);
    EXPECT_EQ(computers.front().id, id);
    EXPECT_EQ(computers.front().name.size(), 256);
    EXPECT_LT(QFileInfo(sharedDefaults().filePath()).size(), defaultsLimit);
    const double peak = test::peakResidentMiB(kelvor.process.processId());
    std::printf("kelvor's peak resident memory: %.1f MiB\n", peak);
    if (measuresMemory) {
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, residentLimitMiB);
    }
}

// A paired host whose hello carries a name of 12 MB (2 MB in a sanitizer build).
TEST(KelvorProgram, AHostThatCallsItselfByAHugeNameIsStoredCut)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const QString id = apptest::freshHostID();
    const QString secret = apptest::freshSecret();
    const QString name = u"Birou "_qs + QString(hugeNameLength, u'x');
    auto host = apptest::hostOnFreshLoopback(id, secret, name);
    ASSERT_TRUE(host) << "no free loopback address for the host";
    storeSecret(secret, id);
    savePairedComputers({Computer{id, u"Birou"_qs, HostPlatform::mac, {}, {host->address().toString()}}});
    sharedDefaults().setString(selectedComputerIDKey, id);

    Kelvor kelvor;
    ASSERT_TRUE(kelvor.process.waitForStarted());
    // The limit only guards against a hang: the name crosses TLS and is read whole first.
    ASSERT_TRUE(test::waitFor([] {
        const auto computers = loadPairedComputers();
        return !computers.empty() && computers.front().name != u"Birou"_qs;
    }, 120000));
    expectBounded(id, kelvor);
    EXPECT_EQ(loadPairedComputers().front().name, name.left(256));
    // kelvor's log writer follows in its own time.
    const QString cut = u"RemoteClient: hello name cut to 256 of %1 characters"_qs.arg(name.size());
    ASSERT_TRUE(test::waitFor([&] { return !rawLogLines().filter(cut).isEmpty(); }));
    EXPECT_EQ(rawLogLines().filter(cut).size(), 1);
    deleteSecret(id);
}

TEST(KelvorProgram, APairingLinkWithA60KBNameIsStoredCut)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const QString id = apptest::freshHostID();
    Kelvor running;
    ASSERT_TRUE(running.process.waitForStarted());
    ASSERT_TRUE(test::waitFor([] { return QFileInfo::exists(UrlIntake::socketPath()); }));

    // No host answers at the link's address, so the name stays the link's.
    const QString name = QString(60 * 1000, u'n');
    const QUrl link = apptest::pairingLink(id, name, apptest::freshSecret(), peers::freshLoopbackAddress());
    Kelvor second({link.toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 0);
    ASSERT_TRUE(test::waitFor([] { return !loadPairedComputers().empty(); }));
    expectBounded(id, running);
    EXPECT_EQ(loadPairedComputers().front().name, QString(256, u'n'));
    const QString cut = u"pairing link name cut to 256 of 60000 characters"_qs;
    ASSERT_TRUE(test::waitFor([&] { return !rawLogLines().filter(cut).isEmpty(); }));
    EXPECT_EQ(rawLogLines().filter(cut).size(), 1);
    deleteSecret(id);
}

} // namespace

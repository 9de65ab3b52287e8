// Pairing links handed to the kelvor program the ways that keep the secret out of the process list:
// org.freedesktop.Application.Open over the session bus (to a running kelvor, or one the bus starts
// from its service file) and `kelvor --open-url -` on standard input; and a link given the old way,
// as an argument, which kelvor blanks in its own command line. Each runs on a session bus of its
// own with its own keyring, so the bus name is the test's alone; while each runs, no kelvor
// process's command line holds the secret, and no log line does.

#include "AppTestSupport.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "peers/TestDesktopHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

namespace {

// A session bus and an unlocked keyring of the test's own, in a folder of the test's home.
class PrivateSession {
public:
    explicit PrivateSession(const QString &folder) : m_folder(folder)
    {
        for (const char *sub : {"services", "run", "home"})
            QDir().mkpath(folder + u'/' + QLatin1String(sub));
        QFile::setPermissions(folder + u"/run"_qs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(folder + u"/bus.conf"_qs);
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%1/services</servicedir>
  <policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
</busconfig>
)").arg(folder).toUtf8());
        config.close();
        address = u"unix:path="_qs + folder + u"/bus"_qs;
        // The bus hands its own environment to the programs it starts: this home, this bus.
        QProcessEnvironment env = environment();
        m_bus.setProcessEnvironment(env);
        m_bus.start(u"dbus-daemon"_qs, {u"--nofork"_qs, u"--config-file="_qs + config.fileName()});
        if (!m_bus.waitForStarted() || !test::waitFor([&] { return QFileInfo::exists(folder + u"/bus"_qs); }))
            return;
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(u"gnome-keyring-daemon"_qs, {u"--foreground"_qs, u"--unlock"_qs, u"--components=secrets"_qs});
        m_keyring.write("kelvor-test-keyring");
        m_keyring.closeWriteChannel();
        m_ready = test::waitFor([&] { return owned(u"org.freedesktop.secrets"_qs); });
    }
    ~PrivateSession()
    {
        for (QProcess *p : {&m_keyring, &m_bus}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
        }
    }

    bool ready() const { return m_ready; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, address);
        env.insert(u"XDG_RUNTIME_DIR"_qs, m_folder + u"/run"_qs);
        env.insert(u"HOME"_qs, m_folder + u"/home"_qs);
        env.insert(u"XDG_DATA_HOME"_qs, m_folder + u"/home"_qs);
        return env;
    }

    // Runs gdbus against this bus; its standard output, or none when it failed.
    std::optional<QString> gdbus(const QStringList &arguments) const
    {
        QProcess call;
        call.start(u"gdbus"_qs, QStringList{u"call"_qs, u"--address"_qs, address} + arguments);
        if (!call.waitForStarted())
            return std::nullopt;
        test::waitFor([&] { return call.state() == QProcess::NotRunning; }, 20000);
        if (call.exitStatus() != QProcess::NormalExit || call.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(call.readAllStandardOutput());
    }
    std::optional<QString> busCall(const QString &method, const QString &name) const
    {
        return gdbus({u"--dest"_qs, u"org.freedesktop.DBus"_qs, u"--object-path"_qs, u"/"_qs, u"--method"_qs,
                      u"org.freedesktop.DBus."_qs + method, name});
    }
    bool owned(const QString &name) const { return busCall(u"NameHasOwner"_qs, name) == u"(true,)\n"_qs; }
    // The process holding the name, as the bus knows it.
    qint64 ownerPid(const QString &name) const
    {
        const auto reply = busCall(u"GetConnectionUnixProcessID"_qs, name);   // "(uint32 1234,)"
        return reply ? reply->section(u' ', 1).section(u',', 0, 0).toLongLong() : 0;
    }
    void installService(const QString &program) const
    {
        QFile file(m_folder + u"/services/com.zentu.kelvor.service"_qs);
        if (file.open(QIODevice::WriteOnly))
            file.write("[D-BUS Service]\nName=com.zentu.kelvor\nExec=" + QFile::encodeName(program) + "\n");
    }

    QString address;

private:
    QString m_folder;
    QProcess m_bus, m_keyring;
    bool m_ready = false;
};

// Whether the command line of any running kelvor holds the text.
bool aKelvorCommandLineHolds(const QByteArray &text)
{
    const QDir proc(u"/proc"_qs);
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit())
            continue;
        if (QFileInfo(proc.filePath(pid + u"/exe"_qs)).symLinkTarget().section(u'/', -1) != u"kelvor"_qs)
            continue;
        QFile cmdline(proc.filePath(pid + u"/cmdline"_qs));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            return true;
    }
    return false;
}

QString allLogLines()
{
    AppLog::runOnQueue([] {});
    QString all;
    const QDir folder(AppLog::directory());
    for (const QString &name : folder.entryList({u"*.log"_qs}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

class LinkHandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        id = apptest::freshHostID();
        secret = apptest::freshSecret();
        host = apptest::hostOnFreshLoopback(id, secret, u"Birou"_qs);
        ASSERT_TRUE(host) << "no free loopback address for the host";
        session = std::make_unique<PrivateSession>(home.path() + u"/session"_qs);
        ASSERT_TRUE(session->ready()) << "no private bus and keyring";
    }

    void TearDown() override
    {
        for (auto &p : programs) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
        }
        if (activated > 0)
            ::kill(pid_t(activated), SIGKILL);
    }

    QString link() const
    {
        return apptest::pairingLink(id, u"Birou"_qs, secret, host->address()).toString(QUrl::FullyEncoded);
    }

    QProcess &kelvor(const QStringList &arguments = {})
    {
        auto &p = programs.emplace_back(std::make_unique<QProcess>());
        p->setProcessEnvironment(session->environment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(KELVOR_APP), arguments);
        return *p;
    }

    // Waits until the computer is stored and the host has its motion key, checking all the while
    // (or, from a kelvor that got the link as an argument, once it runs) that no kelvor shows the
    // secret in its command line.
    void expectPairedWithoutShowingTheSecret(bool watchFromStart = true)
    {
        bool shown = false;
        const bool connected = test::waitFor([&] {
            if (watchFromStart)
                shown |= aKelvorCommandLineHolds(secret.toUtf8());
            for (const auto &received : host->received())
                if (std::holds_alternative<Msg::MotionKey>(received.message))
                    return true;
            return false;
        }, 20000);
        EXPECT_TRUE(connected);   // the secret went to the keyring and came back for the link
        EXPECT_FALSE(shown || aKelvorCommandLineHolds(secret.toUtf8()));
        const auto computers = loadPairedComputers();
        ASSERT_EQ(computers.size(), 1u);
        EXPECT_EQ(computers.front().id, id);
        EXPECT_FALSE(allLogLines().contains(secret));
        EXPECT_FALSE(allLogLines().isEmpty());
    }

    std::optional<QString> open(const QString &url) const
    {
        return session->gdbus({u"--dest"_qs, u"com.zentu.kelvor"_qs, u"--object-path"_qs, u"/com/zentu/kelvor"_qs,
                               u"--method"_qs, u"org.freedesktop.Application.Open"_qs, u"['"_qs + url + u"']"_qs,
                               u"{}"_qs});
    }

    test::TempHome home;
    QString id, secret;
    std::unique_ptr<TestDesktopHost> host;
    std::unique_ptr<PrivateSession> session;
    std::vector<std::unique_ptr<QProcess>> programs;
    qint64 activated = 0;
};

TEST_F(LinkHandOver, OpenOverTheSessionBusPairsTheRunningKelvor)
{
    QProcess &running = kelvor();
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return session->owned(u"com.zentu.kelvor"_qs); }));
    EXPECT_EQ(session->ownerPid(u"com.zentu.kelvor"_qs), running.processId());
    ASSERT_TRUE(open(link()));
    expectPairedWithoutShowingTheSecret();

    // Activate answers; an action this app does not have is refused; a foreign link changes nothing.
    EXPECT_TRUE(session->gdbus({u"--dest"_qs, u"com.zentu.kelvor"_qs, u"--object-path"_qs, u"/com/zentu/kelvor"_qs,
                                u"--method"_qs, u"org.freedesktop.Application.Activate"_qs, u"{}"_qs}));
    EXPECT_FALSE(session->gdbus({u"--dest"_qs, u"com.zentu.kelvor"_qs, u"--object-path"_qs, u"/com/zentu/kelvor"_qs,
                                 u"--method"_qs, u"org.freedesktop.Application.ActivateAction"_qs, u"nimic"_qs,
                                 u"[]"_qs, u"{}"_qs}));
    EXPECT_TRUE(open(u"https://example.invalid/"_qs));
    EXPECT_EQ(loadPairedComputers().size(), 1u);
}

TEST_F(LinkHandOver, TheBusStartsKelvorForALinkWhenNoneRuns)
{
    session->installService(QStringLiteral(KELVOR_APP));
    ASSERT_TRUE(open(link()));   // the bus holds the call until the started kelvor takes its name
    activated = session->ownerPid(u"com.zentu.kelvor"_qs);
    EXPECT_GT(activated, 0);
    expectPairedWithoutShowingTheSecret();
}

TEST_F(LinkHandOver, ALinkOnStandardInputGoesToTheRunningKelvor)
{
    QProcess &running = kelvor();
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return session->owned(u"com.zentu.kelvor"_qs); }));
    QProcess &second = kelvor({u"--open-url"_qs, u"-"_qs});
    ASSERT_TRUE(second.waitForStarted());
    second.write(link().toUtf8() + '\n');
    second.closeWriteChannel();
    ASSERT_TRUE(test::waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0);   // handed over
    expectPairedWithoutShowingTheSecret();
}

TEST_F(LinkHandOver, ALinkGivenAsAnArgumentIsBlankedInTheCommandLine)
{
    // The link shows for the moment between the program's start and its first statement.
    QProcess &first = kelvor({link()});
    ASSERT_TRUE(first.waitForStarted());
    expectPairedWithoutShowingTheSecret(false);
}

TEST_F(LinkHandOver, WhatIsNoLinkIsRefusedWithAReason)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QByteArray input;
    };
    const Case cases[] = {
        {"not a kelvor link", {u"--open-url"_qs, u"-"_qs}, "https://example.invalid/\n"},
        {"nothing", {u"--open-url"_qs, u"-"_qs}, ""},
        {"a line longer than any link", {u"--open-url"_qs, u"-"_qs}, "kelvor://pair?n=" + QByteArray(70000, 'a') + "\n"},
        {"a link as the option's value", {u"--open-url"_qs, u"kelvor://pair?id=a"_qs}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        p.setProcessEnvironment(session->environment());
        p.start(QStringLiteral(KELVOR_APP), c.arguments);
        ASSERT_TRUE(p.waitForStarted());
        p.write(c.input);
        p.closeWriteChannel();
        ASSERT_TRUE(test::waitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().startsWith("kelvor: "));
    }
    EXPECT_TRUE(loadPairedComputers().empty());
}

} // namespace

namespace {

TEST_F(LinkHandOver, ADesktopActionRunsItsIntentBesideTheRunningKelvor)
{
    QProcess &running = kelvor();
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return session->owned(u"com.zentu.kelvor"_qs); }));
    ASSERT_TRUE(open(link()));
    expectPairedWithoutShowingTheSecret();

    // The desktop's "Blochează" on the selected computer: a one-shot connection of its own says
    // hello as "Widget" and locks, while the app keeps its links.
    ASSERT_TRUE(session->gdbus({u"--dest"_qs, u"com.zentu.kelvor"_qs, u"--object-path"_qs, u"/com/zentu/kelvor"_qs,
                                u"--method"_qs, u"org.freedesktop.Application.ActivateAction"_qs,
                                u"LockDeviceIntent"_qs, u"[]"_qs, u"{}"_qs}));
    ASSERT_TRUE(test::waitFor([&] {
        return allLogLines().contains(u"[siri] DeviceIntents: blochează → Birou: trimis"_qs);
    }, 20000)) << allLogLines().toStdString();
    std::optional<int> widget, lock;
    for (const auto &received : host->received()) {
        if (const auto *hello = std::get_if<Msg::Hello>(&received.message); hello && hello->name == u"Widget"_qs)
            widget = received.connection;
        if (received.json == R"({"shortcut":{"_0":"q","_1":5}})")
            lock = received.connection;
    }
    ASSERT_TRUE(widget && lock);
    EXPECT_EQ(*widget, *lock);
    EXPECT_EQ(running.state(), QProcess::Running);
}

} // namespace

// Failures of the daemon under the browser. They need a daemon that may go away, so each test runs
// a private dbus-daemon and avahi-daemon in network, mount and host-name namespaces of its own (the
// shared daemon of the test environment never sees them), and the browser in a child process
// (kelvor_browse), because a process fixes its system bus address when it first uses the bus.
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads a child's standard output line by line.
class Lines {
public:
    explicit Lines(QProcess &process) : m_process(process) {}
    // Waits for the next line, or none.
    std::optional<QByteArray> next(int limitMs = 15000)
    {
        test::waitFor(
            [&] {
                m_buffer += m_process.readAllStandardOutput();
                return m_buffer.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            limitMs);
        m_buffer += m_process.readAllStandardOutput();
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return line;
    }
    // The lines the program printed before it answered a "ping": for checks that nothing more came.
    QByteArray restBeforePong()
    {
        m_process.write("ping\n");
        QByteArray rest;
        while (const auto line = next()) {
            if (*line == R"({"pong":true})")
                return rest;
            rest += *line + '\n';
        }
        return rest + "(no pong)";
    }

private:
    QProcess &m_process;
    QByteArray m_buffer;
};

// A dbus-daemon and an avahi-daemon of our own in nested namespaces; lines on the script's standard
// input stop and start them.
class PrivateDaemon {
public:
    PrivateDaemon() : m_lines(m_script)
    {
        const QString dir = m_dir.path();
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                       | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QString script = uR"sh(set -u
D="$1"
cat > "$D/bus.conf" <<XML
<busconfig><type>system</type><listen>unix:path=$D/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy></busconfig>
XML
printf '[server]\nhost-name=kelvor-private\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n[reflector]\nenable-reflector=no\n' > "$D/avahi.conf"
hostname kelvor-private
ip link set lo up; ip link set lo multicast on
mkdir -p /run/avahi-daemon; mount -t tmpfs tmpfs /run/avahi-daemon
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$D/bus"
BUS=""; AVAHI=""
stop_all() { [ -n "$AVAHI" ] && kill "$AVAHI" 2>/dev/null; [ -n "$BUS" ] && kill "$BUS" 2>/dev/null; wait; }
trap stop_all EXIT
trap 'exit 1' TERM INT
start_bus() {
  dbus-daemon --config-file="$D/bus.conf" --nofork --nopidfile 2>/dev/null & BUS=$!
  for _ in $(seq 250); do [ -S "$D/bus" ] && return; sleep 0.02; done
}
start_avahi() {
  avahi-daemon -f "$D/avahi.conf" --no-drop-root --no-chroot --no-rlimits >>"$D/avahi.log" 2>&1 & AVAHI=$!
  for _ in $(seq 200); do
    [ "$(dbus-send --system --print-reply=literal --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState 2>/dev/null | awk '{print $2}')" = 2 ] && { echo ready; return; }
    kill -0 "$AVAHI" 2>/dev/null || break
    sleep 0.05
  done
  echo not-ready; cat "$D/avahi.log" >&2
}
start_bus; start_avahi
while read -r command; do
  case "$command" in
    stop-avahi) kill "$AVAHI"; wait "$AVAHI"; AVAHI=""; echo stopped ;;
    start-avahi) start_avahi ;;
    stop-bus) kill "$AVAHI" "$BUS"; wait; AVAHI=""; BUS=""; echo stopped ;;
    *) break ;;
  esac
done
)sh"_qs;
        m_script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_script.start(u"unshare"_qs, {u"--net"_qs, u"--mount"_qs, u"--uts"_qs, u"--"_qs, u"bash"_qs, u"-c"_qs, script,
                                       u"private-daemon"_qs, dir});
    }
    ~PrivateDaemon()
    {
        m_script.closeWriteChannel(); // the script stops its daemons and ends
        if (!m_script.waitForFinished(5000)) {
            m_script.terminate();
            m_script.waitForFinished(2000);
        }
    }
    bool command(const char *line, const char *answer)
    {
        if (line)
            m_script.write(QByteArray(line) + '\n');
        const auto got = m_lines.next();
        return got && *got == answer;
    }
    QString busAddress() const { return u"unix:path="_qs + m_dir.path() + u"/bus"_qs; }

private:
    QTemporaryDir m_dir;
    QProcess m_script;
    Lines m_lines;
};

// kelvor_browse on the given bus.
struct Browser {
    QProcess process;
    Lines lines{process};
    explicit Browser(const QString &busAddress, const QString &type = u"_kelvor._tcp"_qs)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_qs, busAddress);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QString::fromUtf8(KELVOR_BROWSE_TOOL), {type});
    }
    ~Browser()
    {
        process.write("quit\n");
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    QJsonObject next()
    {
        const auto line = lines.next();
        return line ? QJsonDocument::fromJson(*line).object() : QJsonObject{};
    }
};

TEST(ServiceBrowserFailure, NoDaemonToTalkToIsReportedAsAFailure)
{
    QTemporaryDir dir;
    Browser browser(u"unix:path="_qs + dir.path() + u"/no-bus-here"_qs);
    const QJsonObject line = browser.next();
    EXPECT_TRUE(line.contains(u"failure"_qs)) << QJsonDocument(line).toJson().toStdString();
    EXPECT_EQ(browser.lines.restBeforePong(), QByteArray()) << "one failure, and no result set";
}

TEST(ServiceBrowserFailure, TheDaemonGoingAwayIsReportedAndStartFindsItAgain)
{
    KELVOR_REQUIRE_TEST_ENV();
    struct Case { const char *name; const char *stop; bool busStays; };
    const Case cases[] = {{"avahi-daemon exits", "stop-avahi", true}, {"the system bus goes away", "stop-bus", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateDaemon daemon;
        ASSERT_TRUE(daemon.command(nullptr, "ready"));

        QProcess publisher; // avahi's own publisher, on the private daemon
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_qs, daemon.busAddress());
        publisher.setProcessEnvironment(env);
        publisher.start(u"avahi-publish-service"_qs, {u"Private Host"_qs, u"_kelvor._tcp"_qs, u"47800"_qs, u"id=p1"_qs});

        Browser browser(daemon.busAddress());
        QJsonObject line;
        ASSERT_TRUE(test::waitFor([&] {
            line = browser.next();
            return line.value(u"results"_qs).toArray().size() == 1 || line.isEmpty();
        }));
        EXPECT_EQ(line[u"results"_qs][0][u"name"_qs].toString(), u"Private Host"_qs);

        ASSERT_TRUE(daemon.command(c.stop, "stopped"));
        line = browser.next();
        EXPECT_TRUE(line.contains(u"failure"_qs)) << QJsonDocument(line).toJson().toStdString();
        // What was seen before the failure stays with the owner: no empty set follows.
        EXPECT_EQ(browser.lines.restBeforePong(), QByteArray());

        publisher.kill();
        publisher.waitForFinished(2000);
        if (!c.busStays)
            continue;
        ASSERT_TRUE(daemon.command("start-avahi", "ready"));
        browser.process.write("start\n");
        line = browser.next();
        EXPECT_TRUE(line.contains(u"results"_qs)) << QJsonDocument(line).toJson().toStdString();
        EXPECT_EQ(line[u"results"_qs].toArray().size(), 0);
    }
}

} // namespace

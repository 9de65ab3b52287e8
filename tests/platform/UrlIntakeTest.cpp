// Links handed from a second process to the running one over the user's local socket.

#include "TestSupport.h"
#include "platform/UrlIntake.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString pairLink = u"kelvor://pair?id=abc&n=Mac%20de%20test&s=0123456789abcdef0123456789abcdef&p=mac"_qs;

// Runs the sender like a second kelvor, keeping the event loop of this (first) process turning.
int runSender(const QStringList &arguments)
{
    QProcess sender;
    sender.start(QStringLiteral(KELVOR_LINK_SENDER), arguments);
    if (!sender.waitForStarted())
        return -1;
    if (!test::waitFor([&] { return sender.state() == QProcess::NotRunning; }, 20000))
        return -2;
    return sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -3;
}

// Binds a socket at the path and closes it without removing the file, the way a killed process does.
bool leaveStaleSocket(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

} // namespace

TEST(UrlIntake, SecondProcessHandsItsLinkToTheRunningOne)
{
    test::TempHome home;
    UrlIntake intake;
    std::vector<QUrl> opened;
    intake.onOpenURL = [&](const QUrl &url) { opened.push_back(url); return true; };
    ASSERT_TRUE(intake.listen());

    EXPECT_EQ(runSender({u"--some-option"_qs, pairLink}), 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(pairLink));
    EXPECT_EQ(opened.front().toEncoded(), pairLink.toUtf8());   // the secret and the rest arrive untouched

    // The socket is the user's alone, in a folder only the user can enter.
    const auto perms = QFile::permissions(UrlIntake::socketPath());
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    const auto folder = QFile::permissions(home.path() + u"/run"_qs);
    EXPECT_FALSE(folder & (QFile::ExeGroup | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther));
}

TEST(UrlIntake, TheSenderLearnsWhenWhatItHandedCouldNotBeKept)
{
    test::TempHome home;
    UrlIntake intake;
    int opened = 0;
    intake.onOpenURL = [&](const QUrl &) {
        ++opened;
        return false;
    };
    ASSERT_TRUE(intake.listen());
    EXPECT_EQ(runSender({pairLink}), 3);
    EXPECT_EQ(opened, 1);   // opened once: the sender does not open it itself
}

TEST(UrlIntake, WithoutARunningInstanceTheSenderKeepsItsLink)
{
    test::TempHome home;
    EXPECT_EQ(runSender({pairLink}), 1);
    EXPECT_EQ(runSender({u"https://example.invalid/"_qs}), 2);   // not a kelvor link: nothing to hand over
}

TEST(UrlIntake, OneInstanceListensAndAStaleSocketIsReplaced)
{
    test::TempHome home;
    {
        UrlIntake first;
        ASSERT_TRUE(first.listen());
        UrlIntake second;
        EXPECT_FALSE(second.listen());   // the first one takes the links
    }
    // A socket file left behind with nobody behind it, as after a crash.
    ASSERT_TRUE(leaveStaleSocket(UrlIntake::socketPath()));
    ASSERT_TRUE(QFile::exists(UrlIntake::socketPath()));
    UrlIntake next;
    std::vector<QUrl> opened;
    next.onOpenURL = [&](const QUrl &url) { opened.push_back(url); return true; };
    ASSERT_TRUE(next.listen());
    EXPECT_EQ(runSender({pairLink}), 0);
    EXPECT_EQ(opened.size(), 1u);
}

TEST(UrlIntake, RefusesWhatIsNotAKelvorLink)
{
    test::TempHome home;
    UrlIntake intake;
    std::vector<QUrl> opened;
    intake.onOpenURL = [&](const QUrl &url) { opened.push_back(url); return true; };
    ASSERT_TRUE(intake.listen());

    struct Case { const char *name; QByteArray bytes; };
    const Case cases[] = {
        {"another scheme", "https://example.invalid/\n"},
        {"not a URL", "kelvor://pair?id=%zz\n"},
        {"a line without end beyond the limit", QByteArray(UrlIntake::maxUrlBytes + 10, 'k')},
        {"a link whose line runs beyond the limit", "kelvor://pair?id=" + QByteArray(UrlIntake::maxUrlBytes, 'a') + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket socket;
        socket.connectToServer(UrlIntake::socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(c.bytes);
        socket.flush();
        EXPECT_TRUE(test::waitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_TRUE(socket.readAll().isEmpty());
    }
    EXPECT_TRUE(opened.empty());
}

TEST(UrlIntake, FindsTheLinkAmongTheArguments)
{
    struct Case { const char *name; QStringList arguments; std::optional<QUrl> expected; };
    const Case cases[] = {
        {"none", {u"kelvor"_qs}, std::nullopt},
        {"the program's own name is not a link", {u"kelvor:x"_qs}, std::nullopt},
        {"after options", {u"kelvor"_qs, u"-v"_qs, pairLink}, QUrl(pairLink)},
        {"scheme in any letter case", {u"kelvor"_qs, u"KELVOR://tvcursor?x=1"_qs}, QUrl(u"KELVOR://tvcursor?x=1"_qs)},
        {"other schemes are not ours", {u"kelvor"_qs, u"file:///tmp/a"_qs}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlIntake::linkInArguments(c.arguments), c.expected);
    }
}

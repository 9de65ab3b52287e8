#pragma once

// What the connection object's tests share: hosts on addresses of their own at the fixed control
// port, a paired computer with its secret in the real keyring, a manual clock with a manual main
// queue, and the object's log.

#include "Kelvor/client/RemoteClient.h"
#include "peers/FaultProxy.h"
#include "peers/TestDesktopHost.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include "RemoteClientProbe.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace clienttest {

// A host at the control port on a fresh 127.x.y.z address, or on a fresh 100.64.x.y address (which
// the test environment makes local, so the link counts as Tailscale).
std::unique_ptr<TestDesktopHost> hostOnLoopback(TestDesktopHost::Options options);
std::unique_ptr<TestDesktopHost> hostOnTailscale(TestDesktopHost::Options options);
// A loopback address nobody listens on.
QString silentLoopbackAddress();
// The test desktop host program at the control port of that address, with the pairing secret in its
// environment and its own output thrown away; false (with its errors) when it does not listen.
bool startHostProgram(QProcess &host, const QString &program, const QString &address, const QString &secret,
                      const QStringList &arguments, QByteArray *errors);
// A fault proxy in front of the host, at the control and motion ports of a fresh 127.x.y.z address.
std::unique_ptr<FaultProxy> proxyInFrontOf(const TestDesktopHost &host);

// Runs the event loop until the client has that many ready, verified links, each with a round
// trip, and the one under the key carries input.
bool waitForLinks(const RemoteClient &client, size_t count, const QString &activeKey);

// The lines the connection object (or the file of another tag) logged so far, without time and tag.
QStringList clientLog(const QString &tag = u"RemoteClient"_qs);
QStringList clientLogStartingWith(const QString &prefix, const QString &tag = u"RemoteClient"_qs);
// Every line of every log file, whatever its tag.
QString wholeLog();

// Everything of one kind a host received on its stream or its motion port.
template <typename T>
std::vector<T> streamed(const TestDesktopHost &host)
{
    std::vector<T> out;
    for (const auto &received : host.received())
        if (const auto *message = std::get_if<T>(&received.message))
            out.push_back(*message);
    return out;
}
template <typename T>
std::vector<T> datagrams(const TestDesktopHost &host)
{
    std::vector<T> out;
    for (const auto &datagram : host.datagrams())
        if (const auto *message = std::get_if<T>(&datagram.message))
            out.push_back(*message);
    return out;
}

// Witnesses that what a link sent has reached its host: a marker (a text the tests never send
// otherwise) behind everything sent so far, on the link's stream or sealed on its motion channel.
// Once the host has it, all before it has arrived: in order on the stream, and in order on
// loopback for datagrams.
bool markStream(Link &link, const TestDesktopHost &host);
bool markMotion(Link &link, const TestDesktopHost &host);

// A paired computer, selected, with its secret stored; removed again at the end.
class PairedComputerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores the computer (id and secret are the fixture's) and selects it.
    void pair(const QString &name, const QStringList &tailscale, const QStringList &lan);
    TestDesktopHost::Options hostOptions() const;

    test::TempHome home;
    // Time moves only when the test sets the clock; delayed work runs at queue->runDue(), and the
    // client's tick and keep-alive only when the test calls them. A test of the real timers resets
    // the queue before it makes its client.
    MediaClock::Manual clock{1000};
    std::optional<MainQueue::Manual> queue{std::in_place};
    QString id;
    QString secret;
};

} // namespace clienttest

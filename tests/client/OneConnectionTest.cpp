// Connections to a desktop host's port that accepts and resets at once, in this process, so the reset
// lands before the socket that made the connection looks at it (as when the main thread is a few
// milliseconds late): a link, the screen client and the one-shot sender's race each make one
// connection for their attempt and end it as a connection that closed. Their time-outs run on the
// manual clock, so only the reset can end an attempt. The kelvor-send program makes its one
// connection too, however late it looks. And a host name whose first address refuses: the link
// reaches the host at its second address.

#include "ClientTestSupport.h"
#include "Kelvor/client/QuickSender.h"
#include "Kelvor/client/QuickSenderRace.h"
#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/client/ScreenWire.h"
#include "Kelvor/core/Links.h"
#include "peers/FreshLoopback.h"
#include "peers/ResettingPort.h"

#include <QHostInfo>
#include <QUuid>

namespace {

using namespace clienttest;

// A resetting port at a fresh loopback address; none when every address tried had the port taken.
std::unique_ptr<peers::ResettingPort> resettingAt(quint16 port)
{
    for (int attempt = 0; attempt < 20; ++attempt)
        if (auto peer = std::make_unique<peers::ResettingPort>(peers::freshLoopbackAddress(), port);
            peer->isListening())
            return peer;
    return nullptr;
}

using OneConnection = PairedComputerTest;

TEST_F(OneConnection, ALinkIsOneConnectionAndFailsAsAConnectionThatClosed)
{
    const auto peer = resettingAt(controlPort);
    ASSERT_TRUE(peer);
    int readies = 0, closes = 0;
    auto link = Link::dial(u"lan:resetting"_qs, LinkKind::local, {peer->address().toString(), controlPort}, secret);
    link->onReady = [&](Link &) { ++readies; };
    link->onClose = [&](Link &) { ++closes; };
    ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
    test::drain();
    EXPECT_EQ(peer->connections(), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(readies, 0);
    EXPECT_TRUE(clientLog(u"Links"_qs).contains(u"lan:resetting failed(Connection reset by peer)"_qs))
        << clientLog(u"Links"_qs).join(u'\n').toStdString();
}

TEST_F(OneConnection, TheScreenClientIsOneConnectionAndFails)
{
    const auto peer = resettingAt(ScreenWire::port);
    ASSERT_TRUE(peer);
    ScreenClient client;
    std::vector<ScreenClient::State> states;
    client.onState = [&](const ScreenClient::State &state) { states.push_back(state); };
    client.start(peer->address().toString(), secret, 2556, 1179);
    ASSERT_TRUE(test::waitFor([&] { return std::holds_alternative<ScreenClient::Failed>(states.back()); }));
    test::drain();
    EXPECT_EQ(peer->connections(), 1);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(std::get<ScreenClient::Failed>(states.back()).text, ScreenClient::unreachableText);
    EXPECT_TRUE(clientLog(u"ScreenClient"_qs).contains(u"ecran: conexiune eșuată: Connection reset by peer"_qs));
}

TEST_F(OneConnection, TheOneShotSendersDialIsOneConnectionAndUnreachable)
{
    const auto peer = resettingAt(controlPort);
    ASSERT_TRUE(peer);
    // The endpoint twice: each connection of the race makes its one connection.
    const LinkEndpoint endpoint{peer->address().toString(), controlPort};
    const auto race = std::make_shared<QuickSenderRace>(
        std::vector<QuickSender::Endpoint>{endpoint, endpoint}, secret, QuickSender::payload({Msg::Ping{1}}),
        [](double seconds, std::function<void()> work) { MainQueue::after(seconds, std::move(work)); });
    std::vector<QString> outcomes;
    race->start(60, [&](const QuickSender::Outcome &outcome) {
        outcomes.push_back(outcome ? QuickSender::textForm(*outcome) : u"sent"_qs);
    });
    ASSERT_TRUE(test::waitFor([&] { return !outcomes.empty(); }));
    test::drain();
    EXPECT_EQ(outcomes, std::vector<QString>{u"unreachable"_qs});
    EXPECT_EQ(peer->connections(), 2);
    EXPECT_EQ(race->failedCount(), 2);
}

// The program as the widget runs it: one connection, whether it looks before or after the reset.
TEST_F(OneConnection, KelvorSendIsOneConnectionAndUnreachable)
{
    const auto peer = resettingAt(controlPort);
    ASSERT_TRUE(peer);
    // A name of its own: no other test's host answers for its service.
    pair(u"Birou "_qs + QUuid::createUuid().toString(QUuid::Id128).left(10), {}, {peer->address().toString()});
    const auto run = test::runProgram(QStringLiteral(KELVOR_SEND_TOOL),
                                      {u"--timeout"_qs, u"10"_qs, uR"({"key":{"_0":"volumeUp","_1":0}})"_qs});
    EXPECT_EQ(run.lines, QStringList{u"unreachable"_qs}) << run.errors.toStdString();
    EXPECT_EQ(peer->connections(), 1);
}

TEST_F(OneConnection, AHostNameWhoseFirstAddressRefusesReachesTheSecond)
{
    KELVOR_REQUIRE_TEST_ENV();   // the name lives in the test environment's hosts file
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    const QList<QHostAddress> addresses{QHostAddress(silentLoopbackAddress()), host->address()};
    const QString name = test::hostNameFor(addresses);
    ASSERT_FALSE(name.isEmpty());
    ASSERT_EQ(QHostInfo::fromName(name).addresses(), addresses);

    auto link = Link::dial(u"lan:"_qs + name, LinkKind::local, {name, host->port()}, secret);
    int closes = 0;
    link->onClose = [&](Link &) { ++closes; };
    ASSERT_TRUE(test::waitFor([&] { return link->isReady() || closes > 0; }));
    EXPECT_TRUE(link->isReady());
    link->close();
}

} // namespace

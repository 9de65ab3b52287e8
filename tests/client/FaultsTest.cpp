// The connection object over a network that misbehaves: the local host sits behind a fault proxy
// that drops datagrams, cuts the stream in the middle of what the host sent, stalls or refuses;
// the same computer is also reachable over Tailscale, directly. The media clock is manual.
#include "ClientTestSupport.h"

#include <algorithm>

namespace {

using namespace clienttest;

bool hasLink(const RemoteClient &client, const QString &id)
{
    return std::any_of(RemoteClientProbe::links(client).begin(), RemoteClientProbe::links(client).end(),
                       [&](const auto &link) { return link->id() == id; });
}

class ClientThroughFaults : public PairedComputerTest {
protected:
    void SetUp() override
    {
        PairedComputerTest::SetUp();
        if (IsSkipped())
            return;
        host = hostOnLoopback(hostOptions());
        tail = hostOnTailscale(hostOptions());
        ASSERT_TRUE(host && tail) << "no free address for a host";
        proxy = proxyInFrontOf(*host);
        ASSERT_TRUE(proxy) << "no free address for the proxy";
        host->setAnswersListApps(false);
        tail->setAnswersListApps(false);
        lanKey = u"lan:"_qs + proxy->address().toString();
        tailKey = u"tailscale:"_qs + tail->address().toString();
        pair(u"Birou"_qs, {tail->address().toString()}, {proxy->address().toString()});
        client = std::make_unique<RemoteClient>();
    }

    void connectBoth()
    {
        client->start();
        ASSERT_TRUE(waitForLinks(*client, 2, lanKey)) << clientLog().join(u'\n').toStdString();
    }

    // One tick at that time; waits for the pongs of the links that can answer.
    void tickAt(double time, std::initializer_list<const char *> answering = {})
    {
        clock.set(time);
        client->tick();
        for (const char *kind : answering) {
            const QString key = QString::fromLatin1(kind) == u"lan"_qs ? lanKey : tailKey;
            ASSERT_TRUE(test::waitFor([&] {
                for (const auto &link : RemoteClientProbe::links(*client))
                    if (link->id() == key)
                        return link->lastPong == time;
                return false;
            })) << kind << " at " << time;
        }
    }

    std::unique_ptr<TestDesktopHost> host, tail;
    std::unique_ptr<FaultProxy> proxy;
    QString lanKey, tailKey;
    std::unique_ptr<RemoteClient> client;
};

TEST_F(ClientThroughFaults, WithAThirdOfTheMotionLostTheStreamWorksAndTheLinkStaysActive)
{
    proxy->setDatagramDropShare(0.3, 7);
    proxy->setDelay(3);
    ASSERT_NO_FATAL_FAILURE(connectBoth());

    QStringList texts;
    for (int i = 0; i < 300; ++i) {
        client->send(Msg::Move{1, 0, 10 + i * 0.008});
        if (i % 15 == 0) {
            texts << QString::number(i);
            client->send(Msg::Text{texts.last()});
        }
        if (i % 30 == 29) {
            ASSERT_NO_FATAL_FAILURE(tickAt(1001 + i / 30, {"lan", "tail"}));
            EXPECT_EQ(client->activeID(), lanKey) << "after move " << i;
        }
    }

    ASSERT_TRUE(test::waitFor([&] { return int(streamed<Msg::Text>(*host).size()) == texts.size(); }));
    QStringList got;
    for (const auto &text : streamed<Msg::Text>(*host))
        got << text.text;
    EXPECT_EQ(got, texts) << "every stream message, in order";

    ASSERT_TRUE(test::waitFor([&] { return int(host->datagrams().size()) == proxy->datagramsForwarded(); }));
    EXPECT_GT(proxy->datagramsDropped(), 50);
    EXPECT_GT(proxy->datagramsForwarded(), 150);
    EXPECT_EQ(host->rejectedDatagrams(), 0);
    // Each datagram that arrived carries the whole way so far, so the ones lost cost nothing but time.
    double last = 0;
    for (const auto &move : datagrams<Msg::MoveTo>(*host)) {
        EXPECT_GT(move.x, last);
        EXPECT_EQ(move.x, std::round(move.x));
        last = move.x;
    }
    EXPECT_LE(last, 300);
    EXPECT_TRUE(clientLogStartingWith(u"closed "_qs).isEmpty());
}

TEST_F(ClientThroughFaults, ALinkCutMidFrameGivesWayAndNothingSentAfterwardsIsLost)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());

    // Half of what the host sends next reaches the phone, then the connection is gone.
    proxy->cutNextChunk(FaultProxy::Direction::toApp);
    host->send(Msg::Pong{clock.value(), true});
    ASSERT_TRUE(test::waitFor([&] { return !hasLink(*client, lanKey); }));
    EXPECT_EQ(proxy->cuts(), 1);
    // The Tailscale link takes over at once, without waiting for a tick.
    EXPECT_EQ(client->activeID(), tailKey);
    EXPECT_TRUE(clientLog().contains(u"switch %1 -> %2 (Tailscale, rtt 0.0 ms)"_qs.arg(lanKey, tailKey)));

    QStringList texts;
    for (int i = 0; i < 50; ++i) {
        texts << u"after %1"_qs.arg(i);
        client->send(Msg::Text{texts.last()});
    }
    ASSERT_TRUE(test::waitFor([&] { return int(streamed<Msg::Text>(*tail).size()) == texts.size(); }));
    QStringList got;
    for (const auto &text : streamed<Msg::Text>(*tail))
        got << text.text;
    EXPECT_EQ(got, texts);
    EXPECT_TRUE(streamed<Msg::Text>(*host).empty());

    // The local link is dialled again once 4 s have passed since its dial, and takes over again.
    for (double t : {1001.0, 1002.0, 1003.0, 1003.9})
        ASSERT_NO_FATAL_FAILURE(tickAt(t, {"tail"}));
    EXPECT_FALSE(hasLink(*client, lanKey));
    ASSERT_NO_FATAL_FAILURE(tickAt(1004.1, {"tail"}));
    EXPECT_TRUE(waitForLinks(*client, 2, lanKey)) << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(proxy->connectionsAccepted(), 2);
}

TEST_F(ClientThroughFaults, AStalledHostIsDroppedAtTheTicksLimits)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    proxy->setStalled(true);

    ASSERT_NO_FATAL_FAILURE(tickAt(1001.5, {"tail"}));
    // Its last pong 2.6 s old, the stalled link is no candidate any more.
    ASSERT_NO_FATAL_FAILURE(tickAt(1002.6, {"tail"}));
    EXPECT_EQ(client->activeID(), tailKey);
    // 3.5 s without a pong: still open; 3.6 s: closed.
    ASSERT_NO_FATAL_FAILURE(tickAt(1003.5));
    EXPECT_TRUE(hasLink(*client, lanKey));
    ASSERT_NO_FATAL_FAILURE(tickAt(1003.6));
    EXPECT_FALSE(hasLink(*client, lanKey));
    EXPECT_TRUE(clientLog().contains(u"closed "_qs + lanKey));

    client->send(Msg::Text{u"still here"_qs});
    ASSERT_TRUE(test::waitFor([&] { return !streamed<Msg::Text>(*tail).empty(); }));
    EXPECT_EQ(streamed<Msg::Text>(*tail).front().text, u"still here"_qs);
    EXPECT_EQ(host->openConnections(), 1) << "the host never learnt: the stall kept its end open";
}

TEST_F(ClientThroughFaults, ARefusingHostIsDialledEveryFourSecondsUntilItAccepts)
{
    proxy->setRefusing(true);
    client->start();
    ASSERT_TRUE(waitForLinks(*client, 1, tailKey));
    ASSERT_TRUE(test::waitFor([&] { return !hasLink(*client, lanKey); }));
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs + lanKey).size(), 1);

    for (double t : {1001.0, 1002.0, 1003.0, 1003.9})
        ASSERT_NO_FATAL_FAILURE(tickAt(t, {"tail"}));
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs + lanKey).size(), 1);
    ASSERT_NO_FATAL_FAILURE(tickAt(1004.1, {"tail"}));
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs + lanKey).size(), 2);
    ASSERT_TRUE(test::waitFor([&] { return !hasLink(*client, lanKey); }));

    proxy->setRefusing(false);
    for (double t : {1005.0, 1006.0, 1007.0, 1008.0, 1008.2})
        ASSERT_NO_FATAL_FAILURE(tickAt(t, {"tail"}));
    EXPECT_TRUE(waitForLinks(*client, 2, lanKey)) << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(proxy->connectionsAccepted(), 1);
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs + lanKey).size(), 3);
}

} // namespace

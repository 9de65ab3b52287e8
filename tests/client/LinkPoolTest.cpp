// The link pool on its own, against a test desktop host on loopback: which link may carry input,
// the running sums of the moves, replacing a link under its id, and the second's statistics. The
// test stands in for the pool's owner (it verifies the host's introduction itself); the media clock
// and the main queue are manual.
#include "ClientTestSupport.h"

#include "Kelvor/client/LinkPool.h"

namespace {

using namespace clienttest;

class Pool : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        TestDesktopHost::Options options;
        options.secret = secret;
        options.id = computer.id;
        options.name = computer.name;
        host = hostOnLoopback(options);
        ASSERT_TRUE(host) << "no free address for the host";
        host->setAnswersListApps(false);
        key = u"lan:"_qs + host->address().toString();
        computer.lan = {host->address().toString()};

        // As the owner does: a host that introduced itself as the selected computer is verified.
        pool->onHello = [this](Link &link, const Msg::Hello &hello) {
            hellos << hello.name;
            if (verifies) {
                link.verified = true;
                pool->chooseActive();
            }
        };
        pool->onActiveChanged = [this] { actives.push_back(pool->activeID()); };
    }

    void dial() { pool->dialMissing(computer, {computer}, secret, QString(), std::nullopt); }

    // Dials the host and waits until its link is active and has its round trip.
    bool connected()
    {
        dial();
        return test::waitFor([&] {
            const Link *link = pool->active();
            return link && link->id() == key && link->rtt.has_value();
        });
    }

    test::TempHome home;
    MediaClock::Manual clock{1000};
    MainQueue::Manual queue;
    const QString secret = u"a pairing secret long enough for the pool's links"_qs;
    Computer computer{u"pool-host"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
    std::unique_ptr<TestDesktopHost> host;
    QString key;
    std::shared_ptr<LinkPool> pool = std::make_shared<LinkPool>(ClientContext{});
    bool verifies = true;
    QStringList hellos;
    std::vector<std::optional<QString>> actives;
};

TEST_F(Pool, ALinkCarriesInputOnlyOnceItsOwnerVerifiedIt)
{
    verifies = false;
    dial();
    dial();   // an open link under the key is not dialled again
    ASSERT_EQ(pool->links().size(), 1u);
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs), QStringList{u"opening "_qs + key});
    Link &link = *pool->links().front();
    ASSERT_TRUE(test::waitFor([&] { return !hellos.isEmpty() && link.rtt.has_value(); }));

    // Ready and answering, but nobody said it reached the selected computer.
    EXPECT_EQ(pool->activeID(), std::nullopt);
    EXPECT_TRUE(pool->rows().empty());
    pool->send(Msg::Click{});
    ASSERT_TRUE(markStream(link, *host));
    EXPECT_TRUE(streamed<Msg::Click>(*host).empty()) << "input without an active link is dropped";

    link.verified = true;
    pool->chooseActive();
    EXPECT_EQ(pool->activeID(), key);
    EXPECT_EQ(actives, (std::vector<std::optional<QString>>{key}));
    EXPECT_EQ(pool->rows(), (std::vector<LinkInfo>{{key, LinkKind::local, 0, true}}));
    pool->send(Msg::Click{MouseButton::right});
    ASSERT_TRUE(test::waitFor([&] { return !streamed<Msg::Click>(*host).empty(); }));
    EXPECT_EQ(streamed<Msg::Click>(*host).front().button, MouseButton::right);
    const QString switchLine = u"switch none -> %1 (Rețea locală, rtt 0.0 ms)"_qs.arg(key);
    EXPECT_TRUE(clientLog().contains(switchLine));
    ASSERT_FALSE(streamed<Msg::Log>(*host).empty());
    EXPECT_EQ(streamed<Msg::Log>(*host).front().line, switchLine) << "the host's log records the switch too";
}

TEST_F(Pool, MovesAreRunningSumsThatStartAgainOnceAllLinksClosed)
{
    ASSERT_TRUE(connected());
    pool->send(Msg::Move{1, 0, 1.0});
    pool->send(Msg::Move{2, -1, 1.5});
    ASSERT_TRUE(test::waitFor([&] { return datagrams<Msg::MoveTo>(*host).size() == 2; }));

    pool->closeAll();
    EXPECT_TRUE(pool->links().empty());
    EXPECT_EQ(pool->activeID(), std::nullopt);
    // Every dial time is forgotten: the key is dialled again at once, on the same clock.
    ASSERT_TRUE(connected());
    pool->send(Msg::Move{1, 1, 2.0});
    ASSERT_TRUE(test::waitFor([&] { return datagrams<Msg::MoveTo>(*host).size() == 3; }));

    std::vector<std::tuple<double, double, double>> sums;
    for (const auto &move : datagrams<Msg::MoveTo>(*host))
        sums.emplace_back(move.x, move.y, move.t);
    EXPECT_EQ(sums, (std::vector<std::tuple<double, double, double>>{{1, 0, 1.0}, {3, -1, 1.5}, {1, 1, 2.0}}));
}

TEST_F(Pool, ALinkAttachedUnderAnOpenIDReplacesIt)
{
    ASSERT_TRUE(connected());
    const std::shared_ptr<Link> first = pool->links().front();
    const auto second = Link::dial(key, LinkKind::local, host->endpoint(), secret);
    pool->attach(second);

    EXPECT_TRUE(first->closed());
    ASSERT_EQ(pool->links().size(), 1u);
    EXPECT_EQ(pool->links().front(), second);
    EXPECT_EQ(pool->activeID(), std::nullopt) << "the newcomer carries nothing before it is verified";
    EXPECT_EQ(clientLogStartingWith(u"closed "_qs), QStringList{u"closed "_qs + key});
    ASSERT_TRUE(test::waitFor([&] { return pool->activeID() == key && pool->active() == second.get(); }));
}

// The touch counters restart with every summary, also with one that says nothing.
TEST_F(Pool, TheSecondsStatisticsCountTouchesMovesAndEveryReadyLink)
{
    ASSERT_TRUE(connected());
    pool->countTouchEvent(4);
    pool->countTouchEvent(4);
    pool->send(Msg::Move{1, 0, 10.000});
    EXPECT_EQ(pool->statsLine(), std::nullopt) << "one move makes no gap";

    pool->countTouchEvent(2);
    pool->send(Msg::Move{1, 0, 10.016});
    pool->send(Msg::Move{1, 0, 10.032});
    EXPECT_EQ(pool->statsLine(),
              u"moves=2 sampleGap p50=16.0 p95=16.0 max=16.0 ms, touchEvents=1 samples/event=2.00 "
              u"links: Rețea locală=0.0ms*"_qs);
    EXPECT_EQ(pool->statsLine(), std::nullopt) << "a still pointer says nothing";
}

} // namespace

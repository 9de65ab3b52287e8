// The computer browser on its own: what a delivered set of announcements says (where each paired
// computer is, who nearby is not paired), and the replacement of a failed browser on a manual
// clock and queue against the test environment's avahi-daemon.
#include "ClientTestSupport.h"

#include "Kelvor/client/ComputerBrowser.h"

namespace {

using namespace clienttest;

ServiceBrowser::Result announcement(const QString &name, QList<QByteArray> txt, const QString &address, quint16 port)
{
    ServiceBrowser::Result result;
    result.name = name;
    result.type = computerServiceType;
    result.domain = u"local"_qs;
    result.interfaceName = u"lo"_qs;
    result.hostName = u"birou.local"_qs;
    if (!address.isEmpty())
        result.addresses = {QHostAddress(address)};
    result.port = port;
    result.txt = std::move(txt);
    return result;
}

TEST(ComputerBrowser, TellsWhereEachPairedComputerIsAndWhoNearbyIsNotPaired)
{
    test::TempHome home;
    ComputerBrowser browser{ClientContext{}};
    const Computer mac{u"c-1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
    const Computer absent{u"c-2"_qs, u"Acasă"_qs, HostPlatform::windows, {}, {}};
    const std::vector<Computer> paired{mac, absent};
    const QList<ServiceBrowser::Result> results{
        announcement(u"Birou (wlan)"_qs, {"id=c-1"}, u"127.0.0.5"_qs, 47800),
        announcement(u"Birou"_qs, {"id=c-1", "platform=mac"}, QString(), 47801),
        announcement(u"Zeta"_qs, {"id=u-1", "platform=windows"}, u"127.0.0.6"_qs, 47800),
        announcement(u"alfa"_qs, {"id=u-2"}, u"127.0.0.7"_qs, 47800),
        announcement(u"Beta"_qs, {"id=u-3", "platform=linux"}, u"127.0.0.8"_qs, 47800),
        announcement(u"Gol"_qs, {"id="}, u"127.0.0.9"_qs, 47800),
        announcement(u"Fără"_qs, {"id"}, u"127.0.0.9"_qs, 47800),
    };
    browser.update(results, paired);

    // A later announcement of the same computer wins; without an address its host name is dialled.
    ASSERT_EQ(browser.endpoints().size(), 1u);
    EXPECT_EQ(browser.endpoint(mac.id)->host, u"birou.local"_qs);
    EXPECT_EQ(browser.endpoint(mac.id)->port, 47801);
    EXPECT_EQ(browser.endpoint(absent.id), std::nullopt);
    EXPECT_EQ(browser.nearby(), QSet<QString>{mac.id});
    // By name without regard to case; a platform that is none of ours, or none, counts as a Mac;
    // an empty id, or none, names nobody.
    EXPECT_EQ(browser.unpaired(paired), (std::vector<NearbyComputer>{{u"u-2"_qs, u"alfa"_qs, HostPlatform::mac},
                                                                     {u"u-3"_qs, u"Beta"_qs, HostPlatform::mac},
                                                                     {u"u-1"_qs, u"Zeta"_qs, HostPlatform::windows}}));
    // Pairing one of them takes it off the list at once, before the next set arrives.
    EXPECT_EQ(browser.unpaired({mac, Computer{u"u-2"_qs, u"alfa"_qs, HostPlatform::mac, {}, {}}}).size(), 2u);

    browser.update({}, paired);
    EXPECT_TRUE(browser.endpoints().empty());
    EXPECT_TRUE(browser.nearby().isEmpty());
    EXPECT_TRUE(browser.unpaired(paired).empty());
}

TEST(ComputerBrowser, AFailedBrowserIsReplacedTwoSecondsLaterWhileStillWanted)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    MediaClock::Manual clock{100};
    MainQueue::Manual queue;
    auto browser = std::make_shared<ComputerBrowser>(ClientContext{});

    // Never started: a failure reported meanwhile starts nothing.
    browser->restart();
    clock.set(102);
    queue.runDue();
    EXPECT_FALSE(browser->browser());

    browser->start();
    ASSERT_TRUE(browser->browser());
    browser->update({announcement(u"Birou"_qs, {"id=c-1"}, u"127.0.0.5"_qs, 47800)},
                    {Computer{u"c-1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}}});
    browser->restart();
    EXPECT_FALSE(browser->browser());
    EXPECT_EQ(browser->nearby(), QSet<QString>{u"c-1"_qs}) << "what was seen stays until the new one reports";
    clock.set(103.999);
    queue.runDue();
    EXPECT_FALSE(browser->browser());
    clock.set(104);
    queue.runDue();
    EXPECT_TRUE(browser->browser());

    // Stopped within the delay: nothing starts, and where computers were announced is forgotten.
    browser->restart();
    clock.set(105);
    browser->stop();
    EXPECT_TRUE(browser->nearby().isEmpty());
    clock.set(106);
    queue.runDue();
    EXPECT_FALSE(browser->browser());
    EXPECT_EQ(queue.pending(), 0);

    // A browser gone before its replacement falls due is left alone by it.
    browser->start();
    browser->restart();
    browser.reset();
    clock.set(108);
    queue.runDue();
}

} // namespace

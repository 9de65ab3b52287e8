// Discovery of computers against the real avahi-daemon of the test environment. Every test shares
// that daemon with tests running beside it, so each announces names and ids of its own and looks
// only at those.
#include "ClientTestSupport.h"

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "peers/TestServicePublisher.h"

#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

namespace {

using namespace clienttest;

QString uniqueTag()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

std::shared_ptr<Link> linkNamed(const RemoteClient &client, const QString &id)
{
    for (const auto &link : RemoteClientProbe::links(client))
        if (link->id() == id)
            return link;
    return nullptr;
}

// Where the client's browser last saw each paired computer announced.
const std::map<QString, LinkEndpoint> &endpoints(RemoteClient &client)
{
    return RemoteClientProbe::browser(client).endpoints();
}

// The client's browser now; none while stopped or between a failure and its replacement.
ServiceBrowser *runningBrowser(RemoteClient &client)
{
    return RemoteClientProbe::browser(client).browser();
}

std::vector<RemoteClient::NearbyComputer> nearbyTagged(const RemoteClient &client, const QString &tag)
{
    std::vector<RemoteClient::NearbyComputer> found;
    for (const auto &computer : client.unpairedNearby())
        if (computer.name.endsWith(tag))
            found.push_back(computer);
    return found;
}

// A host reachable at the address avahi announces for this machine, on a port of its own. It has no
// motion port: that one is fixed, and the announced address is shared with other tests.
std::unique_ptr<TestDesktopHost> announcedHost(TestDesktopHost::Options options, const QString &serviceName)
{
    options.listen = QHostAddress(QHostAddress::Any);
    options.port = 0;
    options.motion = false;
    options.announceAs = serviceName;
    auto host = std::make_unique<TestDesktopHost>(options);
    if (!host->listen() || !host->waitAnnounced())
        return nullptr;
    return host;
}

class Discovery : public PairedComputerTest {
protected:
    void SetUp() override
    {
        PairedComputerTest::SetUp();
        if (IsSkipped())
            return;
        tag = uniqueTag();
    }

    void startClient()
    {
        client = std::make_unique<RemoteClient>();
        client->start();
    }

    QString tag;
    std::unique_ptr<RemoteClient> client;
};

TEST_F(Discovery, APairedHostIsDialledThroughItsAnnouncementAndLeavesWithoutClosingTheLink)
{
    pair(u"Birou"_qs, {}, {});   // no address at all: the announcement is the only way there
    auto host = announcedHost(hostOptions(), u"Birou "_qs + tag);
    ASSERT_TRUE(host);
    startClient();

    ASSERT_TRUE(test::waitFor([&] {
        return client->nearby().contains(id) && client->activeID() == u"bonjour"_qs;
    })) << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(endpoints(*client).at(id).port, host->port());
    EXPECT_TRUE(nearbyTagged(*client, tag).empty()) << "a paired host is not offered for pairing";
    EXPECT_EQ(client->linkInfos().at(0).id, u"bonjour"_qs);
    EXPECT_EQ(client->state(), RemoteClient::State(RemoteClient::Connected{u"Birou"_qs}));
    const QStringList results = clientLogStartingWith(u"bonjour results "_qs);
    EXPECT_TRUE(std::any_of(results.begin(), results.end(), [&](const QString &line) {
        return line.contains(u"Birou "_qs + tag + u"._kelvor._tcp.local@lo"_qs);
    })) << results.join(u'\n').toStdString();

    host->withdrawAnnouncement();
    ASSERT_TRUE(test::waitFor([&] { return !client->nearby().contains(id); }));
    EXPECT_FALSE(endpoints(*client).count(id));
    const auto link = linkNamed(*client, u"bonjour"_qs);
    ASSERT_TRUE(link) << "the open link outlives the announcement";
    EXPECT_TRUE(link->isReady());
    EXPECT_EQ(client->activeID(), u"bonjour"_qs);
    EXPECT_EQ(host->openConnections(), 1);
}

TEST_F(Discovery, UnpairedHostsAreListedByNameWithTheirPlatform)
{
    const QString paired = u"Birou "_qs + tag;
    pair(u"Birou"_qs, {}, {});
    struct Announced {
        QString name;
        QList<QByteArray> txt;
    };
    const QByteArray other = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const std::vector<Announced> announced{
        {u"gamma "_qs + tag, {"id=gamma-" + other, "platform=linux"}},
        {u"beta "_qs + tag, {"id=beta-" + other, "platform=windows"}},
        {u"Alpha "_qs + tag, {"id=alpha-" + other, "platform=mac"}},
        {u"delta "_qs + tag, {"id=delta-" + other}},
        {u"no id "_qs + tag, {"platform=windows"}},
        {u"empty id "_qs + tag, {"id="}},
        {paired, {"id=" + id.toUtf8(), "platform=windows"}},
    };
    std::vector<std::unique_ptr<TestServicePublisher>> publishers;
    for (const auto &entry : announced) {
        publishers.push_back(std::make_unique<TestServicePublisher>(entry.name, u"_kelvor._tcp"_qs, 47800, entry.txt));
        ASSERT_TRUE(publishers.back()->waitEstablished()) << publishers.back()->error().toStdString();
    }
    startClient();

    using Nearby = RemoteClient::NearbyComputer;
    const std::vector<Nearby> expected{
        {u"alpha-"_qs + QString::fromUtf8(other), u"Alpha "_qs + tag, HostPlatform::mac},
        {u"beta-"_qs + QString::fromUtf8(other), u"beta "_qs + tag, HostPlatform::windows},
        {u"delta-"_qs + QString::fromUtf8(other), u"delta "_qs + tag, HostPlatform::mac},
        {u"gamma-"_qs + QString::fromUtf8(other), u"gamma "_qs + tag, HostPlatform::mac},
    };
    ASSERT_TRUE(test::waitFor([&] { return nearbyTagged(*client, tag) == expected && client->nearby().contains(id); }))
        << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(client->nearby(), RemoteClient::TextSet{id}) << "only paired computers are nearby";

    // Pairing one of them takes it off the list at once, from what the browser last said.
    QUrlQuery query;
    query.setQueryItems({{u"id"_qs, expected[1].id}, {u"n"_qs, u"beta"_qs}, {u"s"_qs, secret}, {u"p"_qs, u"windows"_qs}});
    QUrl link(u"kelvor://pair"_qs);
    link.setQuery(query);
    ASSERT_EQ(client->openLink(link), RemoteClient::OpenedLink{u"beta"_qs});
    EXPECT_EQ(nearbyTagged(*client, tag), (std::vector<Nearby>{expected[0], expected[2], expected[3]}));
    deleteSecret(expected[1].id);
}

TEST_F(Discovery, EachSetRebuildsTheEndpointsAndDialsTheSelectedComputerAtOnce)
{
    // Sets the daemon cannot be made to deliver in a given order: two services of one host, the
    // later one reachable; announcements without a usable id.
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    pair(u"Birou"_qs, {}, {});
    startClient();
    auto result = [](const QString &name, const QList<QByteArray> &txt, const QString &address, quint16 port) {
        ServiceBrowser::Result r;
        r.name = name;
        r.type = u"_kelvor._tcp"_qs;
        r.domain = u"local"_qs;
        r.interfaceName = u"lo"_qs;
        r.hostName = u"birou.local"_qs;
        r.addresses = {QHostAddress(address)};
        r.port = port;
        r.txt = txt;
        return r;
    };
    const QByteArray paired = "id=" + id.toUtf8();
    RemoteClientProbe::browser(*client).onResults({
        result(u"Birou (wlan)"_qs, {paired}, silentLoopbackAddress(), 47800),
        result(u"Birou"_qs, {paired, "platform=mac"}, host->address().toString(), host->port()),
        result(u"Empty "_qs + tag, {"id="}, u"127.0.0.2"_qs, 1),
        result(u"Bare "_qs + tag, {"id"}, u"127.0.0.2"_qs, 1),
        result(u"Other "_qs + tag, {"ID=other-" + id.toUtf8()}, u"127.0.0.2"_qs, 1),
    });
    EXPECT_EQ(client->nearby(), RemoteClient::TextSet{id});
    ASSERT_EQ(endpoints(*client).size(), 1u);
    EXPECT_EQ(endpoints(*client).at(id).host, host->address().toString()) << "the later service wins";
    EXPECT_EQ(endpoints(*client).at(id).port, host->port());
    EXPECT_EQ(client->unpairedNearby(), (RemoteClient::NearbyComputers{{u"other-"_qs + id, u"Other "_qs + tag,
                                                                        HostPlatform::mac}}));
    ASSERT_EQ(RemoteClientProbe::links(*client).size(), 1u) << "dialled in the same turn";
    EXPECT_EQ(RemoteClientProbe::links(*client).at(0)->id(), u"bonjour"_qs);
    ASSERT_TRUE(test::waitFor([&] { return client->activeID() == u"bonjour"_qs; }));

    // An empty set empties what was derived, and leaves the link alone.
    RemoteClientProbe::browser(*client).onResults({});
    EXPECT_TRUE(client->nearby().isEmpty());
    EXPECT_TRUE(endpoints(*client).empty());
    EXPECT_TRUE(client->unpairedNearby().empty());
    EXPECT_EQ(client->activeID(), u"bonjour"_qs);

    // Stopping empties them too.
    RemoteClientProbe::browser(*client).onResults(
        {result(u"Birou"_qs, {paired}, host->address().toString(), host->port())});
    client->stop();
    EXPECT_TRUE(client->nearby().isEmpty());
    EXPECT_TRUE(endpoints(*client).empty());
    EXPECT_FALSE(runningBrowser(*client));
}

TEST_F(Discovery, AFailedBrowserIsReplacedTwoSecondsLaterOnlyWhileRunning)
{
    // The shared daemon cannot be restarted under tests running beside this one, so the failure is
    // the one the browser reports when its daemon goes away (the browser's own tests make that
    // happen with a daemon of their own).
    pair(u"Birou"_qs, {}, {});
    auto host = announcedHost(hostOptions(), u"Birou "_qs + tag);
    ASSERT_TRUE(host);
    startClient();
    ASSERT_TRUE(test::waitFor([&] { return client->nearby().contains(id); }));

    auto fail = [&] {
        ASSERT_TRUE(runningBrowser(*client));
        const auto onFailure = runningBrowser(*client)->onFailure;   // the browser goes away inside it
        onFailure(u"Daemon connection failed"_qs);
    };
    ASSERT_NO_FATAL_FAILURE(fail());
    EXPECT_FALSE(runningBrowser(*client));
    EXPECT_TRUE(clientLog().contains(u"browser failed(Daemon connection failed)"_qs));
    EXPECT_TRUE(client->nearby().contains(id)) << "what was seen stays until the new browser reports";

    clock.advance(1.999);
    queue->runDue();
    EXPECT_FALSE(runningBrowser(*client));
    clock.advance(0.001);
    queue->runDue();
    ASSERT_TRUE(runningBrowser(*client));
    host->withdrawAnnouncement();
    EXPECT_TRUE(test::waitFor([&] { return !client->nearby().contains(id); })) << "the new browser delivers";

    // A failure followed by a stop within the delay starts nothing.
    ASSERT_NO_FATAL_FAILURE(fail());
    clock.advance(1.0);
    client->stop();
    clock.advance(1.5);
    queue->runDue();
    EXPECT_FALSE(runningBrowser(*client));
    EXPECT_TRUE(client->nearby().isEmpty());
}

} // namespace

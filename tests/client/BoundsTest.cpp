// What a host can make the connection object do is bounded: a hello listing thousands of addresses
// has at most 16 of each kind stored and dialled; an application list of 100,000 entries is cut to
// 1,000, and an icon of 5600 x 5600 pixels is never decoded; a host streaming huge frames is read
// no faster than they are decoded. Real test hosts on loopback, the real
// keyring, store and app-list cache.
#include "ClientTestSupport.h"

#include "Kelvor/core/AppIcons.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/HostAddresses.h"
#include "Kelvor/core/PairedComputers.h"

#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>

namespace {

using namespace clienttest;

// The keys of every link the client opened so far, from its log.
QSet<QString> openedKeys()
{
    QSet<QString> keys;
    for (const QString &line : clientLogStartingWith(u"opening "_qs))
        keys.insert(line.mid(QStringLiteral("opening ").size()));
    return keys;
}

class Bounds : public PairedComputerTest {};

TEST_F(Bounds, AHelloWithThousandsOfAddressesHasAtMostSixteenOfEachKindStoredAndDialled)
{
    // Loopback addresses of a block no test host takes (nothing answers there), Tailscale addresses
    // outside the test environment's local block; duplicates and malformed entries among them.
    QStringList lan{u"127.254.0.1"_qs, u"127.254.0.1"_qs, u"no such\nhost"_qs};
    QStringList tailscale{u"100.100.0.1"_qs, u"100.100.0.01"_qs, u"100.100.0.1:47800"_qs};
    for (int i = 2; lan.size() < 3000; ++i) {
        lan << u"127.254.%1.%2"_qs.arg(i / 250).arg(1 + i % 250);
        tailscale << u"100.100.%1.%2"_qs.arg(i / 250).arg(1 + i % 250);
    }
    TestDesktopHost::Options options = hostOptions();
    options.lan = lan;
    options.tailscale = tailscale;
    auto host = hostOnLoopback(options);
    ASSERT_TRUE(host);
    host->setAnswersListApps(false);
    const QString carrier = u"lan:"_qs + host->address().toString();
    pair(u"Birou"_qs, {}, {host->address().toString()});

    RemoteClient client;
    client.start();
    ASSERT_TRUE(test::waitFor([&] { return client.activeID() == carrier; })) << clientLog().join(u'\n').toStdString();

    const Computer stored = loadPairedComputers().at(0);
    EXPECT_EQ(stored.lan, HostAddresses::kept(lan));
    EXPECT_EQ(stored.tailscale, HostAddresses::kept(tailscale));
    EXPECT_EQ(stored.lan.size(), 16);
    EXPECT_EQ(stored.tailscale.size(), 16);
    EXPECT_FALSE(stored.lan.contains(u"no such\nhost"_qs));
    EXPECT_EQ(client.computers().at(0), stored);

    // The hello dialled what was kept at once: the link that carried it comes on top.
    QSet<QString> allowed{carrier};
    for (const QString &address : stored.lan)
        allowed.insert(u"lan:"_qs + address);
    for (const QString &address : stored.tailscale)
        allowed.insert(u"tailscale:"_qs + address);
    EXPECT_EQ(openedKeys(), allowed);

    // A tick later (every key may be dialled again after its throttle) nothing more is opened.
    clock.advance(5);
    client.tick();
    EXPECT_TRUE(allowed.contains(openedKeys())) << QStringList(openedKeys().values()).join(u' ').toStdString();
    EXPECT_LE(RemoteClientProbe::links(client).size(), 33u);

    EXPECT_EQ(clientLogStartingWith(u"hello addresses cut: "_qs),
              QStringList{u"hello addresses cut: kept 16 of 3000 local, 16 of 3000 Tailscale"_qs});
}

TEST_F(Bounds, AListOfAHundredThousandApplicationsIsCutAndAHugeIconNeverDecoded)
{
    const auto fixture = TestDesktopHost::appsFromFixture(TestDesktopHost::appsFixtureFolder());
    ASSERT_FALSE(fixture.empty());
    ASSERT_TRUE(fixture[0].icon);
    const QByteArray huge = test::monoPng({5600, 5600});
    ASSERT_FALSE(QImage::fromData(huge).isNull()) << "the picture itself decodes";

    TestDesktopHost::Options options = hostOptions();
    auto host = hostOnLoopback(options);
    ASSERT_TRUE(host);
    host->setAnswersListApps(false);
    pair(u"Birou"_qs, {}, {host->address().toString()});
    RemoteClient client;
    client.start();
    ASSERT_TRUE(test::waitFor([&] { return client.activeID().has_value(); })) << clientLog().join(u'\n').toStdString();

    std::vector<MacApp> apps{fixture[0], {u"Uriaș"_qs, u"com.example.huge"_qs, huge}};
    while (apps.size() < 100000)
        apps.push_back({u"App %1"_qs.arg(apps.size()), u"com.example.app%1"_qs.arg(apps.size()), QByteArray("ico")});
    host->send(Msg::Apps{apps});
    ASSERT_TRUE(test::waitFor([&] { return !client.apps().empty(); }, 60000)) << clientLog().join(u'\n').toStdString();

    EXPECT_EQ(client.apps().size(), 1000u);
    EXPECT_EQ(client.apps().back().bundleID, u"com.example.app999"_qs);
    EXPECT_EQ(QDir(*appsCacheFolder(id)).entryList(QDir::Files).size(), 1001) << "the list and 1,000 icons";
    EXPECT_EQ(clientLogStartingWith(u"application list cut: "_qs),
              QStringList{u"application list cut: kept 1000 of 100000 entries, left out 0 icons over 1 MiB"_qs});
    EXPECT_TRUE(clientLog().contains(u"lista de aplicații: 1000"_qs));

    EXPECT_FALSE(AppIcons::shared().image(fixture[0].bundleID, id).isNull());
    EXPECT_TRUE(AppIcons::shared().image(u"com.example.huge"_qs, id).isNull());
}

// From here on the peak of this process's resident memory (VmHWM) counts anew.
void restartPeakMemory()
{
    QFile clear(u"/proc/self/clear_refs"_qs);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A paired host streaming its log as fast as the link takes it, forty lines of 15 MB (600 MB, which
// an unbounded backlog held in good part at once; KELVOR_LOG_FLOOD_LINES sets another count): the
// link reads no faster than the worker decodes, so memory stays bounded, and the host, fast and
// nothing worse, keeps its link. The host is a program of its own, so its memory counts for neither side.
// The clock stands still: whether pings queued behind the host's own megabytes come back in time
// depends on the machine's load, and is not what this proves.
TEST_F(Bounds, AHostStreamingHugeLogLinesKeepsItsLinkInBoundedMemory)
{
    if (test::sanitizedBuild)
        GTEST_SKIP() << "a sanitizer build's memory says nothing here, and its host takes minutes";
    const int lines = qEnvironmentVariableIsSet("KELVOR_LOG_FLOOD_LINES")
                          ? qEnvironmentVariableIntValue("KELVOR_LOG_FLOOD_LINES")
                          : 40;
    constexpr double peakLimitMiB = 200;
    const QString address = silentLoopbackAddress();
    QProcess host;
    QByteArray hostErrors;
    ASSERT_TRUE(startHostProgram(host, QString::fromUtf8(KELVOR_PEER_DESKTOP_HOST), address, secret,
                                 {u"--id"_qs, id, u"--name"_qs, u"Birou"_qs, u"--log-flood"_qs, QString::number(lines)},
                                 &hostErrors))
        << hostErrors.toStdString();
    pair(u"Birou"_qs, {}, {address});
    auto client = std::make_unique<RemoteClient>();

    QElapsedTimer elapsed;
    restartPeakMemory();
    elapsed.start();
    client->start();
    ASSERT_EQ(RemoteClientProbe::links(*client).size(), 1u);
    const std::shared_ptr<Link> link = RemoteClientProbe::links(*client).front();
    int logs = 0;
    link->onMessage = [&logs, pool = link->onMessage](Link &l, const RemoteMessage &message) {
        logs += std::holds_alternative<Msg::Log>(message) ? 1 : 0;
        pool(l, message);
    };
    ASSERT_TRUE(test::waitFor([&] { return logs == lines || link->closed(); }, 110000))
        << logs << " lines\n" << clientLog().join(u'\n').toStdString();
    const double peak = test::peakResidentMiB(QCoreApplication::applicationPid());
    std::printf("%d lines of 15 MB in %.1f s, peak resident memory %.0f MiB\n", logs, double(elapsed.elapsed()) / 1000,
                peak);
    EXPECT_FALSE(link->closed());
    EXPECT_EQ(RemoteClientProbe::links(*client), std::vector<std::shared_ptr<Link>>{link}) << "the same link all along";
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, peakLimitMiB);
}

} // namespace

// The kind of a link from the real interface its path runs over, and the IPv6 scope of the host it
// reached. Interfaces named like a Wi-Fi Direct group and Tailscale's tunnel are made in a network
// namespace of this test's own: every other test shares one namespace and must keep seeing only loopback.
#include "Kelvor/core/Links.h"
#include "peers/TestDesktopHost.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString kSecret = u"path secret"_qs;
const char *const kInside = "KELVOR_LINK_PATH_NAMESPACE";

bool run(const QString &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"sh"_qs, {u"-c"_qs, command});
    process.waitForFinished(10000);
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << command.toStdString() << ": " << process.readAll().toStdString();
    return ok;
}

struct Dialled {
    LinkKind kind;
    QString remoteHost;
    TestDesktopHost::Datagram datagram;
};

// Dials a host listening on that address and reports what the link made of its path.
std::optional<Dialled> dialHost(const QString &address, LinkKind dialledAs)
{
    auto host = std::make_unique<TestDesktopHost>(TestDesktopHost::Options{.secret = kSecret, .listen = QHostAddress(address)});
    if (!host->listen()) {
        ADD_FAILURE() << "cannot listen on " << address.toStdString();
        return std::nullopt;
    }
    auto link = Link::dial(u"path:"_qs + address, dialledAs, host->endpoint(), kSecret);
    // The host must hold the announced key before the first datagram arrives: UDP may overtake the stream.
    if (!test::waitFor([&] { return link->isReady() && !host->received().empty(); })) {
        ADD_FAILURE() << "no link to " << address.toStdString();
        return std::nullopt;
    }
    // The motion channel dials the remote host as the link recorded it, scope and all.
    const bool sent = link->sendMotion(Msg::MoveTo{1, 2, 3});
    if (!test::waitFor([&] { return !host->datagrams().empty(); })) {
        ADD_FAILURE() << "no datagram reached " << address.toStdString() << " (sent " << sent << ", rejected "
                      << host->rejectedDatagrams() << ", stream " << host->received().size() << ")";
        return std::nullopt;
    }
    return Dialled{link->kind(), link->remoteHost().value_or(QString()), host->datagrams().front()};
}

void checkInsideTheNamespace()
{
    ASSERT_TRUE(run(u"ip link set lo up"
                    " && ip link add p2p-wlan0-0 type veth peer name kv-p2p-peer"
                    " && ip link add tailscale0 type veth peer name kv-ts-peer"
                    " && ip addr add 10.201.0.1/24 dev p2p-wlan0-0"
                    " && ip -6 addr add fe80::1/64 dev p2p-wlan0-0 nodad"
                    " && ip addr add 100.100.1.1/32 dev tailscale0"
                    " && for i in p2p-wlan0-0 kv-p2p-peer tailscale0 kv-ts-peer; do ip link set $i up || exit 1; done"_qs));

    const auto overDirect = dialHost(u"10.201.0.1"_qs, LinkKind::local);
    ASSERT_TRUE(overDirect);
    EXPECT_EQ(overDirect->kind, LinkKind::direct);
    EXPECT_EQ(overDirect->remoteHost, u"10.201.0.1"_qs);

    const auto overTunnel = dialHost(u"100.100.1.1"_qs, LinkKind::local);
    ASSERT_TRUE(overTunnel);
    EXPECT_EQ(overTunnel->kind, LinkKind::tailscale);

    const auto dialledTailscale = dialHost(u"10.201.0.1"_qs, LinkKind::tailscale);
    ASSERT_TRUE(dialledTailscale);
    EXPECT_EQ(dialledTailscale->kind, LinkKind::tailscale) << "a Tailscale link keeps its kind";

    const auto overLoopback = dialHost(u"127.0.0.1"_qs, LinkKind::local);
    ASSERT_TRUE(overLoopback);
    EXPECT_EQ(overLoopback->kind, LinkKind::local);

    // A link-local address means nothing without its interface: the scope must survive into remoteHost.
    const auto linkLocal = dialHost(u"fe80::1%p2p-wlan0-0"_qs, LinkKind::local);
    ASSERT_TRUE(linkLocal);
    EXPECT_EQ(linkLocal->kind, LinkKind::direct);
    EXPECT_EQ(linkLocal->remoteHost, u"fe80::1%p2p-wlan0-0"_qs);
    EXPECT_EQ(linkLocal->datagram.seq, 1u);
}

TEST(LinkPath, KindAndScopeComeFromRealInterfaces)
{
    if (qEnvironmentVariableIsSet(kInside)) {
        checkInsideTheNamespace();
        return;
    }
    KELVOR_REQUIRE_TEST_ENV();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInside), u"1"_qs);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(u"unshare"_qs, {u"--net"_qs, u"--"_qs, QCoreApplication::applicationFilePath(),
                                u"--gtest_filter=LinkPath.KindAndScopeComeFromRealInterfaces"_qs});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (output.startsWith(u"unshare:"_qs))
        GTEST_SKIP() << "cannot create a network namespace here: " << output.trimmed().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_qs)) << output.toStdString();

    // Nothing leaked into the namespace every other test shares.
    for (const auto &interface : QNetworkInterface::allInterfaces())
        EXPECT_FALSE(interface.name().startsWith(u"p2p-"_qs) || interface.name().startsWith(u"tailscale"_qs));
}

} // namespace

// The network link end to end against the test desktop host on loopback, and its kinds.
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/core/MotionSealer.h"
#include "peers/TestDesktopHost.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace {

const QString kSecret = u"a pairing secret"_qs;

QStringList names(const std::vector<RemoteMessage> &messages)
{
    QStringList out;
    for (const auto &message : messages)
        out << caseName(message);
    return out;
}

QStringList names(const std::vector<TestDesktopHost::Received> &received)
{
    QStringList out;
    for (const auto &entry : received)
        out << caseName(entry.message);
    return out;
}

TEST(LinkKind, RawValuesAsShownToTheUser)
{
    EXPECT_EQ(toRaw(LinkKind::local), u"Rețea locală"_qs);
    EXPECT_EQ(toRaw(LinkKind::direct), u"Wi\u2011Fi direct"_qs);
    EXPECT_EQ(toRaw(LinkKind::tailscale), u"Tailscale"_qs);
    EXPECT_EQ(toRaw(LinkKind::bluetooth), u"Bluetooth"_qs);
    for (auto kind : {LinkKind::local, LinkKind::direct, LinkKind::tailscale, LinkKind::bluetooth})
        EXPECT_EQ(linkKindFromRaw(toRaw(kind)), kind);
    EXPECT_FALSE(linkKindFromRaw(u"Wi-Fi direct"_qs)) << "an ordinary hyphen is another text";
    EXPECT_FALSE(linkKindFromRaw(u"tailscale"_qs));
    EXPECT_FALSE(linkKindFromRaw(u""_qs));
}

TEST(LinkKind, ClassifiedByThePathInterfaces)
{
    struct Case {
        const char *name;
        LinkKind dialled;
        QStringList interfaces;
        LinkKind expected;
    };
    const Case cases[] = {
        {"AWDL makes a local link direct", LinkKind::local, {u"awdl0"_qs}, LinkKind::direct},
        {"low-latency WLAN too", LinkKind::local, {u"llw0"_qs}, LinkKind::direct},
        {"a Wi-Fi Direct group", LinkKind::local, {u"p2p-wlan0-0"_qs}, LinkKind::direct},
        {"a tunnel makes it Tailscale", LinkKind::local, {u"utun4"_qs}, LinkKind::tailscale},
        {"Tailscale's own interface", LinkKind::local, {u"tailscale0"_qs}, LinkKind::tailscale},
        {"direct wins over a tunnel listed first", LinkKind::local, {u"utun4"_qs, u"awdl0"_qs}, LinkKind::direct},
        {"a dialled Tailscale link stays", LinkKind::tailscale, {u"awdl0"_qs}, LinkKind::tailscale},
        {"an ordinary interface changes nothing", LinkKind::local, {u"wlan0"_qs, u"eth0"_qs}, LinkKind::local},
        {"a p2p device itself is no group", LinkKind::local, {u"p2p0"_qs}, LinkKind::local},
        {"no path, no change", LinkKind::local, {}, LinkKind::local},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyLinkKind(c.dialled, c.interfaces), c.expected);
    }
}

// A host on a loopback address of its own and one link to it, with what the link reported. The
// host binds the fixed motion port, so these run inside scripts/test-env only.
class LinkEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        host = TestDesktopHost::onFreshLoopback({.secret = kSecret});
        ASSERT_TRUE(host) << "no free loopback address for the test host";
    }

    std::shared_ptr<Link> dial(const QString &secret = kSecret, LinkEndpoint endpoint = {})
    {
        if (endpoint.host.isEmpty())
            endpoint = host->endpoint();
        auto link = Link::dial(u"lan:"_qs + endpoint.host, LinkKind::local, endpoint, secret);
        link->onReady = [this](Link &) { ++readies; };
        link->onMessage = [this](Link &, const RemoteMessage &message) { messages.push_back(message); };
        link->onClose = [this](Link &) { ++closes; };
        return link;
    }

    // A ping the host answers: once its pong is back, everything the host sent before it has been
    // handed on, and everything the link sent before it has reached the host.
    bool roundTrip(Link &link)
    {
        const double marker = ++m_marker;
        link.send(Msg::Ping{marker});
        return test::waitFor([&] {
            return std::any_of(messages.begin(), messages.end(), [&](const RemoteMessage &m) {
                const auto *pong = std::get_if<Msg::Pong>(&m);
                return pong && pong->t == marker;
            });
        });
    }

    // Ready, and its first frame (the motion key) read by the host: a host that closes with a frame
    // it has not read resets the connection, and the reset throws away what the link had not read yet.
    std::shared_ptr<Link> readyLink()
    {
        const std::size_t heard = host->received().size();
        auto link = dial();
        EXPECT_TRUE(test::waitFor([&] { return link->isReady(); }));
        EXPECT_TRUE(test::waitFor([&] { return host->received().size() > heard; }));
        return link;
    }

    // Once the last link is gone at the host, a fresh ready link, with the counts started anew and
    // its close noting how many messages had come by then.
    std::shared_ptr<Link> freshLinkNotingClose(std::optional<std::size_t> &deliveredAtClose)
    {
        EXPECT_TRUE(test::waitFor([&] { return host->openConnections() == 0; }));
        messages.clear();
        closes = 0;
        auto link = readyLink();
        link->onClose = [this, &deliveredAtClose](Link &) {
            ++closes;
            deliveredAtClose = messages.size();
        };
        return link;
    }

    std::unique_ptr<TestDesktopHost> host;
    int readies = 0;
    int closes = 0;
    std::vector<RemoteMessage> messages;

private:
    double m_marker = 1e6;
};

TEST_F(LinkEndToEnd, BecomesReadyOnceWithTheMotionKeyAsFirstFrame)
{
    auto link = dial();
    bool readyWhenReported = false;
    link->onReady = [&](Link &l) {
        ++readies;
        readyWhenReported = l.isReady();
        l.send(Msg::Hello{u"Telefon"_qs, {}, {}, u"ios"_qs, std::nullopt});   // the owner's first message
    };
    link->send(Msg::Ping{1});   // not ready yet: dropped, not queued
    EXPECT_FALSE(link->sendMotion(Msg::MoveTo{1, 1, 1}));
    ASSERT_TRUE(test::waitFor([&] { return host->received().size() >= 2; }));
    EXPECT_EQ(readies, 1);
    EXPECT_TRUE(readyWhenReported);
    EXPECT_EQ(link->kind(), LinkKind::local);
    EXPECT_EQ(link->remoteHost(), host->address().toString());
    EXPECT_TRUE(link->hasMotionChannel());

    EXPECT_EQ(names(host->received()), (QStringList{u"motionKey"_qs, u"hello"_qs}));
    const auto &key = std::get<Msg::MotionKey>(host->received().front().message);
    EXPECT_EQ(key.id.size(), 8);
    EXPECT_EQ(key.key.size(), 32);

    // The key announced is the key the datagrams are sealed with.
    EXPECT_TRUE(link->sendMotion(Msg::MoveTo{4, 5, 6}));
    ASSERT_TRUE(test::waitFor([&] { return !host->datagrams().empty(); }));
    EXPECT_EQ(host->datagrams().front().senderId, key.id);
    ASSERT_TRUE(roundTrip(*link));
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(closes, 0);
}

TEST_F(LinkEndToEnd, MessagesGoBothWaysInOrder)
{
    host->setAccessibilityGranted(false);
    auto link = readyLink();
    link->send(Msg::Hello{u"Telefon"_qs, {}, {}, u"ios"_qs, std::nullopt});
    link->send(Msg::Ping{42.5});
    link->send(Msg::ListApps{});
    ASSERT_TRUE(test::waitFor([&] { return messages.size() >= 3; }));
    EXPECT_EQ(names(host->received()), (QStringList{u"motionKey"_qs, u"hello"_qs, u"ping"_qs, u"listApps"_qs}));
    ASSERT_EQ(names(messages), (QStringList{u"hello"_qs, u"pong"_qs, u"apps"_qs}));
    EXPECT_EQ(std::get<Msg::Hello>(messages[0]).id, u"host-1"_qs);
    EXPECT_EQ(std::get<Msg::Pong>(messages[1]).t, 42.5);
    EXPECT_FALSE(std::get<Msg::Pong>(messages[1]).accessibilityGranted);

    // Many frames from the host arrive in one read or several, always in order.
    for (int i = 0; i < 200; ++i)
        host->send(Msg::Log{QString::number(i)});
    ASSERT_TRUE(test::waitFor([&] { return messages.size() >= 203; }));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(std::get<Msg::Log>(messages[size_t(3 + i)]).line, QString::number(i));

    // A frame large enough to be decoded off the main thread keeps its place before the small ones
    // that follow it.
    host->send(Msg::Log{QString(100'000, u'x')});
    for (int i = 0; i < 3; ++i)
        host->send(Msg::Log{u"after "_qs + QString::number(i)});
    ASSERT_TRUE(test::waitFor([&] { return messages.size() >= 207; }));
    ASSERT_EQ(messages.size(), 207u);
    EXPECT_EQ(std::get<Msg::Log>(messages[203]).line.size(), 100'000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::get<Msg::Log>(messages[size_t(204 + i)]).line, u"after "_qs + QString::number(i));
}

TEST_F(LinkEndToEnd, PingsGoUnansweredWhenTheHostIsSilent)
{
    host->setAnswersPings(false);
    auto link = readyLink();
    link->send(Msg::Ping{1});
    link->send(Msg::ListApps{});
    ASSERT_TRUE(test::waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(names(messages), QStringList{u"apps"_qs});
}

TEST_F(LinkEndToEnd, SealedDatagramsOpenAtTheHostInSequence)
{
    auto link = readyLink();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(link->sendMotion(Msg::MoveTo{double(i), -double(i), 10.0 + i}));
    EXPECT_TRUE(link->sendMotion(Msg::KeepAlive{}));
    ASSERT_TRUE(test::waitFor([&] { return host->datagrams().size() >= 4; }));
    for (int i = 0; i < 3; ++i) {
        const auto &datagram = host->datagrams()[size_t(i)];
        EXPECT_EQ(datagram.seq, quint64(i + 1));
        const auto &move = std::get<Msg::MoveTo>(datagram.message);
        EXPECT_EQ(move.x, i + 1);
        EXPECT_EQ(move.t, 11.0 + i);
    }
    EXPECT_TRUE(std::holds_alternative<Msg::KeepAlive>(host->datagrams()[3].message));
    EXPECT_EQ(host->rejectedDatagrams(), 0);
}

TEST_F(LinkEndToEnd, AMessageThatDoesNotEncodeIsNotSent)
{
    auto link = readyLink();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    link->send(Msg::Move{nan, 0, 0});
    link->send(Msg::Ping{7});
    EXPECT_FALSE(link->sendMotion(Msg::MoveTo{nan, 0, 0}));
    EXPECT_TRUE(link->sendMotion(Msg::MoveTo{1, 2, 3}));
    // Markers behind them on either path: once the host has them, what came before has arrived.
    link->send(Msg::ListApps{});
    EXPECT_TRUE(link->sendMotion(Msg::KeepAlive{}));
    ASSERT_TRUE(test::waitFor([&] {
        return host->received().size() >= 3 && host->datagrams().size() >= 2;
    }));
    EXPECT_EQ(names(host->received()), (QStringList{u"motionKey"_qs, u"ping"_qs, u"listApps"_qs}));
    ASSERT_EQ(host->datagrams().size(), 2u);
    EXPECT_EQ(host->datagrams().front().seq, 2u) << "the failed attempt used number 1";
    EXPECT_TRUE(std::holds_alternative<Msg::KeepAlive>(host->datagrams().back().message));
    EXPECT_EQ(host->rejectedDatagrams(), 0);
}

TEST_F(LinkEndToEnd, ATamperedDatagramFailsAtTheHost)
{
    auto link = readyLink();
    // Announce a sealer of the test's own over the link, so the test holds datagrams the host can open.
    MotionSealer sealer;
    link->send(sealer.announcement());
    ASSERT_TRUE(test::waitFor([&] { return host->received().size() >= 2; }));

    QUdpSocket udp;
    const QByteArray good = *sealer.seal(Msg::MoveTo{1, 1, 1});
    QByteArray badSeq = *sealer.seal(Msg::MoveTo{2, 2, 2});
    badSeq[15] = char(badSeq[15] ^ 0x01);
    QByteArray badBody = *sealer.seal(Msg::MoveTo{3, 3, 3});
    badBody[30] = char(badBody[30] ^ 0x01);
    for (const QByteArray &datagram : {badSeq, badBody, good, QByteArray("short")})
        udp.writeDatagram(datagram, host->address(), motionPort);
    ASSERT_TRUE(test::waitFor([&] { return host->rejectedDatagrams() + host->datagrams().size() >= 4; }));
    EXPECT_EQ(host->rejectedDatagrams(), 3);
    ASSERT_EQ(host->datagrams().size(), 1u);
    EXPECT_EQ(host->datagrams().front().seq, 1u);
}

TEST_F(LinkEndToEnd, WrongSecretNeverBecomesReadyAndClosesOnce)
{
    auto link = dial(u"not the secret"_qs);
    // Both ends have given up: nothing more is on its way.
    ASSERT_TRUE(test::waitFor([&] { return closes > 0 && host->failedHandshakes() > 0; }));
    test::drain();
    EXPECT_EQ(readies, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(link->closed());
    EXPECT_EQ(host->handshakes(), 0);
    EXPECT_TRUE(host->received().empty());
    EXPECT_FALSE(link->sendMotion(Msg::KeepAlive{}));
}

TEST_F(LinkEndToEnd, AnOversizedHeaderClosesAfterTheFramesBeforeIt)
{
    auto link = readyLink();
    QByteArray oversized(4, Qt::Uninitialized);
    qToBigEndian(quint32(maxFrameLength + 1), oversized.data());
    host->sendRaw(lengthPrefixed(R"({"log":{"_0":"before"}})") + oversized + "tail");
    ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
    EXPECT_EQ(names(messages), QStringList{u"log"_qs});
    EXPECT_FALSE(link->isReady());
    ASSERT_TRUE(test::waitFor([&] { return host->openConnections() == 0; })) << "our side let go of the socket";
    test::drain();
    EXPECT_EQ(closes, 1);
}

TEST_F(LinkEndToEnd, OversizedHeaderAloneClosesTheLink)
{
    auto link = readyLink();
    host->sendOversizedHeader();
    ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(test::waitFor([&] { return host->openConnections() == 0; })) << "our side let go of the socket";
}

TEST_F(LinkEndToEnd, TheHostClosingMidFrameClosesOnce)
{
    auto link = readyLink();
    host->closeMidFrame();
    ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
    test::drain();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(link->closed());
}

TEST_F(LinkEndToEnd, MessagesBeforeTheHostEndsTheStreamAreDelivered)
{
    auto link = readyLink();
    host->sendRaw(lengthPrefixed(R"({"log":{"_0":"one"}})") + lengthPrefixed(R"({"log":{"_0":"two"}})"));
    host->closeConnections();
    ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
    EXPECT_EQ(names(messages), (QStringList{u"log"_qs, u"log"_qs}));
    EXPECT_EQ(closes, 1);
}

// A log frame whose payload is exactly that many bytes long (at least 22), its line the marker first.
QByteArray logFrameOf(qsizetype payloadSize, const QByteArray &marker)
{
    const QByteArray head = R"({"log":{"_0":")" + marker;
    const QByteArray tail = R"("}})";
    return lengthPrefixed(head + QByteArray(payloadSize - head.size() - tail.size(), 'x') + tail);
}

// Frames of 64 KiB and more are decoded on the worker, and the ones behind them wait there in turn:
// however the stream ends, each frame that came before the end is handed on, in order, before the
// link reports its end.
TEST_F(LinkEndToEnd, EveryFrameBeforeTheEndIsDeliveredBeforeTheClose)
{
    struct Case {
        const char *name;
        std::function<void(TestDesktopHost &)> end;
    };
    const Case cases[] = {
        {"the host closes the stream", [](TestDesktopHost &h) { h.closeConnections(); }},
        {"a header announces too much", [](TestDesktopHost &h) { h.sendOversizedHeader(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::size_t> deliveredAtClose;
        auto link = freshLinkNotingClose(deliveredAtClose);
        host->sendRaw(logFrameOf(64 * 1024, "first") + logFrameOf(1000 * 1000, "second") + logFrameOf(40, "third"));
        c.end(*host);
        ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
        test::drain();
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(deliveredAtClose, 3u);
        QStringList lines;
        for (const auto &message : messages)
            lines << std::get<Msg::Log>(message).line.left(6);
        EXPECT_EQ(lines, (QStringList{u"firstx"_qs, u"second"_qs, u"thirdx"_qs}));
        EXPECT_FALSE(link->isReady());
    }
}

// A host that answers and quits, again and again, with answers large enough for the worker among
// small ones: not one frame lost or out of place on any of the connections.
TEST_F(LinkEndToEnd, AHostThatAnswersAndClosesThirtyTimesLosesNothing)
{
    constexpr int connections = 30;
    const QStringList pattern{u"pong"_qs, u"apps"_qs, u"pong"_qs, u"pong"_qs, u"apps"_qs, u"pong"_qs, u"apps"_qs, u"pong"_qs};
    std::vector<MacApp> apps;
    for (int i = 0; i < 700; ++i)
        apps.push_back({QString(100, u'a'), u"app."_qs + QString::number(i), std::nullopt});

    QStringList sent, delivered;
    int lost = 0;
    for (int round = 0; round < connections; ++round) {
        std::optional<std::size_t> deliveredAtClose;
        auto link = freshLinkNotingClose(deliveredAtClose);
        QByteArray frames;
        for (int i = 0; i < pattern.size(); ++i) {
            const QString label = pattern[i] + u' ' + QString::number(round * 100 + i);
            sent << label;
            if (pattern[i] == u"pong"_qs) {
                frames += lengthPrefixed(*wireEncoder().encode(Msg::Pong{double(round * 100 + i), true}));
            } else {
                apps.front().name = label;
                const QByteArray frame = lengthPrefixed(*wireEncoder().encode(Msg::Apps{apps}));
                ASSERT_GE(frame.size(), 4 + 64 * 1024) << "decoded on the worker";
                frames += frame;
            }
        }
        host->sendRaw(frames);
        host->closeConnections();
        ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
        lost += int(pattern.size()) - int(deliveredAtClose.value_or(0));
        test::drain();
        for (const auto &message : messages) {
            if (const auto *pong = std::get_if<Msg::Pong>(&message))
                delivered << u"pong "_qs + QString::number(pong->t);
            else if (const auto *list = std::get_if<Msg::Apps>(&message))
                delivered << list->apps.front().name;
        }
    }
    EXPECT_EQ(lost, 0) << "frames not delivered before the close";
    EXPECT_EQ(delivered, sent) << "every frame, in order";
}

TEST_F(LinkEndToEnd, FramesThatAreNoMessageAreSkipped)
{
    auto link = readyLink();
    host->sendGarbageFrame();
    host->sendRaw(lengthPrefixed({}) + lengthPrefixed(R"({"foo":{}})") + lengthPrefixed(R"({"keepAlive":{}})"));
    ASSERT_TRUE(test::waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(names(messages), QStringList{u"keepAlive"_qs});
    EXPECT_TRUE(link->isReady());
    EXPECT_EQ(closes, 0);
}

TEST_F(LinkEndToEnd, CloseReportsOnceAndSilencesTheLink)
{
    auto link = readyLink();
    link->close();
    link->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(link->closed());
    EXPECT_FALSE(link->isReady());
    EXPECT_FALSE(link->sendMotion(Msg::KeepAlive{}));
    link->send(Msg::Ping{1});
    host->send(Msg::Log{u"late"_qs});
    ASSERT_TRUE(test::waitFor([&] { return host->openConnections() == 0; })) << "the host saw the link end";
    test::drain();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(host->received().size(), 1u);
    EXPECT_TRUE(host->datagrams().empty());
}

TEST_F(LinkEndToEnd, NothingIsDeliveredAfterACallbackClosedTheLink)
{
    auto link = readyLink();
    link->onMessage = [&](Link &l, const RemoteMessage &message) {
        messages.push_back(message);
        l.close();
    };
    host->sendRaw(lengthPrefixed(R"({"log":{"_0":"one"}})") + lengthPrefixed(R"({"log":{"_0":"two"}})"));
    ASSERT_TRUE(test::waitFor([&] { return closes > 0 && host->openConnections() == 0; }));
    test::drain();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(closes, 1);
}

TEST_F(LinkEndToEnd, TheOwnerMayReleaseTheLinkInsideItsCallbacks)
{
    auto link = readyLink();
    std::weak_ptr<Link> weak = link;
    link->onClose = [&](Link &) {
        ++closes;
        link.reset();   // the owner's table drops its only reference
    };
    host->closeMidFrame();
    ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
    test::drain();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(closes, 1);

    // Released while still connecting: late events find nothing. A later link that does connect is
    // the witness: by then the released one would have reached the host too.
    readies = 0;
    const int handshakes = host->handshakes();
    auto second = dial();
    second.reset();
    auto third = dial();
    ASSERT_TRUE(test::waitFor([&] { return third->isReady(); }));
    EXPECT_EQ(readies, 1) << "only the third";
    EXPECT_EQ(host->handshakes(), handshakes + 1);
}

TEST_F(LinkEndToEnd, AHostTwoLinksGetTheirOwnKeysAndSequences)
{
    auto first = readyLink();
    auto second = dial();
    ASSERT_TRUE(test::waitFor([&] { return second->isReady() && host->received().size() >= 2; }));
    first->sendMotion(Msg::KeepAlive{});
    first->sendMotion(Msg::KeepAlive{});
    second->sendMotion(Msg::KeepAlive{});
    ASSERT_TRUE(test::waitFor([&] { return host->datagrams().size() >= 3; }));
    const auto &keys = host->received();
    EXPECT_NE(std::get<Msg::MotionKey>(keys[0].message).id, std::get<Msg::MotionKey>(keys[1].message).id);
    EXPECT_NE(std::get<Msg::MotionKey>(keys[0].message).key, std::get<Msg::MotionKey>(keys[1].message).key);
    std::map<QByteArray, std::vector<quint64>> sequences;
    for (const auto &datagram : host->datagrams())
        sequences[datagram.senderId].push_back(datagram.seq);
    ASSERT_EQ(sequences.size(), 2u);
    EXPECT_EQ(sequences[std::get<Msg::MotionKey>(keys[0].message).id], (std::vector<quint64>{1, 2}));
    EXPECT_EQ(sequences[std::get<Msg::MotionKey>(keys[1].message).id], (std::vector<quint64>{1}));
}

QStringList logLinesMentioning(const QString &id)
{
    AppLog::runOnQueue([] {});
    QStringList lines;
    const QDir folder(AppLog::directory());
    for (const QString &name : folder.entryList({u"app-*.log"_qs}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
                if (line.contains(id))
                    lines << line.section(u"] "_qs, 1);
    }
    return lines;
}

TEST(LinkFailures, ARefusedDialWaitsNotAndCloses)
{
    test::TempHome home;
    quint16 port = 0;
    {
        QTcpServer probe;   // a port that was free a moment ago and now refuses
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    int readies = 0, closes = 0;
    auto link = Link::dial(u"lan:refused"_qs, LinkKind::local, {u"127.0.0.1"_qs, port}, kSecret);
    link->onReady = [&](Link &) { ++readies; };
    link->onClose = [&](Link &) { ++closes; };
    ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
    test::drain();
    EXPECT_EQ(readies, 0);
    EXPECT_EQ(closes, 1);

    const QStringList lines = logLinesMentioning(u"lan:refused"_qs);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], u"Links: lan:refused preparing"_qs);
    EXPECT_TRUE(lines[1].startsWith(u"Links: lan:refused waiting(Connection refused"_qs)) << lines[1].toStdString();
    EXPECT_EQ(lines[2], u"Links: lan:refused waiting: Connection refused"_qs);
    EXPECT_EQ(lines[3], u"Links: lan:refused cancelled"_qs);
}

// The id carries a host name a host announced; a line break in it must not start a line of its own.
TEST(LinkFailures, ReadyAndCloseAreLoggedWithTheIdEscaped)
{
    KELVOR_REQUIRE_TEST_ENV();   // the host binds the fixed motion port
    test::TempHome home;
    auto host = TestDesktopHost::onFreshLoopback({.secret = kSecret});
    ASSERT_TRUE(host);
    auto link = Link::dial(u"lan:logged\nforged"_qs, LinkKind::local, host->endpoint(), kSecret);
    ASSERT_TRUE(test::waitFor([&] { return link->isReady(); }));
    link->close();
    EXPECT_EQ(logLinesMentioning(u"lan:logged"_qs),
              (QStringList{u"Links: lan:logged\\nforged preparing"_qs, u"Links: lan:logged\\nforged ready"_qs,
                           u"Links: lan:logged\\nforged cancelled"_qs}));
    EXPECT_EQ(logLinesMentioning(u"forged"_qs).size(), 3);
}

// The host's hello is what makes the computer count as connected: one that cannot be read must say
// why in the log, as plain text and only its head, and only for the first frame of the link.
TEST(LinkFailures, AnUnreadableHelloIsLoggedWithWhyOnce)
{
    KELVOR_REQUIRE_TEST_ENV();   // the host binds the fixed motion port
    const QByteArray readable = R"({"hello":{"name":"Mac","tailscale":[],"lan":[]}})";
    QByteArray longName(100'000, 'a');
    struct Case {
        const char *name;
        QByteArray hello;
        QString logged;   // the line after the link's id; none when nothing is logged
    };
    const Case cases[] = {
        {"bytes that are not UTF-8", QByteArray("{\"hello\":{\"name\":\"Mac\xff\xfe\n\",\"tailscale\":[],\"lan\":[]}}"),
         u"hello unreadable (invalid UTF8 string at offset 21): {\"hello\":{\"name\":\"Mac\ufffd\ufffd\\n\","
         "\"tailscale\":[],\"lan\":[]}}"_qs},
        {"a required member missing", R"({"hello":{"name":"Mac","tailscale":[]}})",
         u"hello unreadable (hello.lan: key not found): {\"hello\":{\"name\":\"Mac\",\"tailscale\":[]}}"_qs},
        {"a long one cut to its head", "{\"hello\":{\"name\":\"\xff" + longName + "\"}}",
         u"hello unreadable (invalid UTF8 string at offset 18): {\"hello\":{\"name\":\"\ufffd"_qs
             + QString(256 - 19, u'a') + u"… (100022 bytes)"_qs},
        {"a readable one", readable, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto host = TestDesktopHost::onFreshLoopback({.secret = kSecret, .helloFrame = c.hello});
        ASSERT_TRUE(host);
        std::vector<RemoteMessage> messages;
        auto link = Link::dial(u"lan:hello"_qs, LinkKind::local, host->endpoint(), kSecret);
        link->onMessage = [&](Link &, const RemoteMessage &message) { messages.push_back(message); };
        ASSERT_TRUE(test::waitFor([&] { return link->isReady(); }));
        link->send(Msg::Hello{u"Telefon"_qs, {}, {}, u"ios"_qs, std::nullopt});
        link->send(Msg::Ping{7});
        // The pong comes after the hello: by then the hello has been read or not.
        ASSERT_TRUE(test::waitFor([&] { return !messages.empty() && std::holds_alternative<Msg::Pong>(messages.back()); }));
        // Later frames that cannot be read are skipped as ever, without a line.
        const std::size_t before = messages.size();
        host->sendGarbageFrame();
        host->sendRaw(lengthPrefixed("{\"hello\":\"\xff\"}"));
        link->send(Msg::Ping{8});
        ASSERT_TRUE(test::waitFor([&] { return messages.size() > before; }));
        EXPECT_EQ(messages.size(), c.logged.isEmpty() ? 3u : 2u);
        EXPECT_TRUE(link->isReady());

        const QStringList lines = logLinesMentioning(u"hello unreadable"_qs);
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(lines, QStringList{u"Links: lan:hello "_qs + c.logged});
        }
    }
}

TEST(LinkFailures, ADatagramTheKernelRefusesIsNotSentAndLoggedOnce)
{
    KELVOR_REQUIRE_TEST_ENV();   // the datagrams go to the fixed motion port of the host's address
    test::TempHome home;
    // A host without its motion port: the port unreachable that the first datagram earns makes the
    // kernel refuse the next one.
    auto host = TestDesktopHost::onFreshLoopback({.secret = kSecret, .motion = false});
    ASSERT_TRUE(host);
    auto link = Link::dial(u"lan:refusing"_qs, LinkKind::local, host->endpoint(), kSecret);
    ASSERT_TRUE(test::waitFor([&] { return link->isReady(); }));
    ASSERT_TRUE(link->hasMotionChannel());
    // The port unreachable comes back in its own time: send until the kernel refuses, twice.
    for (int refusal = 1; refusal <= 2; ++refusal)
        ASSERT_TRUE(test::waitFor([&] { return !link->sendMotion(Msg::KeepAlive{}); })) << "refusal " << refusal;
    const QStringList lines = logLinesMentioning(u"lan:refusing motion"_qs);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], u"Links: lan:refusing motion datagram refused: Connection refused"_qs);
    link->close();
}

TEST(LinkFailures, ADialThatNeverConnectsGivesUpAfterFiveSeconds)
{
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    // A listener whose accept queue is full drops further SYNs, so the dial hangs in connecting.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr *>(&address), length);
    // Connected means it sits in the accept queue, which is then full.
    pollfd connected {filler, POLLOUT, 0};
    ASSERT_EQ(::poll(&connected, 1, 10000), 1);

    int readies = 0, closes = 0;
    auto link = Link::dial(u"lan:silent"_qs, LinkKind::local, {u"127.0.0.1"_qs, ntohs(address.sin_port)}, kSecret);
    link->onReady = [&](Link &) { ++readies; };
    link->onClose = [&](Link &) { ++closes; };
    // The dial starts from the event loop, and its time-out with it.
    ASSERT_TRUE(test::waitFor([&] { return queue.pending() == 1; }));
    clock.set(104.999);
    queue.runDue();
    EXPECT_EQ(closes, 0);
    clock.set(105.0);
    queue.runDue();
    EXPECT_EQ(closes, 1) << "5 s after the dial";
    EXPECT_EQ(readies, 0);
    EXPECT_TRUE(logLinesMentioning(u"lan:silent"_qs).contains(u"Links: lan:silent waiting: Connection timed out"_qs));
    ::close(filler);
    ::close(listener);
}

} // namespace

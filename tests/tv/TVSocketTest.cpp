#include "Kelvor/core/Crypto.h"
#include "Kelvor/tv/TVSocket.h"
#include "Kelvor/tv/TVSocketWire.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "core/StoreTestSupport.h"
#include "peers/FloodingPort.h"
#include "peers/MainLoopWatch.h"
#include "peers/TestWebSocketServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>

#include <future>
#include <thread>

#include <sys/socket.h>

namespace {

// A self-signed certificate made by the openssl command, so the hash is checked against DER bytes
// that our code did not produce.
QSslCertificate makeCertificate(const QTemporaryDir &dir)
{
    const QString key = dir.filePath(u"key.pem"_qs), cert = dir.filePath(u"cert.pem"_qs);
    QProcess openssl;
    openssl.start(u"openssl"_qs, {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs,
                                  u"-keyout"_qs, key, u"-out"_qs, cert, u"-days"_qs, u"1"_qs, u"-subj"_qs, u"/CN=tv"_qs});
    openssl.waitForFinished(60000);
    const auto certs = QSslCertificate::fromPath(cert, QSsl::Pem);
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

// A TV's side: remembers every text it received and the last connection.
struct Server {
    explicit Server(std::optional<TestIdentity> identity)
        : server(std::move(identity))
    {
        server.onConnection = [this](QWebSocket *socket, const QUrl &) {
            last = socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this](const QString &text) { received << text; });
        };
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    }

    TestWebSocketServer server;
    QStringList received;
    QPointer<QWebSocket> last;
};

// The phone's side: what the socket reported.
struct Client {
    Client(const QUrl &url, const std::optional<QByteArray> &pin)
        : socket(TVSocket::make(url, pin))
    {
        if (!socket)
            return;
        socket->onOpen = [this] { ++opens; };
        socket->onText = [this](const QString &text) { texts << text; };
        socket->onClose = [this](const std::optional<TVSocketError> &error) { closes.push_back(error); };
    }

    std::shared_ptr<TVSocket> socket;
    int opens = 0;
    QStringList texts;
    std::vector<std::optional<TVSocketError>> closes;
};

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A TV that writes first and reads late, on a thread of its own with blocking calls: it answers the
// upgrade and sends its frames at once, then reads nothing until released, so that what the phone
// writes meanwhile fills the kernel's buffers and then the phone's own. Once released it reads the
// phone's frames up to the first pong, each as "text <size>", "pong <payload>" or "opcode <n>".
class LateReader {
public:
    // Kept small and fixed, so the kernel's share of what waits is known.
    static constexpr int receiveBuffer = 64 * 1024;

    LateReader(std::optional<TestIdentity> identity, QByteArray frames)
        : m_secure(identity.has_value())
        , m_releasedFuture(m_released.get_future())
        , m_read(m_readPromise.get_future())
    {
        std::promise<quint16> listening;
        auto port = listening.get_future();
        m_thread = std::thread([this, identity = std::move(identity), frames = std::move(frames),
                                listening = std::move(listening)]() mutable {
            m_readPromise.set_value(serve(identity, frames, listening));
        });
        m_port = port.get();
    }

    ~LateReader()
    {
        release();
        m_thread.join();
    }

    QUrl url() const
    {
        return QUrl((m_secure ? u"wss://127.0.0.1:"_qs : u"ws://127.0.0.1:"_qs) + QString::number(m_port) + u"/"_qs);
    }

    void release()
    {
        if (!std::exchange(m_releasedOnce, true))
            m_released.set_value();
    }

    bool hasRead() const { return m_read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    QStringList read() { return m_read.get(); }

private:
    class Server : public QTcpServer {
    protected:
        // One socket type for both, so that TLS can start on it.
        void incomingConnection(qintptr descriptor) override
        {
            auto *socket = new QSslSocket(this);
            socket->setSocketDescriptor(descriptor);
            addPendingConnection(socket);
        }
    };

    QStringList serve(const std::optional<TestIdentity> &identity, const QByteArray &frames,
                      std::promise<quint16> &listening)
    {
        Server server;
        // Accepted connections inherit the listener's receive buffer, fixed so it cannot grow.
        if (!server.listen(QHostAddress::LocalHost)
            || setsockopt(int(server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
            listening.set_value(0);
            return {u"no port"_qs};
        }
        listening.set_value(server.serverPort());
        if (!server.waitForNewConnection(20000))
            return {u"no connection"_qs};
        auto *socket = static_cast<QSslSocket *>(server.nextPendingConnection());
        if (identity) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(identity->certificate);
            configuration.setPrivateKey(identity->key);
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->setSslConfiguration(configuration);
            socket->startServerEncryption();
            if (!socket->waitForEncrypted(20000))
                return {u"no TLS"_qs};
        }
        QByteArray request;
        while (!request.contains("\r\n\r\n") && request.size() < 64 * 1024) {
            request += socket->readAll();
            if (!request.contains("\r\n\r\n") && !socket->waitForReadyRead(20000))
                return {u"no upgrade request"_qs};
        }
        // Written without waiting on the socket, which would read what the phone sends meanwhile.
        socket->write(upgradeAnswer(request) + frames);
        socket->flush();
        if (socket->bytesToWrite() + socket->encryptedBytesToWrite() > 0)
            return {u"the frames did not go out at once"_qs};
        m_releasedFuture.wait();

        QStringList seen;
        QByteArray input;
        QDeadlineTimer limit(30000);
        while (!limit.hasExpired()) {
            input += socket->readAll();
            while (auto frame = takeFrame(input)) {
                seen << *frame;
                if (frame->startsWith(u"pong"_qs))
                    return seen;
            }
            if (!socket->waitForReadyRead(int(limit.remainingTime())))
                break;
        }
        seen << u"no pong"_qs;
        return seen;
    }

    // The accept value is checked on its own against the protocol's worked example.
    static QByteArray upgradeAnswer(const QByteArray &request)
    {
        const QByteArray name = "Sec-WebSocket-Key:";
        if (!request.contains(name))
            return {};
        const qsizetype at = request.indexOf(name) + name.size();
        const QByteArray key = request.sliced(at, request.indexOf('\r', at) - at).trimmed();
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + TVSocketWire::acceptFor(key) + "\r\n\r\n";
    }

    // The first whole frame of the phone's (masked, unfragmented) frames, taken off the input.
    static std::optional<QString> takeFrame(QByteArray &input)
    {
        if (input.size() < 2)
            return std::nullopt;
        const auto byte = [&](qsizetype i) { return quint8(input[i]); };
        const int opcode = byte(0) & 0x0f;
        qsizetype at = 2;
        quint64 length = byte(1) & 0x7f;
        const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (input.size() < at + extra + 4)
            return std::nullopt;
        if (extra)
            length = 0;
        for (int i = 0; i < extra; ++i)
            length = length << 8 | byte(at++);
        if (quint64(input.size() - at - 4) < length)
            return std::nullopt;
        const QByteArray mask = input.sliced(at, 4);
        QByteArray payload = input.sliced(at + 4, qsizetype(length));
        input.remove(0, at + 4 + qsizetype(length));
        if (opcode == 1)
            return u"text "_qs + QString::number(payload.size());
        if (opcode != 10)
            return u"opcode "_qs + QString::number(opcode);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ mask[i % 4]);
        return u"pong "_qs + QString::fromUtf8(payload);
    }

    const bool m_secure;
    quint16 m_port = 0;
    std::promise<void> m_released;
    std::future<void> m_releasedFuture;
    bool m_releasedOnce = false;
    std::promise<QStringList> m_readPromise;
    std::future<QStringList> m_read;
    std::thread m_thread;
};

// A frame from the TV: unmasked, whole, with a payload under 126 bytes.
QByteArray tvFrame(quint8 opcode, const QByteArray &payload)
{
    return QByteArray(1, char(0x80 | opcode)) + QByteArray(1, char(payload.size())) + payload;
}

// The most the kernel's buffers of a loopback connection take in while the receiver reads nothing:
// the sender's buffer grows up to the last figure of tcp_wmem, the receiver's is fixed. 0 when the
// figures cannot be read.
qint64 kernelBuffering()
{
    QFile file(u"/proc/sys/net/ipv4/tcp_wmem"_qs);
    const QList<QByteArray> figures =
        file.open(QIODevice::ReadOnly) ? file.readAll().simplified().split(' ') : QList<QByteArray>();
    return figures.size() == 3 ? figures[2].toLongLong() + 2 * LateReader::receiveBuffer : 0;
}

TEST(LeafCertificateHash, IsTheSha256OfTheFirstCertificatesDer)
{
    QTemporaryDir dir;
    const QSslCertificate leaf = makeCertificate(dir), other = makeCertificate(dir);
    ASSERT_FALSE(leaf.isNull());
    ASSERT_FALSE(other.isNull());

    const auto hash = leafCertificateHash({leaf, other});
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(hash->size(), 32);
    EXPECT_EQ(*hash, Crypto::sha256(leaf.toDer()));
    EXPECT_NE(*hash, *leafCertificateHash({other}));
    EXPECT_FALSE(leafCertificateHash({}).has_value());
}

TEST(TVSocketUrl, BuildsOnlyAddressesThatHoldTogether)
{
    struct Case { const char *name; QString host; std::optional<QString> url; };
    const Case cases[] = {
        {"IPv4", u"192.168.1.20"_qs, u"wss://192.168.1.20:3001/"_qs},
        {"host name", u"tv.local"_qs, u"wss://tv.local:3001/"_qs},
        {"IPv6 goes in brackets", u"fe80::1"_qs, u"wss://[fe80::1]:3001/"_qs},
        {"empty", QString(), std::nullopt},
        {"a slash", u"tv/evil"_qs, std::nullopt},
        {"a space", u"my tv"_qs, std::nullopt},
        {"a port of its own", u"10.0.0.1:80"_qs, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = tvSocketUrl(true, c.host, 3001, u"/"_qs);
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.url);
    }
    EXPECT_FALSE(TVSocket::make(QUrl(u"http://10.0.0.1/"_qs), std::nullopt));
    EXPECT_FALSE(TVSocket::make(QUrl(), std::nullopt));
}

TEST(TVSocket, UnpinnedSecureSocketRecordsTheLeafAndSendsInOrderOnceOpen)
{
    const auto identity = TestIdentity::make(u"tv"_qs);
    Server tv(identity);
    Client client(tv.server.url(), std::nullopt);
    client.socket->connect();
    // Sent before the upgrade completed: they wait and go out in order.
    client.socket->send({{u"n"_qs, 1}});
    client.socket->sendText(u"two"_qs);
    client.socket->send({{u"n"_qs, 3}});
    ASSERT_TRUE(test::waitFor([&] { return tv.received.size() == 3; }));
    EXPECT_EQ(tv.received, (QStringList{json({{u"n"_qs, 1}}), u"two"_qs, json({{u"n"_qs, 3}})}));
    EXPECT_EQ(client.opens, 1);
    EXPECT_EQ(client.socket->certificateHash(), identity.hash());
    EXPECT_EQ(tv.server.upgradeRequests(), 1);
}

TEST(TVSocket, PinnedToTheTVsCertificateOpens)
{
    const auto identity = TestIdentity::make(u"tv"_qs);
    Server tv(identity);
    Client client(tv.server.url(), identity.hash());
    client.socket->connect();
    ASSERT_TRUE(test::waitFor([&] { return client.opens == 1; }));
    EXPECT_EQ(client.socket->certificateHash(), identity.hash());
    ASSERT_TRUE(test::waitFor([&] { return tv.last; }));
    tv.last->sendTextMessage(u"salut"_qs);
    ASSERT_TRUE(test::waitFor([&] { return client.texts.size() == 1; }));
    EXPECT_EQ(client.texts.first(), u"salut"_qs);
    EXPECT_TRUE(client.closes.empty());
}

// The key or token a driver sends right after opening must never reach an impostor: the refusal
// comes inside the handshake, before the upgrade request.
TEST(TVSocket, PinnedToAnotherCertificateNeverOpens)
{
    test::TempHome home;
    const auto identity = TestIdentity::make(u"impostor"_qs);
    Server tv(identity);
    Client client(tv.server.url(), Crypto::sha256("the paired TV's certificate"));
    const auto refusalsBefore = test::logLinesWith(u"TV certificate changed — refusing"_qs).size();
    client.socket->connect();
    client.socket->send({{u"client-key"_qs, u"secret"_qs}});
    ASSERT_TRUE(test::waitFor([&] { return !client.closes.empty(); }));
    test::drain();   // the aborted socket is gone: nothing it might still report can come through

    EXPECT_EQ(client.opens, 0);
    ASSERT_EQ(client.closes.size(), 1u);
    ASSERT_TRUE(client.closes[0] && client.closes[0]->tvError);
    EXPECT_EQ(*client.closes[0]->tvError, TVError::certificateChanged);
    EXPECT_EQ(client.socket->certificateHash(), identity.hash());
    EXPECT_TRUE(client.socket->closed());
    EXPECT_EQ(tv.server.connections(), 1);
    EXPECT_EQ(tv.server.upgradeRequests(), 0);
    EXPECT_TRUE(tv.received.isEmpty());
    EXPECT_EQ(test::logLinesWith(u"TV certificate changed — refusing"_qs).size(), refusalsBefore + 1);
}

TEST(TVSocket, PlainSocketHasNoHash)
{
    Server tv(std::nullopt);
    Client client(tv.server.url(), std::nullopt);
    client.socket->connect();
    ASSERT_TRUE(test::waitFor([&] { return client.opens == 1; }));
    EXPECT_EQ(client.socket->certificateHash(), std::nullopt);
}

TEST(TVSocket, CloseIsSilentAndOnce)
{
    Server tv(std::nullopt);
    Client client(tv.server.url(), std::nullopt);
    client.socket->connect();
    ASSERT_TRUE(test::waitFor([&] { return client.opens == 1 && tv.last; }));
    client.socket->close();
    client.socket->close();
    // The TV sees the normal close, and nothing comes back to the owner.
    ASSERT_TRUE(test::waitFor([&] { return !tv.last || tv.last->state() != QAbstractSocket::ConnectedState; }));
    test::drain();
    EXPECT_TRUE(client.closes.empty());
    client.socket->send({{u"late"_qs, true}});
    test::drain();
    EXPECT_TRUE(tv.received.isEmpty());
}

TEST(TVSocket, TheTVClosingReportsNoError)
{
    Server tv(std::nullopt);
    Client client(tv.server.url(), std::nullopt);
    client.socket->connect();
    ASSERT_TRUE(test::waitFor([&] { return client.opens == 1 && tv.last; }));
    tv.last->close(QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(test::waitFor([&] { return !client.closes.empty(); }));
    test::drain();   // the socket is released: a second report could only come from work already queued
    ASSERT_EQ(client.closes.size(), 1u);
    EXPECT_EQ(client.closes[0].has_value(), false);
}

TEST(TVSocket, MessagesFromTheTV)
{
    Server tv(std::nullopt);
    Client client(tv.server.url(), std::nullopt);
    client.socket->connect();
    ASSERT_TRUE(test::waitFor([&] { return client.opens == 1 && tv.last; }));

    // Bytes that are not UTF-8 still arrive, as text with replacement characters.
    tv.last->sendBinaryMessage(QByteArray("ok\xff\xfe", 4));
    ASSERT_TRUE(test::waitFor([&] { return client.texts.size() == 1; }));
    EXPECT_EQ(client.texts[0], u"ok\uFFFD\uFFFD"_qs);

    // Exactly the limit is fine; one byte more ends the socket with an error.
    tv.last->sendBinaryMessage(QByteArray(TVSocket::maximumMessageSize, 'a'));
    ASSERT_TRUE(test::waitFor([&] { return client.texts.size() == 2; }));
    EXPECT_EQ(client.texts[1].size(), TVSocket::maximumMessageSize);
    tv.last->sendBinaryMessage(QByteArray(TVSocket::maximumMessageSize + 1, 'a'));
    ASSERT_TRUE(test::waitFor([&] { return !client.closes.empty(); }));
    test::drain();   // the socket is released: a second report could only come from work already queued
    ASSERT_EQ(client.closes.size(), 1u);
    ASSERT_TRUE(client.closes[0].has_value());
    EXPECT_FALSE(client.closes[0]->tvError);
    EXPECT_EQ(client.texts.size(), 2);
}

TEST(TVSocket, AnswersPingsAndJoinsFragments)
{
    Server tv(std::nullopt);
    Client client(tv.server.url(), std::nullopt);
    client.socket->connect();
    ASSERT_TRUE(test::waitFor([&] { return client.opens == 1 && tv.last; }));
    QByteArrayList pongs;
    QObject::connect(tv.last, &QWebSocket::pong, tv.last, [&](quint64, const QByteArray &payload) { pongs << payload; });
    tv.last->ping("are you there");
    ASSERT_TRUE(test::waitFor([&] { return pongs.size() == 1; }));
    EXPECT_EQ(pongs[0], "are you there");

    tv.last->setOutgoingFrameSize(3);
    tv.last->sendTextMessage(u"în bucăți"_qs);
    ASSERT_TRUE(test::waitFor([&] { return client.texts.size() == 1; }));
    EXPECT_EQ(client.texts[0], u"în bucăți"_qs);
    EXPECT_TRUE(client.closes.empty());
}

// A TV pinging while the phone's own messages still wait to be written: the writing is held back
// (the TV reads nothing until all its pings were read), so every ping comes while more than the
// kernel takes waits in the phone's buffer. The latest ping is answered once the TV reads again,
// behind the messages, and only it: a flood of pings leaves no pile of pongs.
TEST(TVSocket, AnswersThePingThatCameWhileTheWritingWasBehind)
{
    const qint64 kernel = kernelBuffering();
    ASSERT_GT(kernel, 0) << "the kernel's buffer sizes could not be read";
    const qint64 textSize = 70000;
    const qint64 texts = (kernel + 2 * TVSocket::readStep) / textSize + 1;
    struct Case { const char *name; bool secure; int pings; };
    const Case cases[] = {
        {"plain, one ping", false, 1},
        {"TLS, one ping", true, 1},
        {"plain, 1000 pings", false, 1000},
        {"TLS, 1000 pings", true, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray frames = tvFrame(1, "fill");
        for (int i = 0; i < c.pings; ++i)
            frames += tvFrame(9, "ping " + QByteArray::number(i));
        frames += tvFrame(1, "done");
        LateReader tv(c.secure ? std::optional(TestIdentity::make(u"tv"_qs)) : std::nullopt, frames);
        Client client(tv.url(), std::nullopt);
        client.socket->onText = [&](const QString &text) {
            client.texts << text;
            if (text == u"fill")
                for (qint64 i = 0; i < texts; ++i)
                    client.socket->sendText(QString(textSize, u'x'));
        };
        client.socket->connect();
        ASSERT_TRUE(test::waitFor([&] { return client.texts.contains(u"done"_qs) || tv.hasRead(); }));
        EXPECT_TRUE(client.closes.empty());
        tv.release();
        ASSERT_TRUE(test::waitFor([&] { return tv.hasRead(); }, 60000));

        QStringList expected;
        for (qint64 i = 0; i < texts; ++i)
            expected << u"text "_qs + QString::number(textSize);
        expected << u"pong ping "_qs + QString::number(c.pings - 1);
        EXPECT_EQ(tv.read(), expected);
    }
}

// A port that answers with bytes that never end, before or after the upgrade: the socket gives up
// on its own bounds (the manual clock holds the opening limit), without holding the main loop for
// long or growing the process.
TEST(TVSocket, EndlessBytesEndItWithoutStallingOrGrowing)
{
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    QByteArray huge("\x82\x7f\x40\x00\x00\x00\x00\x00\x00\x00", 10);   // 2^62 bytes announced
    QByteArray fragment("\x01\x7f\x00\x00\x00\x00\x00\x40\x00\x00", 10);   // 4 MiB, more to come
    struct Case { const char *name; bool secure; bool upgrade; QByteArray opening; };
    const Case cases[] = {
        {"TLS, no line break", true, false, {}},
        {"plain, no line break", false, false, {}},
        {"TLS, a frame announcing 2^62 bytes", true, true, huge},
        {"plain, a 4 MiB fragment and then bytes that are no frame", false, true, fragment},
        {"TLS, a 4 MiB fragment and then bytes that are no frame", true, true, fragment},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peers::FloodingPort::Options options;
        if (c.secure)
            options.identity = TestIdentity::make(u"tv"_qs);
        options.upgrade = c.upgrade;
        options.opening = c.opening;
        peers::FloodingPort port(options);
        ASSERT_TRUE(port.isListening());
        peers::MainLoopWatch watch;
        Client client(port.url(), std::nullopt);
        client.socket->connect();
        ASSERT_TRUE(test::waitFor([&] { return !client.closes.empty(); }));
        if (peers::MainLoopWatch::measures) {
            // The work that held the loop, and the gap itself with room for a busy machine's waits.
            EXPECT_LT(watch.worstBusyMs(), 50.0);
            EXPECT_LT(watch.worstStallMs(), 200.0);
            EXPECT_LT(watch.rssGrowth(), qint64(20) << 20);
        }
        ASSERT_EQ(client.closes.size(), 1u);
        EXPECT_TRUE(client.closes[0] && !client.closes[0]->tvError);
        EXPECT_EQ(client.opens, c.upgrade ? 1 : 0);
        EXPECT_EQ(port.connections(), 1);
    }
    EXPECT_EQ(queue.pending(), 0) << "no opening limit is still waiting";
}

TEST(TVSocket, NothingListeningEndsWithAnError)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    Client client(QUrl(u"ws://127.0.0.1:"_qs + QString::number(port) + u"/"_qs), std::nullopt);
    client.socket->connect();
    ASSERT_TRUE(test::waitFor([&] { return !client.closes.empty(); }));
    test::drain();   // the socket is released: a second report could only come from work already queued
    ASSERT_EQ(client.closes.size(), 1u);
    EXPECT_TRUE(client.closes[0].has_value());
    EXPECT_EQ(client.opens, 0);
}

// A TV that takes the connection and never answers would otherwise hold the driver at connecting
// for ever; the limit is only on opening, never on an open socket that is merely quiet.
TEST(TVSocket, OpeningTimesOutAfterEightSecondsButAnOpenSocketDoesNot)
{
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    QTcpServer silent;   // accepts, then says nothing: no TLS, no upgrade answer
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Client stalled(QUrl(u"wss://127.0.0.1:"_qs + QString::number(silent.serverPort()) + u"/"_qs), std::nullopt);
    stalled.socket->connect();
    Server tv(std::nullopt);
    Client quiet(tv.server.url(), std::nullopt);
    quiet.socket->connect();
    ASSERT_TRUE(test::waitFor([&] { return silent.hasPendingConnections() && quiet.opens == 1; }));

    clock.set(107.999);
    queue.runDue();
    EXPECT_TRUE(stalled.closes.empty());
    clock.set(108);
    queue.runDue();
    ASSERT_EQ(stalled.closes.size(), 1u) << "8 s after connect";
    EXPECT_TRUE(stalled.closes[0].has_value());
    EXPECT_EQ(stalled.opens, 0);

    clock.set(1000);
    queue.runDue();
    EXPECT_TRUE(quiet.closes.empty());
    EXPECT_TRUE(quiet.socket->isOpen());
    EXPECT_EQ(queue.pending(), 0);
}

} // namespace

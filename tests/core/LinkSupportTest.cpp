// Stream framing, the TLS parameters (proved on the wire against openssl s_server) and the socket options.
#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/Links.h"

#include "TestSupport.h"

#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Writes the length as four big-endian bytes. It takes any value, so tests can announce a payload
// they never send or one over the limit.
QByteArray header(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

// Put together here and not with lengthPrefixed(), so the FrameBuffer tests do not depend on the
// code that writes frames.
QByteArray frame(const QByteArray &payload)
{
    return header(quint32(payload.size())) + payload;
}

TEST(FrameBuffer, YieldsPayloadsAsTheyComplete)
{
    // The chunks are appended one at a time, as reads from a socket would be. leftOver is what the
    // buffer must still hold once no further frame can be taken.
    struct Case {
        const char *name;
        QByteArrayList chunks;
        QByteArrayList payloads;
        bool corrupt;
        qsizetype leftOver;
    };
    const QByteArray big(300, 'b');
    // A header stays buffered until its payload is complete: header(5) with "hel" leaves 4 + 3 = 7
    // bytes. The limit itself is allowed, one more is corrupt, and corruption leaves nothing
    // buffered. Arrays with NUL bytes are given their length, since a plain literal would end at
    // the first one.
    const Case cases[] = {
        {"three bytes wait for the fourth", {QByteArray("\x00\x00\x00", 3)}, {}, false, 3},
        {"the fourth byte completes an empty frame", {QByteArray("\x00\x00\x00", 3), QByteArray(1, '\0')}, {""}, false, 0},
        {"two frames in one chunk come out in order", {frame("a") + frame("bc")}, {"a", "bc"}, false, 0},
        {"a frame split over many chunks comes out once", {header(5), "h", "el", "lo"}, {"hello"}, false, 0},
        {"an incomplete payload waits", {header(5) + "hel"}, {}, false, 7},
        {"an empty frame leaves what follows in place", {header(0) + frame("x") + header(9)}, {"", "x"}, false, 4},
        {"a header at the limit waits for its payload", {header(maxFrameLength)}, {}, false, 4},
        {"a header over the limit is corrupt at once", {header(maxFrameLength + 1)}, {}, true, 0},
        {"frames before an oversized header still come out", {frame("ok") + header(maxFrameLength + 1) + "junk"},
         {"ok"}, true, 0},
        {"nothing is taken after corruption", {header(0xFFFFFFFF), frame("late")}, {}, true, 0},
        {"a large frame", {frame(big)}, {big}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameBuffer buffer;
        QByteArrayList got;
        for (const auto &chunk : c.chunks) {
            buffer.append(chunk);
            // One chunk can complete several frames, so next() is called until it returns nullopt.
            // An empty frame yields an optional holding an empty array, which counts as true and
            // keeps the loop going.
            while (auto payload = buffer.next())
                got << *payload;
        }
        EXPECT_EQ(got, c.payloads);
        EXPECT_EQ(buffer.isCorrupt(), c.corrupt);
        EXPECT_EQ(buffer.buffered(), c.leftOver);
    }
}

TEST(FrameBuffer, StaysCorruptForever)
{
    FrameBuffer buffer;
    buffer.append(header(maxFrameLength + 1));
    EXPECT_FALSE(buffer.next());
    ASSERT_TRUE(buffer.isCorrupt());
    for (int i = 0; i < 3; ++i) {
        // A well-formed frame does not revive the stream, because after a bad length nobody can
        // tell where a frame starts. The bytes are dropped as well, so buffered() stays 0 however
        // much arrives.
        buffer.append(frame("again"));
        EXPECT_FALSE(buffer.next());
        EXPECT_EQ(buffer.buffered(), 0);
        EXPECT_TRUE(buffer.isCorrupt());
    }
}

TEST(LengthPrefixed, WritesTheBigEndianLength)
{
    // 300 is 0x012C, hence the last two bytes 01 2C.
    EXPECT_EQ(lengthPrefixed(QByteArray(300, 'x')).first(4), QByteArray("\x00\x00\x01\x2C", 4));
    EXPECT_EQ(lengthPrefixed(QByteArray(300, 'x')).size(), 304);
    EXPECT_EQ(lengthPrefixed({}), QByteArray(4, '\0'));
    // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
    // "\x03abc" would read a, b and c as part of the number.
    EXPECT_EQ(lengthPrefixed("abc"), QByteArray("\x00\x00\x00\x03" "abc", 7));
}

// The secret is the HMAC key and the fixed label is the message. OpenSslServer uses this too, so
// the handshake tests compare the link's derivation with this one.
QByteArray expectedPsk(const QString &secret)
{
    // Derived here with Qt's own HMAC, independently of the code under test.
    return QMessageAuthenticationCode::hash("kelvor-psk", secret.toUtf8(), QCryptographicHash::Sha256);
}

TEST(LinkParameters, DependOnlyOnTheSecret)
{
    const LinkParameters a = makeLinkParameters(u"correct horse"_qs);
    // A pinned value: any change to the derivation would leave the two ends of a link with
    // different keys, even if both calls in one process still agreed.
    EXPECT_EQ(a.psk.toHex(), "a1476e7e28acb4d739a73d849eaf4f5043be7ad73656041fa6ba1deea27e617e");
    EXPECT_EQ(a.pskIdentity, "kelvor");
    EXPECT_EQ(makeLinkParameters(u"correct horse"_qs).psk, a.psk);
    const LinkParameters b = makeLinkParameters(u"battery staple"_qs);
    EXPECT_NE(b.psk, a.psk);
    // The identity is the same for every secret, so it tells a peer nothing about which key is in
    // use.
    EXPECT_EQ(b.pskIdentity, a.pskIdentity);
    EXPECT_EQ(makeLinkParameters(u"șir cu diacritice"_qs).psk, expectedPsk(u"șir cu diacritice"_qs));

    EXPECT_TRUE(a.noDelay);
    EXPECT_EQ(a.connectionTimeoutSeconds, 5);
    EXPECT_TRUE(a.enableKeepalive);
    EXPECT_EQ(a.keepaliveIdleSeconds, 2);
    EXPECT_FALSE(a.includePeerToPeer);
    EXPECT_EQ(a.serviceClass, ServiceClass::responsiveData);

    // With a single suite on offer there is nothing to fall back to. A PSK suite carries no
    // certificate, so peer verification is off and knowing the shared key is what authenticates
    // both ends.
    const QSslConfiguration tls = a.tlsConfiguration();
    EXPECT_EQ(tls.protocol(), QSsl::TlsV1_2);
    ASSERT_EQ(tls.ciphers().size(), 1);
    EXPECT_EQ(tls.ciphers().front().name(), u"PSK-AES128-GCM-SHA256"_qs);
    EXPECT_EQ(tls.peerVerifyMode(), QSslSocket::VerifyNone);
}

TEST(LinkSupport, SecretKeyIsTheUtf8OfTheSecret)
{
    // Each of these four letters takes two bytes in UTF-8, so the key is 8 bytes long; a Latin-1
    // conversion would lose some of them.
    EXPECT_EQ(secretKey(u"ăîșț"_qs), u"ăîșț"_qs.toUtf8());
    EXPECT_EQ(secretKey({}), QByteArray());
    EXPECT_EQ(randomBytes(0), QByteArray());
    EXPECT_EQ(randomBytes(8).size(), 8);
}

// The result of getsockopt() is not checked: on failure the value stays -1, which matches none of
// the expected numbers.
int intOption(qintptr fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(int(fd), level, name, &value, &length);
    return value;
}

TEST(LinkParameters, SetTheTcpOptionsOnTheRealSocket)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QSslSocket socket;
    const LinkParameters parameters = makeLinkParameters(u"s"_qs);
    parameters.prepare(socket);
    bool connected = false;
    // The options are set before the flag, so once the wait below ends they are already on the
    // socket and can be read back.
    QObject::connect(&socket, &QAbstractSocket::connected, [&] {
        parameters.applySocketOptions(socket);
        connected = true;
    });
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());   // TCP only: options, not TLS
    ASSERT_TRUE(test::waitFor([&] { return connected; }));
    const qintptr fd = socket.socketDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 2);
    // The type-of-service byte holds the DSCP value above two ECN bits: AF21 is 18, and 18 << 2 =
    // 0x48.
    EXPECT_EQ(intOption(fd, IPPROTO_IP, IP_TOS), 0x48);   // AF21
}

TEST(LinkSupport, ServiceClassesBecomeTypeOfService)
{
    QUdpSocket v4;
    // Binding creates the descriptor that the option is set on. EF is DSCP 46, and 46 << 2 = 0xB8.
    ASSERT_TRUE(v4.bind(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(applyServiceClass(v4.socketDescriptor(), ServiceClass::interactiveVoice));
    EXPECT_EQ(intOption(v4.socketDescriptor(), IPPROTO_IP, IP_TOS), 0xB8);   // EF

    // IPv6 keeps the same byte in its traffic class, with an option level and name of its own, so
    // the address family has to be told apart.
    QUdpSocket v6;
    ASSERT_TRUE(v6.bind(QHostAddress::LocalHostIPv6, 0));
    EXPECT_TRUE(applyServiceClass(v6.socketDescriptor(), ServiceClass::responsiveData));
    EXPECT_EQ(intOption(v6.socketDescriptor(), IPPROTO_IPV6, IPV6_TCLASS), 0x48);

    EXPECT_FALSE(applyServiceClass(-1, ServiceClass::responsiveData));
}

// openssl s_server with the key derived from a known secret and the fixed identity: a TLS peer we did not write.
class OpenSslServer {
public:
    // Port 0 lets the system choose a free port, which port() then reads from the output. With
    // -naccept 1 the server ends after one connection, so each test needs a server of its own.
    // Merged channels put all it prints into one buffer.
    OpenSslServer(const QString &secret, const QString &address)
    {
        m_process.setProgram(u"openssl"_qs);
        m_process.setArguments({u"s_server"_qs, u"-accept"_qs, address + u":0"_qs, u"-psk"_qs,
                                QString::fromLatin1(expectedPsk(secret).toHex()), u"-psk_identity"_qs, u"kelvor"_qs,
                                u"-tls1_2"_qs, u"-nocert"_qs, u"-cipher"_qs, u"PSK-AES128-GCM-SHA256"_qs,
                                u"-naccept"_qs, u"1"_qs});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
    }
    ~OpenSslServer()
    {
        // The server may already have ended after its one connection. Otherwise it is killed and
        // waited for, so that the process is gone before its QProcess is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The port it accepts on, once it says so.
    quint16 port()
    {
        // Output is gathered across reads because the line may arrive in pieces. If it never
        // comes, the capture is empty and toUInt() gives 0, which the callers test for.
        static const QRegularExpression accept(u"ACCEPT .*:(\\d+)"_qs);
        test::waitFor([&] {
            m_output += m_process.readAll();
            return accept.match(QString::fromLatin1(m_output)).hasMatch();
        });
        return quint16(accept.match(QString::fromLatin1(m_output)).captured(1).toUInt());
    }
    QByteArray output()
    {
        // readAll() hands out just the new bytes, so they are added to what port() and earlier
        // calls collected; callers see the whole output.
        m_output += m_process.readAll();
        return m_output;
    }
    // s_server sends what it reads on its standard input to the connected client, so these bytes
    // arrive as TLS application data.
    void write(const QByteArray &bytes) { m_process.write(bytes); }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST(LinkParameters, HandshakeWithOpenSslServerAndExchangeFrames)
{
    OpenSslServer server(u"correct horse"_qs, u"127.0.0.1"_qs);
    const quint16 port = server.port();
    ASSERT_NE(port, 0) << server.output().toStdString();

    auto link = Link::dial(u"lan:openssl"_qs, LinkKind::local, {u"127.0.0.1"_qs, port}, u"correct horse"_qs);
    std::vector<RemoteMessage> messages;
    int closes = 0;
    // The callbacks are attached before the first wait, so nothing that happens while the test
    // waits goes uncounted.
    link->onMessage = [&](Link &, const RemoteMessage &message) { messages.push_back(message); };
    link->onClose = [&](Link &) { ++closes; };
    ASSERT_TRUE(test::waitFor([&] { return link->isReady(); })) << server.output().toStdString();

    // Our first frame reaches the third-party peer intact: header, then the motion key's JSON.
    ASSERT_TRUE(test::waitFor([&] { return server.output().contains("\"motionKey\""); }))
        << server.output().toStdString();
    const QByteArray out = server.output();
    EXPECT_TRUE(out.contains("CIPHER is PSK-AES128-GCM-SHA256")) << out.toStdString();
    const qsizetype json = out.indexOf("{\"motionKey\"");
    // The four length bytes stand directly before the JSON, so the index must be at least 4 to
    // read them. This also stops the test when the text is not found (-1).
    ASSERT_GE(json, 4);
    const quint32 length = qFromBigEndian<quint32>(out.constData() + json - 4);
    EXPECT_EQ(out.mid(json, length).count('{'), 2) << "one object inside another, complete";

    // And its frame reaches us.
    server.write(frame(R"({"pong":{"t":1.5,"accessibilityGranted":true}})"));
    ASSERT_TRUE(test::waitFor([&] { return !messages.empty(); }));
    // get_if gives a null pointer when the message is of another type, so this is checked before
    // its members are read.
    const auto *pong = std::get_if<Msg::Pong>(&messages.front());
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->t, 1.5);
    EXPECT_TRUE(pong->accessibilityGranted);
    EXPECT_EQ(closes, 0);
    link->close();
    // No waiting between the two lines: close() has to call onClose before it returns.
    EXPECT_EQ(closes, 1);
}

TEST(LinkParameters, WrongSecretFailsAgainstOpenSslServer)
{
    OpenSslServer server(u"the host's secret"_qs, u"127.0.0.1"_qs);
    const quint16 port = server.port();
    ASSERT_NE(port, 0);
    // Both ends use the same identity, so the derived keys are the one thing that differs, and the
    // handshake must fail on them.
    auto link = Link::dial(u"lan:openssl"_qs, LinkKind::local, {u"127.0.0.1"_qs, port}, u"another secret"_qs);
    int readies = 0, closes = 0;
    link->onReady = [&](Link &) { ++readies; };
    link->onClose = [&](Link &) { ++closes; };
    ASSERT_TRUE(test::waitFor([&] { return closes > 0; }));
    // The wait above ends at the first close; draining before the counts gives a second close or a
    // late ready the chance to show up.
    test::drain();
    EXPECT_EQ(readies, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(link->closed());
    EXPECT_FALSE(link->isReady());
}

} // namespace

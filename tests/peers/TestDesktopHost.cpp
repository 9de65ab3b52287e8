/*
 * Takes in TLS-PSK streams, Bluetooth channels and UDP motion datagrams, decodes what arrives,
 * records it for the test and answers as a host would. TLS and Bluetooth messages meet in
 * handle(), which stores each one, reports it through event() and replies through write(). A
 * motionKey message there gives the MotionOpener the key that readMotion() needs, so a datagram
 * that arrives before its key is rejected. TLS and UDP traffic need a successful listen() first;
 * acceptBluetooth() does not. Connections stay in m_connections for the life of the host, which
 * lets callbacks keep pointers to them.
 */
#include "peers/TestDesktopHost.h"

#include "Kelvor/core/MotionSealer.h"
#include "peers/FreshLoopback.h"
#include "peers/TestScreenHost.h"
#include "peers/TestServicePublisher.h"
#include "platform/BleCentral.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSslSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <sys/socket.h>

// A second key for the same sender id replaces the first, so datagrams sealed with the old key
// stop opening from then on.
void MotionOpener::addKey(const QByteArray &senderId, const QByteArray &key)
{
    m_keys[senderId] = std::make_unique<Crypto::ChaChaPoly>(key);
}

// Looks up the key by the id at the front, then opens the part behind header and nonce with it.
// The sequence number is read from the header, right after the id, and only reported: it is not
// compared with earlier ones, so a repeated datagram opens again and a test sees repeats and
// reordering for itself.
std::optional<MotionOpener::Opened> MotionOpener::open(QByteArrayView datagram)
{
    // Has to come first: the slices below and the subtraction of the tag size rely on this minimum
    // length.
    if (datagram.size() < MotionSealer::overhead)
        return std::nullopt;
    const QByteArray senderId = datagram.first(MotionSealer::idSize).toByteArray();
    const auto found = m_keys.find(senderId);
    if (found == m_keys.end())
        return std::nullopt;
    const QByteArrayView header = datagram.first(MotionSealer::headerSize);
    const char *nonce = datagram.data() + MotionSealer::headerSize;
    const QByteArrayView sealed = datagram.sliced(MotionSealer::headerSize + Crypto::ChaChaPoly::nonceSize);
    Opened opened;
    // The buffer is sized before opening because openInto writes the plaintext straight into it;
    // the plaintext is shorter than the sealed part by exactly the tag.
    opened.json.resize(sealed.size() - Crypto::ChaChaPoly::tagSize);
    if (!found->second->openInto(nonce, sealed, header, opened.json.data()))
        return std::nullopt;
    opened.senderId = senderId;
    opened.seq = qFromBigEndian<quint64>(datagram.data() + MotionSealer::idSize);
    return opened;
}

// One accepted connection, either TLS (socket set) or Bluetooth (bluetooth set). Each is allocated
// on its own, so its address holds while the vector of connections grows; the callbacks capture
// that address.
struct TestDesktopHost::Connection {
    int number = 0;
    QSslSocket *socket = nullptr;
    FrameBuffer frames;
    QByteArray bytes;   // the whole stream as it arrived
    std::unique_ptr<HostBluetoothRole> bluetooth;
    QByteArray list;    // the framed application list still to be sent listsLeft times
    int listsLeft = 0;
    QByteArray logFrame;   // the framed log line of the flood, still to be sent logsLeft times
    int logsLeft = 0;
    bool pacing = false;   // the next frames go out as the last ones leave
};

// The server takes its secret from m_options, since the parameter has been moved from by then.
// This needs m_options to stay declared before m_server.
TestDesktopHost::TestDesktopHost(Options options)
    : m_options(std::move(options))
    , m_server(std::make_unique<PskServer>(m_options.secret))
{
    m_server->onSocket = [this](QSslSocket *socket) { accept(socket); };
}

// The socket callbacks hold this host and a Connection, and m_connections is destroyed before
// m_server. Cutting the signals first keeps a late one from reaching a freed Connection.
TestDesktopHost::~TestDesktopHost()
{
    for (auto &connection : m_connections)
        if (connection->socket)
            QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
}

// All or nothing for the ports: when a later one cannot be bound, those already open are closed
// again, so a caller can retry on another address.
bool TestDesktopHost::listen()
{
    if (!m_server->listen(m_options.listen, m_options.port))
        return false;
    if (m_options.motion) {
        m_motion = std::make_unique<QUdpSocket>();
        if (!m_motion->bind(m_options.listen, motionPort)) {
            m_server->close();
            m_motion.reset();
            return false;
        }
        QObject::connect(m_motion.get(), &QUdpSocket::readyRead, m_motion.get(), [this] { readMotion(); });
    }
    if (m_options.screen) {
        m_screen = std::make_unique<TestScreenHost>(TestScreenHost::Options{.secret = m_options.secret, .listen = m_options.listen});
        m_screen->onEvent = [this](const QJsonObject &object) { event(object); };
        if (!m_screen->listen()) {
            m_server->close();
            m_motion.reset();
            m_screen.reset();
            return false;
        }
    }
    // Comes last because port() gives the real number only once the server is bound (the option
    // may be 0), and because a failed listen() should announce nothing.
    if (m_options.announceAs) {
        QList<QByteArray> txt{"id=" + m_options.id.toUtf8()};
        if (m_options.platform)
            txt << "platform=" + m_options.platform->toUtf8();
        m_publisher = std::make_unique<TestServicePublisher>(*m_options.announceAs, u"_kelvor._tcp"_qs, port(), txt);
    }
    return true;
}

bool TestDesktopHost::waitAnnounced()
{
    return m_publisher && m_publisher->waitEstablished();
}

void TestDesktopHost::withdrawAnnouncement()
{
    if (m_publisher)
        m_publisher->withdraw();
}

// An icon file that cannot be opened leaves its application in the list without an icon. JSON that
// does not parse, or is no array, gives an empty list.
std::vector<MacApp> TestDesktopHost::appsFromFixture(const QString &folder)
{
    QFile file(QDir(folder).filePath(u"apps.json"_qs));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<MacApp> apps;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = value.toObject();
        MacApp app{object.value(u"name"_qs).toString(), object.value(u"bundleID"_qs).toString(), std::nullopt};
        if (const QString icon = object.value(u"icon"_qs).toString(); !icon.isEmpty()) {
            QFile png(QDir(folder).filePath(icon));
            if (png.open(QIODevice::ReadOnly))
                app.icon = png.readAll();
        }
        apps.push_back(std::move(app));
    }
    return apps;
}

QString TestDesktopHost::appsFixtureFolder()
{
    return QStringLiteral(KELVOR_PEER_FIXTURES "/apps");
}

std::unique_ptr<TestDesktopHost> TestDesktopHost::onFreshLoopback(Options options)
{
    return peers::listeningOnFreshLoopback<TestDesktopHost>(std::move(options));
}

quint16 TestDesktopHost::port() const
{
    return m_server->port();
}

// The copy in m_options matters too: acceptBluetooth() reads the secret from there for each new
// connection.
void TestDesktopHost::setSecret(const QString &secret)
{
    m_options.secret = secret;
    m_server->setSecret(secret);
    if (m_screen)
        m_screen->setSecret(secret);
}

LinkEndpoint TestDesktopHost::endpoint() const
{
    return {m_options.listen.toString(), port()};
}

// Empty for an unknown number and for a Bluetooth connection, whose bytes are not collected here.
QByteArray TestDesktopHost::streamBytes(int connection) const
{
    for (const auto &candidate : m_connections)
        if (candidate->number == connection)
            return candidate->bytes;
    return {};
}

// Ended connections stay in the list, so the state is asked of each one; a TLS socket that is
// still closing no longer counts.
int TestDesktopHost::openConnections() const
{
    int open = 0;
    for (const auto &connection : m_connections)
        if ((connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState)
            || (connection->bluetooth && connection->bluetooth->isOpen()))
            ++open;
    return open;
}

// Numbers come from the size of the list and stay unique only because nothing is ever erased from
// it: with two entries present, the next is number 3.
TestDesktopHost::Connection &TestDesktopHost::addConnection()
{
    auto connection = std::make_unique<Connection>();
    connection->number = int(m_connections.size()) + 1;
    m_connections.push_back(std::move(connection));
    return *m_connections.back();
}

// The socket pair is made before the connection is added, so a failure returns null without using
// up a number.
std::shared_ptr<BleChannel> TestDesktopHost::acceptBluetooth(BluetoothFault fault)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    Connection &connection = addConnection();
    connection.bluetooth = std::make_unique<HostBluetoothRole>(ends[0], m_options.secret, fault);
    Connection *raw = &connection;
    connection.bluetooth->onMessage = [this, raw](const RemoteMessage &message, const QByteArray &json,
                                                  std::optional<std::uint64_t> counter) {
        // handle() appends exactly one entry to m_received, and the counter is filled into that
        // entry afterwards. An onEvent handler runs inside handle() and therefore does not see it
        // yet.
        handle(*raw, message, json);
        m_received.back().sealedAs = counter;
    };
    connection.bluetooth->onRejected = [this] { ++m_rejectedBluetoothFrames; };
    return std::make_shared<BleChannel>(ends[1]);
}

HostBluetoothRole *TestDesktopHost::bluetooth(int connection) const
{
    for (const auto &candidate : m_connections)
        if (candidate->number == connection)
            return candidate->bluetooth.get();
    return nullptr;
}

void TestDesktopHost::accept(QSslSocket *socket)
{
    ++m_handshakes;
    Connection *raw = &addConnection();
    PskServer::adopt(socket, raw->socket, [this, raw] { readConnection(*raw); });
}

// Raw chunks are kept beside the decoded frames, so streamBytes() also shows what made no message.
// An undecodable frame is reported as an event but gets no entry in m_received.
void TestDesktopHost::readConnection(Connection &connection)
{
    PskServer::readFrames(
        connection.socket, connection.frames,
        [&](const QByteArray &payload) {
            if (auto message = wireDecoder().decode(payload))
                handle(connection, *message, payload);
            else
                event({{u"channel"_qs, u"stream"_qs}, {u"connection"_qs, connection.number}, {u"undecodable"_qs, true}});
        },
        [&](const QByteArray &chunk) { connection.bytes += chunk; });
}

void TestDesktopHost::handle(Connection &connection, const RemoteMessage &message, const QByteArray &json)
{
    m_received.push_back({connection.number, message, json});
    QJsonObject object = QJsonDocument::fromJson(json).object();
    if (const auto *key = std::get_if<Msg::MotionKey>(&message)) {
        m_opener.addKey(key->id, key->key);
        // The key is a secret even here: show that it came, not what it is.
        QJsonObject inner = object.value(u"motionKey"_qs).toObject();
        // QJsonObject hands out copies, so the changed inner object must be put back. A key of 32
        // bytes shows as "(32 bytes)"; the entry in m_received keeps the JSON unchanged.
        inner[u"key"_qs] = u"(%1 bytes)"_qs.arg(key->key.size());
        object[u"motionKey"_qs] = inner;
    }
    event({{u"channel"_qs, u"stream"_qs}, {u"connection"_qs, connection.number}, {u"message"_qs, object}});

    auto reply = [&](const RemoteMessage &answer) { write(connection, answer); };
    if (std::holds_alternative<Msg::Hello>(message)) {
        if (m_options.helloFrame && connection.bluetooth)
            connection.bluetooth->sendPayload(*m_options.helloFrame);
        else if (m_options.helloFrame && connection.socket)
            connection.socket->write(lengthPrefixed(*m_options.helloFrame));
        else
            reply(Msg::Hello{m_options.name, m_options.tailscale, m_options.lan, m_options.platform, m_options.id});
        // The log frame is encoded once and sent again from the same bytes. Bluetooth connections
        // get no flood, as pacing works on the TLS socket.
        if (m_options.logFloodFrames > 0 && connection.socket) {
            connection.logFrame = lengthPrefixed(
                *wireEncoder().encode(Msg::Log{QString(m_options.logFloodBytes, u'x')}));
            connection.logsLeft = m_options.logFloodFrames;
            startPacing(connection);
        }
    } else if (const auto *ping = std::get_if<Msg::Ping>(&message)) {
        if (m_answersPings)
            reply(Msg::Pong{ping->t, m_options.accessibilityGranted});
    } else if (std::holds_alternative<Msg::ListApps>(message)) {
        // The count is set, not added to: with appsAnswers at 3 and one list still to go, another
        // request brings it back to 3. Over Bluetooth a request gets a single list, whatever
        // appsAnswers says.
        if (m_answersListApps && connection.socket) {
            const auto list = wireEncoder().encode(Msg::Apps{m_options.apps});
            connection.list = lengthPrefixed(list.value_or(QByteArray()));
            connection.listsLeft = m_options.appsAnswers;
            startPacing(connection);
        } else if (m_answersListApps) {
            reply(Msg::Apps{m_options.apps});
        }
    }
}

// Drains the socket on each signal, as readyRead does not come again for datagrams left pending.
// One that opens but decodes to no message counts as rejected, just like one that does not open.
void TestDesktopHost::readMotion()
{
    while (m_motion->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_motion->receiveDatagram();
        const auto opened = m_opener.open(datagram.data());
        std::optional<RemoteMessage> message;
        if (opened)
            message = wireDecoder().decode(opened->json);
        if (!message) {
            ++m_rejected;
            event({{u"channel"_qs, u"motion"_qs}, {u"rejected"_qs, true}, {u"bytes"_qs, datagram.data().size()}});
            continue;
        }
        m_datagrams.push_back({opened->senderId, opened->seq, *message, opened->json});
        event({{u"channel"_qs, u"motion"_qs},
               {u"seq"_qs, qint64(opened->seq)},
               {u"message"_qs, QJsonDocument::fromJson(opened->json).object()}});
    }
}

void TestDesktopHost::event(const QJsonObject &object)
{
    if (onEvent)
        onEvent(object);
}

// A message that cannot be encoded, or a connection whose socket is gone, is skipped silently,
// which lets send() go over ended connections too.
void TestDesktopHost::write(Connection &connection, const RemoteMessage &message)
{
    if (connection.bluetooth) {
        connection.bluetooth->send(message);   // sealed once the phone is authenticated
        return;
    }
    if (auto encoded = wireEncoder().encode(message); encoded && connection.socket)
        connection.socket->write(lengthPrefixed(*encoded));
}

// The signal is connected once per connection; a second connect would run sendPaced() twice for
// every write that leaves. The direct call at the end starts things off, since no signal comes
// while nothing is being written.
void TestDesktopHost::startPacing(Connection &connection)
{
    if (!connection.pacing) {
        connection.pacing = true;
        QObject::connect(connection.socket, &QSslSocket::encryptedBytesWritten, connection.socket,
                         [this, raw = &connection] { sendPaced(*raw); });
    }
    sendPaced(connection);
}

void TestDesktopHost::sendPaced(Connection &connection)
{
    // The next frame once the last has nearly gone out, as a host streaming them would: encrypting
    // them all at once would hold this host up, not the app. The lists go before the log.
    constexpr qint64 ahead = 1024 * 1024;
    // Bytes move from the plain buffer to the encrypted one, so both are counted. The test comes
    // before the write and the last frame may overshoot: with empty buffers and frames of 400 KiB,
    // it writes at 0, 400 and 800 KiB and stops at about 1200. A frame larger than the limit still
    // goes out.
    while (connection.socket->bytesToWrite() + connection.socket->encryptedBytesToWrite() < ahead) {
        if (connection.listsLeft > 0) {
            connection.socket->write(connection.list);
            --connection.listsLeft;
        } else if (connection.logsLeft > 0) {
            connection.socket->write(connection.logFrame);
            --connection.logsLeft;
        } else {
            break;
        }
    }
}

void TestDesktopHost::send(const RemoteMessage &message)
{
    for (auto &connection : m_connections)
        write(*connection, message);
}

void TestDesktopHost::sendRaw(const QByteArray &bytes)
{
    for (auto &connection : m_connections) {
        if (connection->socket)
            connection->socket->write(bytes);
        else if (connection->bluetooth)
            connection->bluetooth->sendRaw(bytes);
    }
}

// The length prefix is correct, so the receiver's framing accepts it and only the decoding of the
// payload can fail.
void TestDesktopHost::sendGarbageFrame()
{
    sendRaw(lengthPrefixed("this is no message"));
}

void TestDesktopHost::sendOversizedHeader()
{
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(quint32(maxFrameLength + 1), header.data());
    sendRaw(header);
}

// Of a frame with 100 bytes of payload only the first 14 bytes go out: the four-byte header and 10
// bytes of payload. Bluetooth connections are left alone.
void TestDesktopHost::closeMidFrame()
{
    const QByteArray half = lengthPrefixed(QByteArray(100, 'x')).first(14);
    for (auto &connection : m_connections) {
        if (!connection->socket)
            continue;
        connection->socket->write(half);
        connection->socket->disconnectFromHost();   // writes what is pending, then ends the stream
    }
}

// Only the connections end: the server goes on listening, and what they carried can still be read
// by number.
void TestDesktopHost::closeConnections()
{
    for (auto &connection : m_connections) {
        if (connection->socket)
            connection->socket->disconnectFromHost();
        else if (connection->bluetooth)
            connection->bluetooth->close();
    }
}

#include "Kelvor/core/Links.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/BluetoothHandshake.h"
#include "Kelvor/core/MotionSealer.h"
#include "Kelvor/core/RawValues.h"
#include "Kelvor/core/StreamPipe.h"
#include "Kelvor/core/WireConstants.h"
#include "platform/ConnectGuard.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/SerialQueue.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSslSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr qint64 readChunk = 65536;   // the most one read takes off the stream at a time
constexpr qsizetype shownHelloBytes = 256;   // the most of an unreadable hello a log line shows
// The most one turn of the event loop reads while more keeps coming: a host streaming megabytes
// would otherwise keep the main thread reading (and every other link waiting) until it stops.
constexpr qint64 readPerTurn = 1024 * 1024;
// A frame this large (in practice only an application list grows so) is decoded off the main thread:
// parsing megabytes would hold up every other message of every link, pongs included.
constexpr qsizetype decodeAsideFrom = 64 * 1024;
// The most of a link's frames that may wait for the decoding thread (or be decoded there) while
// the link reads on. Past it the link leaves its socket alone until the backlog drains, so TCP holds
// the host back as it did when everything was decoded on the main thread: a host sending frames of
// 16 MiB without a pause costs two or three of them in memory, not all it sends.
constexpr qsizetype asideBacklogLimit = 32 * 1024 * 1024;

SerialQueue &asideDecoding()
{
    static SerialQueue queue;
    return queue;
}

// What the rows show; "Wi‑Fi" has a non-breaking hyphen (U+2011), so the name never wraps.
constexpr auto kinds = rawValues<LinkKind>("Rețea locală", "Wi\u2011Fi direct", "Tailscale", "Bluetooth");
constexpr auto kindCases = rawValues<LinkKind>("local", "direct", "tailscale", "bluetooth");

// Interfaces of peer-to-peer Wi-Fi: Apple's AWDL and low-latency WLAN, and Linux's Wi-Fi Direct groups.
const QStringView directPrefixes[] = {u"awdl", u"llw", u"p2p-"};
// Tunnels: Apple's utun (Tailscale's interface there) and Tailscale's own on Linux.
const QStringView tunnelPrefixes[] = {u"utun", u"tailscale"};

bool hasAnyPrefix(const QStringList &names, const auto &prefixes)
{
    for (const QString &name : names)
        for (QStringView prefix : prefixes)
            if (name.startsWith(prefix))
                return true;
    return false;
}

// An IPv4 peer reached through an IPv6 socket shows as ::ffff:a.b.c.d; we want the plain address.
QHostAddress plain(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

bool toSockaddr(const QHostAddress &address, quint16 port, sockaddr_storage &out, socklen_t &length)
{
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        // The scope names the interface of a link-local address; without it the datagram has no way out.
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            in6->sin6_scope_id = numeric ? index : uint(QNetworkInterface::interfaceIndexFromName(scope));
        }
        length = sizeof *in6;
        return true;
    }
    return false;
}

} // namespace

QString toRaw(LinkKind kind)
{
    return kinds.text(kind);
}

std::optional<LinkKind> linkKindFromRaw(QStringView raw)
{
    return kinds.find(raw);
}

QString caseName(LinkKind kind)
{
    return kindCases.text(kind);
}

LinkKind classifyLinkKind(LinkKind dialled, const QStringList &interfaceNames)
{
    if (dialled == LinkKind::tailscale)
        return dialled;
    // Every name is tested for peer-to-peer Wi-Fi before any is tested for a tunnel.
    if (hasAnyPrefix(interfaceNames, directPrefixes))
        return LinkKind::direct;
    if (hasAnyPrefix(interfaceNames, tunnelPrefixes))
        return LinkKind::tailscale;
    return dialled;
}

QStringList interfacesWithAddress(const QHostAddress &localAddress)
{
    QHostAddress wanted = plain(localAddress);
    const QString scope = wanted.scopeId();
    wanted.setScopeId({});
    QStringList names;
    if (!scope.isEmpty()) {
        bool numeric = false;
        const int index = scope.toInt(&numeric);
        const QString name = numeric ? QNetworkInterface::interfaceNameFromIndex(index) : scope;
        if (!name.isEmpty())
            names << name;
    }
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            QHostAddress address = plain(entry.ip());
            address.setScopeId({});
            if (address == wanted && !names.contains(interface.name()))
                names << interface.name();
        }
    }
    return names;
}

struct Link::Private {
    enum class Connection { setup, preparing, waiting, ready, failed, cancelled };
    static constexpr auto connectionNames = rawValues<Connection>("setup", "preparing", "waiting", "ready", "failed", "cancelled");

    ~Private()
    {
        if (motion >= 0)
            ::close(motion);
    }

    LinkParameters parameters;
    // The dial's time-out, on the main queue (a test's manual one steps it); cancelled once connected.
    std::shared_ptr<MainQueue::WorkItem> connectTimeout;

    void cancelConnectTimeout()
    {
        if (connectTimeout)
            connectTimeout->cancel();
    }
    Connection connection = Connection::setup;
    bool tcpConnected = false;
    int motion = -1;   // the UDP motion channel: a connected, non-blocking datagram socket
    bool motionRefused = false;   // the kernel refused a datagram of this link (logged once)
    bool heardFrom = false;       // the host's first frame, its hello, has arrived
    int decodingAside = 0;        // frames handed to the decoding thread and not yet back
    qsizetype asideBytes = 0;     // their size
    bool readingPaused = false;   // the backlog is over its limit: the socket waits until it drains
    // The link's own end, waiting for the frames decoded aside: none, or the stream's error (empty
    // when it simply ended).
    std::optional<QString> ending;
};

struct Link::PendingHandshake {
    QByteArray transcript;
    std::shared_ptr<FrameCipher> cipher;
};

Link::Link(const QString &id, LinkKind kind)
    : m_id(id)
    , m_kind(kind)
    , m_openedAt(MediaClock::now())
    , m_private(std::make_unique<Private>())
{
}

Link::~Link()
{
    if (m_connection) {
        // Late socket events must find nothing; the socket may be inside its own signal right now.
        QObject::disconnect(m_connection, nullptr, nullptr, nullptr);
        m_private->cancelConnectTimeout();
        m_connection->abort();
        m_connection->deleteLater();
    }
}

std::shared_ptr<Link> Link::dial(const QString &id, LinkKind kind, const LinkEndpoint &endpoint, const QString &secret)
{
    std::shared_ptr<Link> link(new Link(id, kind));
    link->start(endpoint, secret);
    return link;
}

void Link::start(const LinkEndpoint &endpoint, const QString &secret)
{
    m_private->parameters = makeLinkParameters(secret);
    m_connection = new QSslSocket;
    // Unbounded, the socket would take in (and decrypt) whatever a host streams for as long as it
    // streams, in one turn of the event loop; bounded, TCP holds the rest back until it is read.
    m_connection->setReadBufferSize(readPerTurn);
    m_private->parameters.prepare(*m_connection);

    const std::weak_ptr<Link> weak = weak_from_this();
    QSslSocket *socket = m_connection;
    QObject::connect(socket, &QAbstractSocket::connected, socket, [weak] {
        if (auto self = weak.lock()) {
            self->m_private->tcpConnected = true;
            self->m_private->cancelConnectTimeout();
            self->m_private->parameters.applySocketOptions(*self->m_connection);
        }
    });
    QObject::connect(socket, &QSslSocket::encrypted, socket, [weak] {
        if (auto self = weak.lock())
            self->encrypted();
    });
    QObject::connect(socket, &QIODevice::readyRead, socket, [weak] {
        if (auto self = weak.lock())
            self->readAvailable();
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [weak](QAbstractSocket::SocketError error) {
        auto self = weak.lock();
        if (!self || self->m_closed)
            return;
        const QString text = self->m_connection->errorString();
        if (error == QAbstractSocket::RemoteHostClosedError && self->m_isReady)
            self->streamEnded({});
        else if (!self->m_private->tcpConnected)
            self->connectionState(int(Private::Connection::waiting), text);
        else if (self->m_isReady)
            self->streamEnded(text);
        else
            self->connectionState(int(Private::Connection::failed), text);
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [weak] {
        auto self = weak.lock();
        if (self && !self->m_closed) {
            if (self->m_isReady)
                self->streamEnded({});
            else
                self->connectionState(int(Private::Connection::failed), self->m_connection->errorString());
        }
    });

    // Dial from the event loop: nothing may reach the owner before it has set its callbacks.
    QMetaObject::invokeMethod(
        socket,
        [weak, endpoint] {
            auto self = weak.lock();
            if (!self || self->m_closed)
                return;
            self->connectionState(int(Private::Connection::preparing), {});
            self->m_private->connectTimeout =
                MainQueue::after(self->m_private->parameters.connectionTimeoutSeconds, [weak] {
                    if (auto link = weak.lock(); link && !link->m_closed && !link->m_private->tcpConnected)
                        link->connectionState(int(Private::Connection::waiting), u"Connection timed out"_qs);
                });
            // A host that took the connection and reset it at once fails the link as a connection
            // that closed before the handshake; any other end of the dial is the network's.
            ConnectGuard::connectToHostEncrypted(
                self->m_connection, endpoint.host, endpoint.port, [weak](const ConnectGuard::Failure &failure) {
                    if (auto link = weak.lock(); link && !link->m_closed)
                        link->connectionState(
                            int(failure.reached ? Private::Connection::failed : Private::Connection::waiting),
                            failure.error);
                });
        },
        Qt::QueuedConnection);
}

std::shared_ptr<Link> Link::overChannel(std::shared_ptr<BleChannel> channel, const QString &id,
                                        const QString &secret)
{
    std::shared_ptr<Link> link(new Link(id, LinkKind::bluetooth));
    link->m_pipe = StreamPipe::make(std::move(channel));
    const std::weak_ptr<Link> weak = link;
    link->m_pipe->onMessage = [weak, handshake = BluetoothHandshake(BluetoothHandshake::Role::phone, secret)](
                                  const RemoteMessage &message) {
        if (auto self = weak.lock())
            self->handleBluetooth(handshake, message);
    };
    // Frames before the handshake is done are the handshake's own; the first one after it is the hello.
    link->m_pipe->onUnreadable = [weak](QByteArrayView payload, const QString &error) {
        if (auto self = weak.lock(); self && self->m_isReady)
            self->firstFrame(payload.first(std::min(payload.size(), shownHelloBytes)), payload.size(), false, error);
    };
    link->m_pipe->onClose = [weak] {
        if (auto self = weak.lock())
            self->finish();   // the pipe is closed already
    };
    return link;
}

void Link::handleBluetooth(const BluetoothHandshake &handshake, const RemoteMessage &message)
{
    if (m_isReady) {
        firstFrame({}, 0, true, {});
        if (onMessage)
            onMessage(*this, message);
        return;
    }
    if (const auto *challenge = std::get_if<Msg::Challenge>(&message)) {
        if (challenge->nonce.size() != BluetoothHandshake::nonceSize || m_pendingHandshake) {
            close();
            return;
        }
        const QByteArray transcript = challenge->nonce + challenge->key + handshake.publicKey();
        std::shared_ptr<FrameCipher> cipher = handshake.finish(challenge->key, transcript);
        if (!cipher) {
            close();
            return;
        }
        m_pendingHandshake = std::make_shared<PendingHandshake>(PendingHandshake{transcript, std::move(cipher)});
        // Still plain: the pipe gets its cipher only once the host has proved the secret too.
        if (m_pipe)
            m_pipe->send(Msg::Auth{handshake.publicKey(),
                                   handshake.proof(WireConstants::bluetoothPhoneProofLabel, transcript)});
    } else if (const auto *authOK = std::get_if<Msg::AuthOK>(&message)) {
        if (m_pendingHandshake
            && handshake.verify(authOK->proof, WireConstants::bluetoothHostProofLabel,
                                m_pendingHandshake->transcript)) {
            if (m_pipe)
                m_pipe->setCipher(m_pendingHandshake->cipher);
            m_pendingHandshake.reset();
            markReady();
        } else {
            AppLog::log(u"Bluetooth peer failed authentication"_qs);
            close();
        }
    }
    // Anything else before the host has proved itself is ignored.
}

bool Link::hasMotionChannel() const
{
    return m_private->motion >= 0 && m_sealer;
}

void Link::connectionState(int value, const QString &error)
{
    using Connection = Private::Connection;
    const auto state = Connection(value);
    if (state == m_private->connection)
        return;
    m_private->connection = state;

    // The id carries a host from the host's own announcement, and the socket's errors may name it.
    const QString id = AppLog::escaped(m_id);
    const QString reason = AppLog::escaped(error);
    const bool withError = state == Connection::waiting || state == Connection::failed;
    AppLog::log(id + u' ' + Private::connectionNames.text(state) + (withError ? u'(' + reason + u')' : QString()));

    switch (state) {
    case Connection::waiting:
        // A link never waits for a better path: the owner dials again instead.
        AppLog::log(id + u" waiting: "_qs + reason);
        close();
        break;
    case Connection::failed:
    case Connection::cancelled:
        finish();
        break;
    default:
        break;
    }
}

void Link::encrypted()
{
    if (m_closed)
        return;
    connectionState(int(Private::Connection::ready), {});

    if (m_kind != LinkKind::tailscale)
        m_kind = classifyLinkKind(m_kind, interfacesWithAddress(m_connection->localAddress()));

    const QHostAddress peer = plain(m_connection->peerAddress());
    if (!peer.isNull()) {
        m_remoteHost = peer.toString();
        openMotion(peer);
    }
    markReady();
    if (!m_closed)
        readAvailable();
}

// The motion channel is a plain POSIX socket rather than a QUdpSocket: every move is one send() on
// a connected, non-blocking socket, straight from the input path, with no event-loop round, no
// buffering and no allocation of Qt's own; the kernel's verdict comes back from that very call; and
// the traffic class is set on the descriptor itself.
void Link::openMotion(const QHostAddress &address)
{
    sockaddr_storage remote;
    socklen_t length = 0;
    if (!toSockaddr(address, motionPort, remote, length))
        return;
    const int fd = ::socket(remote.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    applyServiceClass(fd, ServiceClass::interactiveVoice);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&remote), length) != 0) {
        ::close(fd);
        return;
    }
    m_private->motion = fd;
    m_sealer = std::make_unique<MotionSealer>();
}

void Link::markReady()
{
    if (m_isReady)
        return;
    m_isReady = true;
    // The host needs the key before our first datagram and before the owner's first message.
    if (m_sealer)
        send(m_sealer->announcement());
    if (onReady)
        onReady(*this);
}

void Link::send(const RemoteMessage &message)
{
    if (!m_isReady || m_private->ending)
        return;
    if (m_connection) {
        const std::optional<QByteArray> json = wireEncoder().encode(message);
        if (!json)
            return;   // an empty frame would only be skipped by the host
        m_connection->write(lengthPrefixed(*json));
    } else if (m_pipe) {
        const auto keep = shared_from_this();   // a failed seal closes us, and the owner may let go
        m_pipe->send(message);
    }
}

bool Link::sendMotion(const RemoteMessage &message)
{
    if (!m_isReady || m_private->motion < 0 || !m_sealer)
        return false;
    const std::optional<QByteArray> datagram = m_sealer->seal(message);
    if (!datagram)
        return false;
    // A datagram lost on the way is simply lost: the next move carries the running sums anyway. One
    // the kernel refuses (a full buffer, no route, the host's port closed) did not leave at all.
    const ssize_t sent =
        ::send(m_private->motion, datagram->constData(), size_t(datagram->size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0)
        return true;
    const int error = errno;
    if (!m_private->motionRefused) {
        // Once per link: a host without its motion port would otherwise fill the log 20 times a second.
        m_private->motionRefused = true;
        AppLog::log(AppLog::escaped(m_id) + u" motion datagram refused: "_qs
                    + QString::fromLocal8Bit(std::strerror(error)));
    }
    return false;
}

void Link::readAvailable(bool all)
{
    if (!m_isReady || m_closed || m_private->ending || !m_connection)
        return;
    qint64 read = 0;
    while (!m_closed && !m_private->ending && m_connection->bytesAvailable() > 0) {
        if (!all && m_private->asideBytes > asideBacklogLimit) {
            m_private->readingPaused = true;   // the decoded frames read on (asideReturned)
            return;
        }
        if (!all && read >= readPerTurn) {
            // The rest in a later turn; no new readyRead comes for bytes already buffered.
            if (!m_readLater) {
                m_readLater = true;
                QMetaObject::invokeMethod(m_connection, [weak = weak_from_this()] {
                    if (auto self = weak.lock()) {
                        self->m_readLater = false;
                        self->readAvailable();
                    }
                }, Qt::QueuedConnection);
            }
            return;
        }
        const QByteArray chunk = m_connection->read(readChunk);
        if (chunk.isEmpty())
            break;
        read += chunk.size();
        receive(chunk);
    }
}

void Link::receive(QByteArrayView content)
{
    m_frames.append(content);
    while (!m_closed) {
        const std::optional<QByteArray> payload = m_frames.next();
        if (!payload)
            break;
        // Frames behind one decoded aside go the same way, so messages keep the order they came in
        // (the hello first of all).
        if (payload->size() >= decodeAsideFrom || m_private->decodingAside > 0) {
            decodeAside(std::move(*payload));
            continue;
        }
        // Frames that are no message of ours are skipped; only a corrupt header ends the link.
        QString error;
        const std::optional<RemoteMessage> message = wireDecoder().decode(*payload, &error);
        firstFrame(payload->first(std::min(payload->size(), shownHelloBytes)), payload->size(), message.has_value(),
                   error);
        if (message && onMessage)
            onMessage(*this, *message);
    }
    if (m_frames.isCorrupt())
        endOnceDelivered({});
}

// The host's first frame is its hello, without which the computer never counts as connected: when
// it cannot be read, say why, so an endless "connecting" has something to go on. Only the head of
// what came is shown.
void Link::firstFrame(QByteArrayView head, qsizetype size, bool readable, const QString &error)
{
    if (m_private->heardFrom)
        return;
    m_private->heardFrom = true;
    if (readable)
        return;
    QString line = AppLog::escaped(m_id) + u" hello unreadable ("_qs + AppLog::escaped(error) + u"): "_qs
                   + AppLog::escaped(QString::fromUtf8(head));
    if (size > head.size())
        line += u"… (%1 bytes)"_qs.arg(size);
    AppLog::log(line);
}

void Link::decodeAside(QByteArray payload)
{
    struct Decoded {
        std::optional<RemoteMessage> message;
        QString error;
        QByteArray head;   // for the log line of an unreadable hello
        qsizetype size = 0;
    };
    ++m_private->decodingAside;
    m_private->asideBytes += payload.size();
    asideDecoding().post<Decoded>(
        [payload = std::move(payload)]() mutable {
            Decoded decoded;
            decoded.message = wireDecoder().decode(payload, &decoded.error);
            decoded.head = payload.first(std::min(payload.size(), shownHelloBytes));
            decoded.size = payload.size();
            const bool large = payload.size() >= decodeAsideFrom;
            payload = QByteArray();
            if (large)
                SerialQueue::releaseFreedMemory();   // the frame and the parser's tree, megabytes each
            return decoded;
        },
        [self = weak_from_this()](Decoded decoded) {
            const auto link = self.lock();
            if (!link)
                return;
            --link->m_private->decodingAside;
            link->m_private->asideBytes -= decoded.size;
            if (link->m_closed)
                return;
            link->firstFrame(decoded.head, decoded.size, decoded.message.has_value(), decoded.error);
            if (decoded.message && link->onMessage)
                link->onMessage(*link, *decoded.message);
            link->asideReturned();
        });
}

void Link::asideReturned()
{
    if (m_closed)
        return;
    if (m_private->ending) {
        if (m_private->decodingAside == 0)
            endNow();
        return;
    }
    if (m_private->readingPaused && m_private->asideBytes <= asideBacklogLimit) {
        m_private->readingPaused = false;
        readAvailable();
    }
}

void Link::streamEnded(const QString &error)
{
    // Whatever arrived before the end is still handed on, in order.
    readAvailable(true);
    endOnceDelivered(error);
}

void Link::endOnceDelivered(const QString &error)
{
    if (m_closed || m_private->ending)
        return;
    m_private->ending = error;
    if (m_private->decodingAside == 0)
        endNow();
}

void Link::endNow()
{
    const QString error = m_private->ending.value_or(QString());
    if (error.isEmpty())
        close();
    else
        connectionState(int(Private::Connection::failed), error);
}

void Link::close()
{
    const auto keepAlive = shared_from_this();   // the owner may release us from inside onClose
    if (m_private->motion >= 0) {
        ::close(m_private->motion);
        m_private->motion = -1;
    }
    if (m_connection) {
        m_private->cancelConnectTimeout();
        using Connection = Private::Connection;
        if (m_private->connection != Connection::failed && m_private->connection != Connection::cancelled) {
            const QSignalBlocker quiet(m_connection);   // its own teardown signals would only echo this close
            m_connection->abort();
        }
    }
    if (m_pipe)
        m_pipe->close();   // reports through finish below, or does nothing when already closed
    if (m_connection && m_private->connection != Private::Connection::failed)
        connectionState(int(Private::Connection::cancelled), {});
    finish();
}

void Link::finish()
{
    if (m_closed)
        return;
    m_closed = true;
    m_isReady = false;
    const auto keepAlive = shared_from_this();   // the owner may release us from inside its callback
    if (onClose)
        onClose(*this);
}

#include "Kelvor/tv/TVCursor.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/SecretStore.h"
#include "platform/ConnectGuard.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QTcpSocket>
#include <QUrl>

namespace {

// One read takes at most this much; with the socket's own buffer capped, a peer that floods us
// costs bounded memory.
constexpr qint64 readChunk = 4096;
constexpr qint64 socketBufferLimit = 64 * 1024;

} // namespace

std::shared_ptr<TVCursor> TVCursor::create(const QString &host, const QString &secret)
{
    auto bytes = TVCursorWire::decodeSecret(secret);
    if (!bytes)
        return nullptr;
    return std::shared_ptr<TVCursor>(new TVCursor(host, *bytes));
}

QString TVCursor::secretAccount(const QString &tvID)
{
    return u"tvcursor."_qs + tvID;
}

std::shared_ptr<TVCursor> TVCursor::forTV(const TVDevice &tv, Keychain &keychain)
{
    const auto secret = readSecret(secretAccount(tv.id), keychain);
    return secret ? create(tv.host, *secret) : nullptr;
}

std::optional<TVDevice> TVCursor::pair(const QUrl &url, const std::vector<TVDevice> &tvs,
                                       const std::optional<QString> &selectedID, Keychain &keychain)
{
    const auto link = TVCursorWire::PairingLink::fromUrl(url);
    if (!link)
        return std::nullopt;
    std::vector<const TVDevice *> candidates;
    for (const TVDevice &tv : tvs)
        if (tv.brand == TVBrand::androidTV)
            candidates.push_back(&tv);
    const auto firstWhere = [&](auto predicate) -> const TVDevice * {
        for (const TVDevice *tv : candidates)
            if (predicate(*tv))
                return tv;
        return nullptr;
    };
    const TVDevice *chosen = nullptr;
    if (link->host)
        chosen = firstWhere([&](const TVDevice &tv) { return tv.host == *link->host; });
    if (!chosen && selectedID)
        chosen = firstWhere([&](const TVDevice &tv) { return tv.id == *selectedID; });
    if (!chosen && candidates.size() == 1)
        chosen = candidates.front();
    if (!chosen)
        return std::nullopt;
    storeSecret(link->secret, secretAccount(chosen->id), keychain);
    return *chosen;
}

TVCursor::TVCursor(const QString &host, QByteArray secret)
    : m_host(host)
    , m_secret(std::move(secret))
    , m_lastPong(MediaClock::now())
{
}

TVCursor::~TVCursor()
{
    if (m_pinger)
        m_pinger->cancel();
    dropConnection();   // quietly: the owner is letting go, it wants no more callbacks
}

void TVCursor::start()
{
    if (m_running)
        return;
    m_running = true;
    connect();
    schedulePing();
}

void TVCursor::stop()
{
    m_running = false;
    if (m_pinger)
        m_pinger->cancel();
    m_pinger.reset();
    dropConnection();
    setReady(false);
}

void TVCursor::move(double dx, double dy)
{
    sendFrame(FrameType::move, TVCursorWire::pairPayload(dx, dy));
}

void TVCursor::scroll(double dx, double dy)
{
    sendFrame(FrameType::scroll, TVCursorWire::pairPayload(dx, dy));
}

void TVCursor::sendFrame(FrameType type, QByteArrayView payload)
{
    if (!m_isReady || !m_connection || !m_sealer)
        return;
    if (const auto frame = m_sealer->seal(type, payload))
        m_connection->write(*frame);
}

void TVCursor::connect()
{
    if (!m_running)
        return;
    dropConnection();
    auto *socket = new QTcpSocket;
    socket->setReadBufferSize(socketBufferLimit);
    m_connection = socket;
    m_phase = Phase::connecting;

    // Events of a connection that was replaced or dropped find it no longer current and do nothing.
    const std::weak_ptr<TVCursor> weak = weak_from_this();
    const auto current = [weak, socket]() -> std::shared_ptr<TVCursor> {
        auto self = weak.lock();
        return self && self->m_connection == socket ? self : nullptr;
    };
    QObject::connect(socket, &QAbstractSocket::connected, socket, [current] {
        if (auto self = current())
            self->connected();
    });
    QObject::connect(socket, &QIODevice::readyRead, socket, [current] {
        if (auto self = current())
            self->readAvailable();
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [current] {
        if (auto self = current())
            self->connectionFailed();
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [current] {
        if (auto self = current())
            self->connectionFailed();
    });
    armDeadline(connectTimeout);
    // A reset while connecting fails the attempt like any error: the retry comes 3.0 s later.
    ConnectGuard::connectToHost(socket, m_host, port, [current](const ConnectGuard::Failure &) {
        if (auto self = current())
            self->connectionFailed();
    });
}

void TVCursor::reconnect()
{
    dropConnection();
    setReady(false);
    if (!m_running)
        return;
    // Several failures in a row still open one connection: a retry that finds one does nothing.
    MainQueue::after(retryDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->m_running && !self->m_connection)
            self->connect();
    });
}

void TVCursor::dropConnection()
{
    if (m_deadline)
        m_deadline->cancel();
    m_deadline.reset();
    m_phase = Phase::idle;
    m_handshake.reset();
    if (!m_connection)
        return;
    // The socket may be inside one of its own signals right now.
    QObject::disconnect(m_connection, nullptr, nullptr, nullptr);
    m_connection->abort();
    m_connection->deleteLater();
    m_connection = nullptr;
}

void TVCursor::armDeadline(double seconds)
{
    if (m_deadline)
        m_deadline->cancel();
    // Nothing of the handshake has a time-out of its own: a TV that accepts and never answers
    // would otherwise hold the link, not ready and never retried, for as long as it runs.
    m_deadline = MainQueue::after(seconds, [weak = weak_from_this(), socket = m_connection] {
        if (auto self = weak.lock(); self && self->m_connection == socket && !self->m_isReady)
            self->reconnect();
    });
}

void TVCursor::setReady(bool ready)
{
    if (!assign(m_isReady, ready))
        return;
    // The host came from an announcement or a pairing link.
    AppLog::log(u"TV cursor "_qs + AppLog::escaped(m_host) + u": "_qs + (ready ? u"conectat"_qs : u"deconectat"_qs));
    if (const auto callback = onReady)
        callback(ready);
}

void TVCursor::schedulePing()
{
    m_pinger = MainQueue::after(pingInterval, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->m_running)
            return;
        self->schedulePing();
        self->ping();
    });
}

void TVCursor::ping()
{
    if (!m_isReady)
        return;
    const double now = MediaClock::now();
    if (now - m_lastPong > pongTimeout) {
        reconnect();
        return;
    }
    sendFrame(FrameType::ping, TVCursorWire::pingPayload(now));
}

void TVCursor::connected()
{
    m_connection->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    armDeadline(handshakeTimeout);
    m_nonceP = Crypto::randomBytes(TVCursorWire::nonceSize);
    m_phase = Phase::awaitingNonce;
    m_connection->write(QByteArray(TVCursorWire::hello) + m_nonceP);
}

void TVCursor::connectionFailed()
{
    QTcpSocket *const socket = m_connection;
    // What the TV sent before it closed still counts.
    readAvailable();
    if (socket == m_connection)   // unless the owner stopped or restarted the link meanwhile
        reconnect();
}

void TVCursor::readAvailable()
{
    QTcpSocket *const socket = m_connection;
    // Each step may replace or drop the connection (a wrong proof, the owner's callbacks).
    while (socket && socket == m_connection) {
        switch (m_phase) {
        case Phase::awaitingNonce:
            if (socket->bytesAvailable() < TVCursorWire::nonceSize)
                return;
            answer(socket->read(TVCursorWire::nonceSize));
            break;
        case Phase::awaitingProof:
            if (socket->bytesAvailable() < TVCursorWire::proofSize)
                return;
            verify(socket->read(TVCursorWire::proofSize));
            break;
        case Phase::ready:
            receiveFrames();
            return;
        case Phase::idle:
        case Phase::connecting:
            return;
        }
    }
}

void TVCursor::answer(const QByteArray &nonceT)
{
    m_handshake = TVCursorWire::Handshake::derive(m_secret, m_nonceP + nonceT);
    m_phase = Phase::awaitingProof;
    m_connection->write(m_handshake->phoneProof);
}

void TVCursor::verify(const QByteArray &proof)
{
    const TVCursorWire::Handshake handshake = *std::exchange(m_handshake, std::nullopt);
    if (!Crypto::equalConstantTime(proof, handshake.tvProof)) {
        AppLog::log(u"TV cursor: the TV app failed authentication (re-pair by QR)"_qs);
        reconnect();
        return;
    }
    m_sealer = std::make_unique<TVCursorWire::Sealer>(handshake.phoneToTV);
    m_opener = std::make_unique<TVCursorWire::Opener>(handshake.tvToPhone);
    m_buffer.clear();
    m_lastPong = MediaClock::now();
    if (m_deadline)
        m_deadline->cancel();
    m_deadline.reset();
    m_phase = Phase::ready;
    setReady(true);
}

void TVCursor::receiveFrames()
{
    QTcpSocket *const socket = m_connection;
    while (socket == m_connection && socket->bytesAvailable() > 0) {
        m_buffer.append(socket->read(readChunk));
        while (socket == m_connection) {
            const auto body = TVCursorWire::takeFrame(m_buffer);
            if (!body)
                break;
            // A frame that does not open is dropped; the counter stays for the next one.
            if (const auto plaintext = m_opener->open(*body))
                dispatch(TVCursorWire::readEvent(*plaintext));
        }
    }
}

void TVCursor::dispatch(const TVCursorWire::Event &event)
{
    if (std::holds_alternative<TVCursorWire::Incoming::Pong>(event)) {
        m_lastPong = MediaClock::now();
    } else if (const auto *key = std::get_if<TVCursorWire::Incoming::Key>(&event)) {
        if (const auto callback = onKey)
            callback(key->code);
    } else if (const auto *app = std::get_if<TVCursorWire::Incoming::App>(&event)) {
        // The TV app names it: bounded like every name from outside before it is kept or logged.
        if (const auto callback = onApp)
            callback(Names::bounded(app->name, u"TV app"));
    }
}

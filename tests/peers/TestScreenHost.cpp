/*
 * Streams a fixture's H.264 units to phones over TLS with a pre-shared key, and breaks the stream
 * on request. accept() gives each socket a Connection whose payloads reach handle(); a screenStart
 * begins the stream, which then runs from a timer through tick() or, when flooding, from the
 * socket's write progress through flood(). Cursor, sent count and flags are kept per connection.
 * The switches are shared by the host: flooding, announced size and early close are read when a
 * stream starts, the frame-count ones at every tick.
 */
#include "peers/TestScreenHost.h"

#include "Kelvor/core/LinkSupport.h"

#include <QJsonDocument>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

namespace {

// More than this waiting to be written and the pacing skips a beat, as an encoder behind a slow
// link drops frames.
constexpr qint64 writeBacklog = 4 * 1024 * 1024;
// A flood keeps this much waiting to be written, topped up as the connection takes it.
constexpr qint64 floodBacklog = 256 * 1024;

} // namespace

// The secret is read from m_options, not from the moved-from parameter, so m_options has to stay
// declared before m_server.
TestScreenHost::TestScreenHost(Options options)
    : m_options(std::move(options))
    , m_server(std::make_unique<PskServer>(m_options.secret))
{
    if (!m_options.fixture)
        m_options.fixture = &ScreenFixture::quadrant();
    m_server->onSocket = [this](QSslSocket *socket) { accept(socket); };
}

TestScreenHost::~TestScreenHost()
{
    // The socket handlers point into m_connections, which is destroyed before m_server. Cutting
    // them off first keeps a late signal from reaching a freed Connection.
    for (auto &connection : m_connections)
        if (connection->socket)
            QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
}

bool TestScreenHost::listen()
{
    return m_server->listen(m_options.listen, m_options.port);
}

void TestScreenHost::setSecret(const QString &secret)
{
    m_options.secret = secret;
    m_server->setSecret(secret);
}

void TestScreenHost::setRefusesHandshake(bool on)
{
    m_server->setRefusesHandshake(on);
}

int TestScreenHost::failedHandshakes() const
{
    return m_server->failedHandshakes();
}

// Entries are never removed from m_connections, so this counts live sockets, while handshakes()
// counts all that were ever accepted.
int TestScreenHost::openConnections() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &connection) {
        return connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void TestScreenHost::accept(QSslSocket *socket)
{
    auto connection = std::make_unique<Connection>();
    connection->number = int(m_connections.size()) + 1;
    // The handlers keep this pointer. It stays valid as the vector grows, because the vector moves
    // the owning pointers and not the Connection itself.
    Connection *raw = connection.get();
    m_connections.push_back(std::move(connection));
    PskServer::adopt(socket, raw->socket, [this, raw] {
        PskServer::readFrames(raw->socket, raw->frames, [this, raw](const QByteArray &payload) { handle(*raw, payload); });
    });
}

int TestScreenHost::screenStarts() const
{
    return int(std::count_if(m_received.begin(), m_received.end(),
                             [](const Received &r) { return std::holds_alternative<Msg::ScreenStart>(r.message); }));
}

int TestScreenHost::keyframeRequests() const
{
    return int(std::count_if(m_received.begin(), m_received.end(),
                             [](const Received &r) { return std::holds_alternative<Msg::ScreenKeyframe>(r.message); }));
}

void TestScreenHost::handle(Connection &connection, const QByteArray &payload)
{
    const auto message = wireDecoder().decode(payload);
    // A payload that does not decode is dropped and does not show up in received().
    if (!message)
        return;
    m_received.push_back({connection.number, *message});
    event({{u"channel"_qs, u"screen"_qs},
           {u"connection"_qs, connection.number},
           {u"message"_qs, QJsonDocument::fromJson(payload).object()}});
    // A repeated screenStart during a stream is recorded but does not restart it.
    if (std::holds_alternative<Msg::ScreenStart>(*message) && !connection.streaming) {
        startStreaming(connection);
    } else if (std::holds_alternative<Msg::ScreenKeyframe>(*message)) {
        // The next picture sent is a keyframe, as from an encoder told to make one.
        const auto &units = m_options.fixture->units;
        // Starts at the cursor itself, so a keyframe already due stays next. With 60 units and
        // keyframes at 0 and 30, cursor 31 wraps round to 0. The fixture needs at least one
        // keyframe, or the search would not end.
        while (!units[connection.cursor].keyframe)
            connection.cursor = (connection.cursor + 1) % units.size();
    }
}

void TestScreenHost::setFloodsFormats(bool on)
{
    m_floodsFormats = on;
    if (on)
        return;
    // Only flooding is cleared. The connections still count as streaming, so packets sent by hand
    // keep reaching them.
    for (const auto &connection : m_connections)
        connection->flooding = false;
}

void TestScreenHost::flood(Connection &connection)
{
    // The signal connection stays after flooding is turned off, so the flag has to be checked on
    // each call.
    if (!connection.socket || !connection.flooding)
        return;
    const ScreenFixture &first = *m_options.fixture, &second = ScreenFixture::busy();
    static const auto packet = [](const ScreenFixture &f) {
        return lengthPrefixed(ScreenPackets::format(quint32(f.size.width()), quint32(f.size.height()), f.sps, f.pps));
    };
    const QByteArray pair = packet(first) + packet(second);
    QByteArray batch;
    // 128 pairs are the 256 packets counted per write. A batch starts with the first format and
    // ends with the second, so the alternation holds across batches.
    for (int i = 0; i < 128; ++i)
        batch += pair;
    // What waits to be encrypted and what waits, encrypted, for the connection.
    while (connection.socket->bytesToWrite() + connection.socket->encryptedBytesToWrite() < floodBacklog) {
        connection.socket->write(batch);
        m_formatsSent += 256;
    }
}

void TestScreenHost::startStreaming(Connection &connection)
{
    connection.streaming = true;
    if (m_floodsFormats) {
        // Set before the first flood() call, which would otherwise return at once. That call gets
        // things going: the later ones depend on bytes leaving the socket.
        connection.flooding = true;
        // Topped up as the encrypted bytes leave, the host's own buffers stay small.
        QObject::connect(connection.socket, &QSslSocket::encryptedBytesWritten, connection.socket,
                         [this, &connection] { flood(connection); });
        flood(connection);
        return;
    }
    const ScreenFixture &fixture = *m_options.fixture;
    // An announced size changes the format packet only; the parameter sets and pictures stay the
    // fixture's own.
    const QSize size = m_announced.value_or(fixture.size);
    if (m_options.sendsFormat)
        writeFrame(connection, ScreenPackets::format(quint32(size.width()), quint32(size.height()), fixture.sps, fixture.pps));
    if (m_closeBeforeFrames) {
        close(connection);
        return;
    }
    // The connection already counts as streaming here, so sendFrame() and sendNextFrame() work
    // without a timer.
    if (m_options.frameIntervalMs < 0)
        return;
    connection.timer = new QTimer(connection.socket);
    connection.timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(connection.timer, &QTimer::timeout, connection.timer, [this, &connection] { tick(connection); });
    connection.timer->start(m_options.frameIntervalMs);
}

void TestScreenHost::tick(Connection &connection)
{
    // A skipped beat leaves the cursor where it is, so the picture comes later and none is missing
    // from the sequence.
    if (!connection.socket || !connection.streaming || connection.socket->bytesToWrite() > writeBacklog)
        return;
    // With a count of 3, pictures 0, 1 and 2 go out and the fourth tick closes. If the oversized
    // header is due at the same count, closing wins.
    if (m_closeAfter && connection.sent >= *m_closeAfter) {
        close(connection);
        return;
    }
    if (m_oversizedAfter && connection.sent >= *m_oversizedAfter) {
        // A header alone, announcing one byte more than the limit, with no body after it. The
        // socket stays open but further ticks send nothing, so the reaction is left to the phone.
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian(quint32(maxFrameLength + 1), header.data());
        connection.socket->write(header);
        connection.streaming = false;
        return;
    }
    const auto &units = m_options.fixture->units;
    const ScreenFixture::Unit &unit = units[connection.cursor];
    connection.cursor = (connection.cursor + 1) % units.size();
    // Compared with the connection's sent count, not the cursor, so the damage happens once per
    // connection even though the fixture loops.
    const bool corrupt = m_corrupt && *m_corrupt == connection.sent;
    writeFrame(connection, ScreenPackets::frame(unit.keyframe, corrupt ? ScreenFixture::truncated(unit.data) : unit.data));
    ++connection.sent;
    ++m_framesSent;
}

void TestScreenHost::writeFrame(Connection &connection, const QByteArray &payload)
{
    if (connection.socket)
        connection.socket->write(lengthPrefixed(payload));
}

void TestScreenHost::close(Connection &connection)
{
    // Cleared first, so later ticks and sendRaw() leave the closing socket alone.
    connection.streaming = false;
    if (connection.timer)
        connection.timer->stop();
    if (connection.socket)
        connection.socket->disconnectFromHost();   // writes what is pending, then ends the stream
}

void TestScreenHost::sendFormat(QSize size, QByteArrayView sps, QByteArrayView pps)
{
    sendPacket(ScreenPackets::format(quint32(size.width()), quint32(size.height()), sps, pps));
}

void TestScreenHost::sendFrame(bool keyframe, QByteArrayView unit)
{
    sendPacket(ScreenPackets::frame(keyframe, unit));
}

// Goes through tick(), so the counts, the backlog limit and the misbehaviour switches apply as
// they do with the timer.
void TestScreenHost::sendNextFrame()
{
    for (const auto &connection : m_connections)
        tick(*connection);
}

void TestScreenHost::sendPacket(const QByteArray &payload)
{
    sendRaw(lengthPrefixed(payload));
}

// Adds no length prefix, so a test can send partial or malformed frames. Nothing sent this way
// counts in framesSent().
void TestScreenHost::sendRaw(const QByteArray &bytes)
{
    for (const auto &connection : m_connections)
        if (connection->socket && connection->streaming)
            connection->socket->write(bytes);
}

void TestScreenHost::event(const QJsonObject &object)
{
    if (onEvent)
        onEvent(object);
}

/*
 * Plays the TV's end of the pointer link over TCP, with one small state machine per accepted
 * socket. accept() sets up a Connection and ties its socket's signals to read(), which moves it
 * from hello to proof to frames; handshake() makes the two ciphers on the way, and frame() records
 * what was opened. The send methods go through eachReady(), so they reach only connections in the
 * frames step. A Connection stays in the list after its socket has gone, with a null pointer, so
 * loops over the list test that pointer first. Progress depends on a running event loop.
 */
#include "peers/TestTVCursorApp.h"

#include "Kelvor/core/Crypto.h"
#include "peers/FreshLoopback.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <bit>

struct TestTVCursorApp::Connection {
    int number = 0;
    // Null once the peer has disconnected. The server is the Qt parent of the socket, so this
    // pointer does not own it.
    QTcpSocket *socket = nullptr;
    // Moves forward only, from hello to proof to frames. silent is chosen in accept() and never
    // left.
    enum class Step { hello, proof, frames, silent } step = Step::hello;
    // The phone's nonce followed by the TV's, the order in which the keys are derived from them.
    QByteArray nonces;
    std::optional<TVCursorWire::Handshake> keys;
    // Both ciphers are null until handshake(); the frames step implies that they exist.
    std::unique_ptr<TVCursorWire::Opener> opener;   // the phone's frames
    std::unique_ptr<TVCursorWire::Sealer> sealer;   // ours
    // Kept between reads, because TCP may deliver a frame in pieces or several at once.
    QByteArray buffer;
};

namespace {

// Reads four big-endian bytes as the bits of a float: 3F C0 00 00 gives 1.5. The caller must have
// checked that offset + 4 bytes are there.
float floatAt(const QByteArray &bytes, qsizetype offset)
{
    return std::bit_cast<float>(qFromBigEndian<quint32>(bytes.constData() + offset));
}

} // namespace

TestTVCursorApp::TestTVCursorApp(Options options)
    : m_options(std::move(options))
    , m_server(std::make_unique<QTcpServer>())
{
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] { accept(); });
}

TestTVCursorApp::~TestTVCursorApp()
{
    // Deleting a connected socket can still emit disconnected, whose handler uses this object and
    // its Connection, so the signals are cut first.
    for (auto &connection : m_connections)
        if (connection->socket) {
            QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
            connection->socket->deleteLater();
        }
}

bool TestTVCursorApp::listen()
{
    return m_server->listen(m_options.listen, m_options.port);
}

std::unique_ptr<TestTVCursorApp> TestTVCursorApp::onFreshLoopback(Options options)
{
    return peers::listeningOnFreshLoopback<TestTVCursorApp>(std::move(options));
}

quint16 TestTVCursorApp::port() const
{
    // The port really bound, which differs from the option when that was 0 and the system chose
    // one.
    return m_server->serverPort();
}

int TestTVCursorApp::openConnections() const
{
    // Counts silent connections and those still in their handshake too; a socket that is closing
    // no longer counts.
    int open = 0;
    for (const auto &connection : m_connections)
        if (connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}

void TestTVCursorApp::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        auto connection = std::make_unique<Connection>();
        connection->number = ++m_accepted;
        connection->socket = socket;
        // Read once here: switching silence on or off later leaves this connection as it is.
        if (m_silent)
            connection->step = Connection::Step::silent;
        // The handlers may keep this pointer: the list holds unique_ptrs and drops none before the
        // destructor, so the Connection does not move when the list grows.
        Connection *raw = connection.get();
        m_connections.push_back(std::move(connection));
        event({{u"event"_qs, u"connected"_qs}, {u"connection"_qs, raw->number}});
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, raw] { read(*raw); });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this, raw] {
            event({{u"event"_qs, u"disconnected"_qs}, {u"connection"_qs, raw->number}});
            raw->socket->deleteLater();
            raw->socket = nullptr;
        });
        // Bytes that came before readyRead was connected would raise no signal of their own, so
        // they are read now.
        if (socket->bytesAvailable() > 0)
            read(*raw);
    }
}

void TestTVCursorApp::read(Connection &connection)
{
    // Loops because one delivery can hold the end of one step and the start of the next, and no
    // further readyRead is promised for bytes already waiting. A step that lacks bytes returns and
    // leaves them in the socket.
    while (connection.socket) {
        QTcpSocket *socket = connection.socket;
        switch (connection.step) {
        case Connection::Step::silent:
            socket->readAll();   // heard, never answered
            return;
        case Connection::Step::hello: {
            if (socket->bytesAvailable() < 4 + TVCursorWire::nonceSize)
                return;
            const QByteArray hello = socket->read(4 + TVCursorWire::nonceSize);
            if (!hello.startsWith(TVCursorWire::hello)) {
                socket->disconnectFromHost();
                return;
            }
            const QByteArray nonceT = Crypto::randomBytes(TVCursorWire::nonceSize);
            // Drops the four hello bytes, leaving the phone's nonce in front of ours.
            connection.nonces = hello.mid(4) + nonceT;
            connection.keys = TVCursorWire::Handshake::derive(m_options.secret, connection.nonces);
            // Set before the loop goes round, so that the next bytes are taken as the proof.
            connection.step = Connection::Step::proof;
            socket->write(nonceT);
            break;
        }
        case Connection::Step::proof: {
            if (socket->bytesAvailable() < TVCursorWire::proofSize)
                return;
            const QByteArray proof = socket->read(TVCursorWire::proofSize);
            // The TV proves itself whatever the phone sent, so that a wrong secret shows on the
            // phone as a TV that failed authentication.
            QByteArray answer = connection.keys->tvProof;
            // Flips the lowest bit of the first byte, so the answer has the right length but
            // cannot match. The switch is read here, so it also affects connections accepted
            // earlier whose proof had not yet come.
            if (m_wrongProof)
                answer[0] = char(answer[0] ^ 0x01);
            socket->write(answer);
            if (proof != connection.keys->phoneProof) {
                ++m_rejectedProofs;
                event({{u"event"_qs, u"wrong phone proof"_qs}, {u"connection"_qs, connection.number}});
                socket->disconnectFromHost();
                return;
            }
            handshake(connection);
            break;
        }
        case Connection::Step::frames:
            connection.buffer.append(socket->readAll());
            while (auto body = TVCursorWire::takeFrame(connection.buffer)) {
                // A body that does not open is only counted; the connection stays up and the next
                // frame is tried.
                if (const auto plaintext = connection.opener->open(*body))
                    frame(connection, *plaintext);
                else
                    ++m_failedFrames;
            }
            return;
        }
    }
}

void TestTVCursorApp::handshake(Connection &connection)
{
    connection.opener = std::make_unique<TVCursorWire::Opener>(connection.keys->phoneToTV);
    connection.sealer = std::make_unique<TVCursorWire::Sealer>(connection.keys->tvToPhone);
    // From here on eachReady() includes this connection, so both ciphers must be set first.
    connection.step = Connection::Step::frames;
    ++m_handshakes;
    event({{u"event"_qs, u"handshake"_qs}, {u"connection"_qs, connection.number}});
}

void TestTVCursorApp::frame(Connection &connection, const QByteArray &plaintext)
{
    Frame frame;
    frame.connection = connection.number;
    // An empty plaintext is recorded as type 0 with an empty payload.
    frame.type = plaintext.isEmpty() ? 0 : quint8(plaintext[0]);
    frame.payload = plaintext.mid(1);
    QJsonObject object{{u"event"_qs, u"frame"_qs}, {u"connection"_qs, frame.connection}, {u"type"_qs, frame.type}};
    using Type = TVCursorWire::FrameType;
    const auto type = Type(frame.type);
    // With any other payload size the frame is still recorded and reported, but x and y stay 0 and
    // the event has no dx or dy.
    if ((type == Type::move || type == Type::scroll) && frame.payload.size() == 8) {
        frame.x = floatAt(frame.payload, 0);
        frame.y = floatAt(frame.payload, 4);
        object[u"dx"_qs] = frame.x;
        object[u"dy"_qs] = frame.y;
    } else if (type == Type::ping && frame.payload.size() == 8) {
        // The time is the big-endian bits of a double, whereas moves carry two floats.
        frame.x = std::bit_cast<double>(qFromBigEndian<quint64>(frame.payload.constData()));
        object[u"t"_qs] = frame.x;
    }
    m_frames.push_back(frame);
    event(object);
    // The pong returns the ping's payload unchanged, whatever its size, after the ping has been
    // recorded and reported.
    if (type == Type::ping && m_answersPings)
        if (const auto pong = connection.sealer->seal(Type::pong, frame.payload))
            connection.socket->write(*pong);
}

void TestTVCursorApp::eachReady(const std::function<void(Connection &)> &action)
{
    for (auto &connection : m_connections)
        if (connection->socket && connection->step == Connection::Step::frames)
            action(*connection);
}

void TestTVCursorApp::sendKey(quint32 code, QByteArray extra)
{
    // The code goes out as four big-endian bytes: 19 becomes 00 00 00 13. Bytes in extra follow
    // it, which lets a test send a key frame longer than usual.
    QByteArray payload(4, Qt::Uninitialized);
    qToBigEndian(code, payload.data());
    sendPlaintext(char(TVCursorWire::FrameType::key) + payload + extra);
}

void TestTVCursorApp::sendApp(const QByteArray &utf8)
{
    sendPlaintext(char(TVCursorWire::FrameType::app) + utf8);
}

void TestTVCursorApp::sendPlaintext(const QByteArray &plaintext)
{
    // Sealed anew for each connection, since each has keys of its own.
    eachReady([&](Connection &connection) {
        if (const auto frame = connection.sealer->sealPlaintext(plaintext))
            connection.socket->write(*frame);
    });
}

void TestTVCursorApp::sendRaw(const QByteArray &bytes)
{
    eachReady([&](Connection &connection) { connection.socket->write(bytes); });
}

void TestTVCursorApp::sendForgedFrame()
{
    // The first two bytes hold the body's length in big-endian form, not counting themselves. The
    // body is random, and going through sendRaw() keeps the sealers untouched, so genuine frames
    // sent afterwards still open.
    QByteArray frame(2, '\0');
    const QByteArray body = Crypto::randomBytes(1 + TVCursorWire::tagSize);
    qToBigEndian(quint16(body.size()), frame.data());
    sendRaw(frame + body);
}

void TestTVCursorApp::closeConnections()
{
    // Lets bytes already written go out before closing, unlike shutDown(), which aborts and drops
    // them. The disconnected handler may run inside this loop; it clears the pointer but leaves
    // the list alone.
    for (auto &connection : m_connections)
        if (connection->socket)
            connection->socket->disconnectFromHost();
}

void TestTVCursorApp::shutDown()
{
    m_server->close();
    for (auto &connection : m_connections)
        if (connection->socket)
            connection->socket->abort();
}

void TestTVCursorApp::event(const QJsonObject &object)
{
    if (onEvent)
        onEvent(object);
}

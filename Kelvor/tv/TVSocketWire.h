#pragma once

// The client's side of the web-socket wire, without any socket: the upgrade request and the check
// of the TV's answer, the frames the phone sends (masked, as a client's must be), and a reader that
// turns the TV's bytes into messages as they arrive. Everything read is bounded: the answer's head
// by maximumUpgradeAnswer, a message by the size its reader is given, and a frame header that
// announces more than that ends the reading before any of its payload is kept.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>
#include <variant>

class QUrl;

namespace TVSocketWire {

// The longest upgrade answer (status line and headers) read before the attempt is given up.
constexpr qsizetype maximumUpgradeAnswer = 8 * 1024;

enum class Opcode : quint8 { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// A fresh Sec-WebSocket-Key: 16 random bytes in Base64.
QByteArray makeKey();
// The Sec-WebSocket-Accept a server answers to the key.
QByteArray acceptFor(QByteArrayView key);

// The upgrade request for the URL's host, port, path and query.
QByteArray upgradeRequest(const QUrl &url, QByteArrayView key);

// Where the head of an upgrade answer ends (just past its empty line) in the bytes read so far;
// none while the empty line has not come. The first `searched` bytes were looked at before.
std::optional<qsizetype> headEnd(QByteArrayView bytes, qsizetype searched = 0);

// Why an upgrade answer's head (up to and with its empty line) does not open a web socket for the
// key; none when it does. The reason is our own text, never the TV's.
std::optional<QString> upgradeRefusal(QByteArrayView head, QByteArrayView key);

// One whole frame from the phone, masked with the mask.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload, std::array<char, 4> mask);
// The same with a fresh random mask.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload);
// A close frame's payload: the code, big-endian; empty without one.
QByteArray closePayload(std::optional<quint16> code);

namespace Incoming {
struct Message { QByteArray payload; };          // a text or binary message, all its fragments joined
struct Ping { QByteArray payload; };
struct Pong {};
struct Close { std::optional<quint16> code; };   // the TV's closing, with its code when it gave one
struct Failure { QString why; };                 // the TV broke the protocol or a bound; nothing follows
} // namespace Incoming
using Event = std::variant<Incoming::Message, Incoming::Ping, Incoming::Pong, Incoming::Close, Incoming::Failure>;

// Frames from the server, fed as they arrive. The bytes given and not yet read stay here (the
// caller bounds how many it gives at once); a message grows to at most maximumMessage bytes.
class FrameReader {
public:
    explicit FrameReader(qint64 maximumMessage);

    void append(QByteArrayView bytes);
    // Bytes given and not yet read.
    qsizetype buffered() const { return m_input.size() - m_offset; }
    // The next complete message, control frame or failure in what was given; none when more bytes
    // are needed. After a failure it gives nothing more.
    std::optional<Event> next();

private:
    std::optional<Event> startFrame();
    std::optional<Event> failure(const QString &why);
    std::optional<Event> finishFrame();

    const qint64 m_maximumMessage;
    QByteArray m_input;
    qsizetype m_offset = 0;
    bool m_failed = false;
    bool m_inFrame = false;        // a header was read; its payload is coming
    bool m_fin = false;
    Opcode m_opcode = Opcode::continuation;
    qint64 m_remaining = 0;        // payload bytes of the current frame still to come
    bool m_messageOpen = false;    // a data message's first frame came, its last not yet
    QByteArray m_message;
    QByteArray m_control;
};

} // namespace TVSocketWire

/*
 * Builds the bytes a web socket client writes and checks the bytes it gets back, without touching
 * a connection itself. The opening goes from a random key to the request that carries it, then to
 * the search for the end of the server's answer and the check of that answer against the same key.
 * After that, outgoing payloads become masked frames, while incoming bytes are appended to a
 * reader and taken out as events until it has none left. The reader keeps its place between calls,
 * so a frame may arrive in pieces of any size and a message in several frames. The first broken
 * rule ends the reader for good.
 */
#include "Kelvor/tv/TVSocketWire.h"

#include "Kelvor/core/Crypto.h"

#include <QCryptographicHash>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <utility>

namespace TVSocketWire {

namespace {

// The web socket standard fixes this text; both ends append it to the key before hashing, so a
// changed character makes every upgrade fail.
constexpr QByteArrayView acceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr QByteArrayView endOfHead = "\r\n\r\n";
// The largest length the seven-bit field holds directly, since 126 and 127 announce a longer
// length field.
constexpr qint64 maximumControlPayload = 125;

bool isControl(Opcode opcode)
{
    // The protocol sets bit 3 in the opcodes of control frames: close is 8, ping 9 and pong 10,
    // while continuation, text and binary are 0 to 2.
    return (quint8(opcode) & 0x08) != 0;
}

// Whether a comma-separated header value holds the token, regardless of case.
bool hasToken(QByteArrayView value, QByteArrayView token)
{
    // With "keep-alive, Upgrade" the second part is " Upgrade", which matches "upgrade" once
    // trimmed and compared without case.
    for (const QByteArray &part : value.toByteArray().split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QByteArray makeKey()
{
    return Crypto::randomBytes(16).toBase64();
}

// Hashes the key's base64 text as it was sent, not the 16 bytes behind it. The 20-byte SHA-1
// digest becomes 28 base64 characters.
QByteArray acceptFor(QByteArrayView key)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key);
    hash.addData(acceptSuffix);
    return hash.result().toBase64();
}

QByteArray upgradeRequest(const QUrl &url, QByteArrayView key)
{
    // Leaves the path and query. An empty path would give an invalid request line, so "" becomes
    // "/" and "?a=1" becomes "/?a=1".
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.startsWith('?'))
        target.prepend('/');
    const QByteArray host = url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
    return "GET " + target + " HTTP/1.1\r\n"
           "Host: " + host + "\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Key: " + key.toByteArray() + "\r\n"
           "Sec-WebSocket-Version: 13\r\n"
           "\r\n";
}

// The result counts the empty line too, so it is also the offset of the first frame byte. With 100
// bytes already searched, the search resumes at 97, because up to three bytes of the four-byte
// ending may lie there.
std::optional<qsizetype> headEnd(QByteArrayView bytes, qsizetype searched)
{
    // The empty line may straddle the bytes searched before and the new ones.
    const qsizetype at = bytes.indexOf(endOfHead, std::max<qsizetype>(0, searched - (endOfHead.size() - 1)));
    if (at < 0)
        return std::nullopt;
    return at + endOfHead.size();
}

// None means the answer is accepted; otherwise the text says why not. The key must be the one sent
// in the request.
std::optional<QString> upgradeRefusal(QByteArrayView head, QByteArrayView key)
{
    if (!head.endsWith(endOfHead))
        return u"the upgrade answer is cut short"_qs;
    // Every line, the status line's too, ends in CR LF; the empty line that ends the head is not one.
    QList<QByteArray> lines = head.first(head.size() - 2).toByteArray().split('\n');
    // The text still ends in a line feed, so the split leaves an empty last entry: "A\r\nB\r\n"
    // gives "A\r", "B\r" and "". At least one line remains for the status.
    lines.removeLast();
    for (QByteArray &line : lines) {
        if (!line.endsWith('\r'))
            return u"the upgrade answer has a bare line feed"_qs;
        line.chop(1);
    }
    const QByteArray &status = lines.first();
    // "HTTP/1.1 " takes nine characters and the code the next three, hence the minimum of 12. A
    // reason phrase is optional, but a space must come before it.
    if (!status.startsWith("HTTP/1.1 ") || status.size() < 12 || (status.size() > 12 && status[12] != ' '))
        return u"the upgrade answer is not HTTP/1.1"_qs;
    const QByteArray code = status.mid(9, 3);
    if (code != "101") {
        // The code comes from the peer and may be any three bytes, so it enters the message only
        // when all are digits.
        const bool digits = std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
        return u"the upgrade was refused with status "_qs + (digits ? QString::fromLatin1(code) : u"?"_qs);
    }

    bool upgrade = false, connection = false, accepted = false;
    const QByteArray expected = acceptFor(key);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0).
        if (colon <= 0)
            return u"the upgrade answer has a malformed header"_qs;
        const QByteArrayView name = line.first(colon).trimmed();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (name.compare("Upgrade", Qt::CaseInsensitive) == 0)
            upgrade = value.compare("websocket", Qt::CaseInsensitive) == 0;
        else if (name.compare("Connection", Qt::CaseInsensitive) == 0)
            connection = hasToken(value, "upgrade");
        else if (name.compare("Sec-WebSocket-Accept", Qt::CaseInsensitive) == 0)
            accepted = value == expected;
        // None was offered, so frames shaped by one could not be read.
        else if (name.compare("Sec-WebSocket-Extensions", Qt::CaseInsensitive) == 0 && !value.isEmpty())
            return u"the upgrade answer names an extension"_qs;
    }
    if (!upgrade || !connection)
        return u"the upgrade answer does not upgrade to a web socket"_qs;
    if (!accepted)
        return u"the upgrade answer does not accept the key"_qs;
    return std::nullopt;
}

QByteArray clientFrame(Opcode opcode, QByteArrayView payload, std::array<char, 4> mask)
{
    QByteArray frame;
    // The longest header is 14 bytes: two fixed, eight of length and four of mask.
    frame.reserve(payload.size() + 14);
    // The top bit marks a final frame, so each message goes out unfragmented; a text frame starts
    // with 0x81.
    frame.append(char(0x80 | quint8(opcode)));
    const quint64 size = quint64(payload.size());
    // The top bit of the second byte says the payload is masked. A size of 5 gives 0x85; 300 gives
    // 0xFE, then 0x01 0x2C, high byte first.
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        for (int shift = 8; shift >= 0; shift -= 8)
            frame.append(char((size >> shift) & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((size >> shift) & 0xFF));
    }
    frame.append(mask.data(), 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    // Taken after the last append, which could have moved the buffer.
    char *bytes = frame.data() + start;
    for (qsizetype i = 0; i < payload.size(); ++i)
        bytes[i] = char(bytes[i] ^ mask[std::size_t(i % 4)]);
    return frame;
}

// Draws a new mask for each frame, as the protocol demands of clients.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload)
{
    std::array<char, 4> mask;
    Crypto::fillRandom(mask.data(), mask.size());
    return clientFrame(opcode, payload, mask);
}

QByteArray closePayload(std::optional<quint16> code)
{
    if (!code)
        return {};
    // High byte first: 1000 is 0x03E8 and becomes 0x03, 0xE8.
    const char bytes[] = {char(*code >> 8), char(*code & 0xFF)};
    return QByteArray(bytes, sizeof bytes);
}

FrameReader::FrameReader(qint64 maximumMessage)
    : m_maximumMessage(maximumMessage)
{
}

void FrameReader::append(QByteArrayView bytes)
{
    if (m_failed)
        return;
    // What was read goes first, so the buffer holds only what is still to come.
    if (m_offset > 0) {
        m_input.remove(0, m_offset);
        m_offset = 0;
    }
    m_input.append(bytes);
}

// Both append and next do nothing once the flag is set, so a failure is reported once and no later
// bytes are kept.
std::optional<Event> FrameReader::failure(const QString &why)
{
    m_failed = true;
    m_input.clear();
    m_offset = 0;
    m_message.clear();
    m_control.clear();
    return Incoming::Failure{why};
}

// None means that more bytes are needed, or that the reader has failed. Call it until it returns
// none before appending more, as one append may hold several frames.
std::optional<Event> FrameReader::next()
{
    while (!m_failed) {
        if (!m_inFrame) {
            if (auto failed = startFrame())
                return failed;
            if (!m_inFrame)
                return std::nullopt;   // the header is not all here yet
        }
        // Payload moves out as it arrives: with 100 bytes remaining and 40 buffered, 40 are taken
        // and the next call goes on with 60. Control payloads have their own buffer because a ping
        // may come between the fragments of a message. An empty frame takes nothing and finishes
        // at once.
        const qint64 take = std::min<qint64>(m_remaining, buffered());
        (isControl(m_opcode) ? m_control : m_message).append(m_input.constData() + m_offset, take);
        m_offset += take;
        m_remaining -= take;
        if (m_remaining > 0)
            return std::nullopt;
        m_inFrame = false;
        if (auto event = finishFrame())
            return event;
    }
    return std::nullopt;
}

// Reads the next frame's header when it is all here; a failure when it breaks the rules.
std::optional<Event> FrameReader::startFrame()
{
    const auto *bytes = reinterpret_cast<const quint8 *>(m_input.constData() + m_offset);
    const qsizetype available = buffered();
    if (available < 2)
        return std::nullopt;
    const bool fin = (bytes[0] & 0x80) != 0;
    const quint8 opcode = bytes[0] & 0x0F;
    if ((bytes[0] & 0x70) != 0)
        return failure(u"a frame with reserved bits set"_qs);
    if ((bytes[1] & 0x80) != 0)
        return failure(u"a masked frame from the server"_qs);
    const quint8 shortLength = bytes[1] & 0x7F;
    const qsizetype lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
    // Nothing has been consumed so far, so the next call parses the same header again from its
    // first byte.
    if (available < 2 + lengthBytes)
        return std::nullopt;
    quint64 length = shortLength;
    if (lengthBytes > 0) {
        length = 0;
        for (qsizetype i = 0; i < lengthBytes; ++i)
            length = (length << 8) | bytes[2 + i];
    }
    // The protocol forbids this bit, and the later conversion to a signed count would turn
    // negative with it.
    if (length > quint64(std::numeric_limits<qint64>::max()))
        return failure(u"a frame length with its top bit set"_qs);

    switch (Opcode(opcode)) {
    case Opcode::close:
    case Opcode::ping:
    case Opcode::pong:
        // Whether a message is open does not matter here, since control frames may interrupt one.
        if (!fin || length > quint64(maximumControlPayload))
            return failure(u"a fragmented or oversized control frame"_qs);
        break;
    case Opcode::continuation:
        if (!m_messageOpen)
            return failure(u"a continuation frame without a message"_qs);
        break;
    case Opcode::text:
    case Opcode::binary:
        if (m_messageOpen)
            return failure(u"a new message inside a fragmented one"_qs);
        break;
    default:
        return failure(u"a frame of an unknown kind"_qs);
    }
    // Refused on the header alone: nothing of a message over the bound is ever kept.
    if (!isControl(Opcode(opcode)) && length > quint64(m_maximumMessage - m_message.size()))
        return failure(u"a message over "_qs + QString::number(m_maximumMessage) + u" bytes"_qs);

    // The header is consumed only after all checks passed; setting the frame flag is what tells
    // next that payload follows.
    m_offset += 2 + lengthBytes;
    m_inFrame = true;
    m_fin = fin;
    m_opcode = Opcode(opcode);
    m_remaining = qint64(length);
    if (m_opcode == Opcode::text || m_opcode == Opcode::binary)
        m_messageOpen = true;
    // Room for the whole frame at once, and at least twice the room for a message of many frames:
    // a message growing piece by piece would be copied again and again on its way to the bound.
    if (const qint64 needed = m_message.size() + m_remaining; !isControl(m_opcode) && needed > m_message.capacity())
        m_message.reserve(std::min(m_maximumMessage, std::max(needed, 2 * qint64(m_message.capacity()))));
    return std::nullopt;
}

// What a frame whose payload is complete gives: a message when it was the last of one, a control
// frame's event, or nothing while a fragmented message goes on.
std::optional<Event> FrameReader::finishFrame()
{
    switch (m_opcode) {
    case Opcode::ping:
        // The exchange also empties the buffer, which the next control frame relies on.
        return Incoming::Ping{std::exchange(m_control, {})};
    case Opcode::pong:
        m_control.clear();
        return Incoming::Pong{};
    case Opcode::close: {
        const QByteArray payload = std::exchange(m_control, {});
        if (payload.isEmpty())
            return Incoming::Close{};
        // A code takes two bytes, so a payload has none or at least two.
        if (payload.size() == 1)
            return failure(u"a close frame with a one-byte code"_qs);
        // The casts keep a byte such as 0xE8 from being extended as a negative char. Any reason
        // text after the code is dropped.
        return Incoming::Close{quint16((quint8(payload[0]) << 8) | quint8(payload[1]))};
    }
    default:
        // Text, binary and continuation frames all end here; the collected bytes stay until a
        // frame with the final bit arrives.
        if (!m_fin)
            return std::nullopt;
        m_messageOpen = false;
        return Incoming::Message{std::exchange(m_message, {})};
    }
}

} // namespace TVSocketWire

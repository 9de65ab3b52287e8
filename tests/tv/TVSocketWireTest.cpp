/*
 * Checks the web-socket byte handling without any socket: bytes go in by hand, and what comes back
 * is compared with fixed results. The incoming side builds server frames, feeds them to a
 * FrameReader in chosen chunks and turns the events into text, so that a whole sequence compares
 * as one list. The opening side checks the upgrade request, where the answer's head ends and which
 * answers are refused. The outgoing side compares masked client frames byte for byte, with a fixed
 * mask so that the result is predictable.
 */
#include "Kelvor/tv/TVSocketWire.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace {

using namespace TVSocketWire;

// A frame as a server sends it: unmasked, the length in the shortest form unless one is asked for.
QByteArray serverFrame(Opcode opcode, const QByteArray &payload, bool fin = true, int lengthBytes = -1)
{
    QByteArray frame;
    // The top bit marks the last frame of a message: a final text frame starts with 0x81, an
    // unfinished one with 0x01.
    frame.append(char((fin ? 0x80 : 0) | quint8(opcode)));
    const quint64 size = quint64(payload.size());
    // A payload of 125 bytes has its length in the second byte, one of 126 to 65535 takes two more
    // bytes, and a longer one takes eight. A caller can ask for a longer form than needed: "ab"
    // with two length bytes becomes 81 7e 00 02 61 62.
    if (lengthBytes < 0)
        lengthBytes = size < 126 ? 0 : size <= 0xFFFF ? 2 : 8;
    frame.append(char(lengthBytes == 0 ? size : lengthBytes == 2 ? 126 : 127));
    // Highest byte first: 256 in two bytes goes out as 01 00.
    for (int i = lengthBytes - 1; i >= 0; --i)
        frame.append(char((size >> (8 * i)) & 0xFF));
    return frame + payload;
}

// A header alone, announcing a length its payload never has to bring.
QByteArray header(quint8 first, quint64 length)
{
    QByteArray bytes;
    // 127 announces a 64-bit length and leaves the mask bit clear, so a refusal can only come from
    // the first byte or from the length itself.
    bytes.append(char(first)).append(char(127));
    for (int i = 7; i >= 0; --i)
        bytes.append(char((length >> (8 * i)) & 0xFF));
    return bytes;
}

// Turns an event into one comparable line. Text and binary messages read the same here, and a
// pong's payload is dropped, so the tests using it cannot tell those apart. Each payload byte
// becomes one Latin-1 character.
QString describe(const Event &event)
{
    if (const auto *message = std::get_if<Incoming::Message>(&event))
        return u"message "_qs + QString::fromLatin1(message->payload);
    if (const auto *ping = std::get_if<Incoming::Ping>(&event))
        return u"ping "_qs + QString::fromLatin1(ping->payload);
    if (std::holds_alternative<Incoming::Pong>(event))
        return u"pong"_qs;
    if (const auto *close = std::get_if<Incoming::Close>(&event))
        return close->code ? u"close "_qs + QString::number(*close->code) : u"close"_qs;
    return u"failure: "_qs + std::get<Incoming::Failure>(event).why;
}

// Must build the same wording as the last branch of describe, since expected and actual events are
// compared as strings.
QString failure(const char *why)
{
    return u"failure: "_qs + QString::fromUtf8(why);
}

TEST(FrameReader, TurnsTheTVsBytesIntoMessagesWithinTheBound)
{
    // Small enough to cross with short literals: 8 bytes pass, 9 are refused, and so are fragments
    // of 5 and 4 bytes.
    constexpr qint64 limit = 8;
    const QByteArray hello = serverFrame(Opcode::text, "hello");
    struct Case { const char *name; QByteArrayList chunks; QStringList events; };
    // The cases cut with left() hand over a header without its payload, so the refusal has to come
    // from the announced length alone. The close payload 03 e9 is 3 * 256 + 233 = 1001. The
    // endless 'a' bytes fail at once because 0x61 has two of the reserved bits (0x70) set.
    const Case cases[] = {
        {"a text message", {hello}, {u"message hello"_qs}},
        {"byte by byte", [&] { QByteArrayList bytes; for (char c : hello) bytes << QByteArray(1, c); return bytes; }(),
         {u"message hello"_qs}},
        {"two in one chunk, the second cut", {hello + serverFrame(Opcode::binary, "bye").left(3), "ye"},
         {u"message hello"_qs, u"message bye"_qs}},
        {"lengths in 16 and 64 bits", {serverFrame(Opcode::text, "ab", true, 2) + serverFrame(Opcode::text, "cd", true, 8)},
         {u"message ab"_qs, u"message cd"_qs}},
        {"an empty message", {serverFrame(Opcode::text, {})}, {u"message "_qs}},
        {"fragments joined around a ping",
         {serverFrame(Opcode::text, "he", false) + serverFrame(Opcode::ping, "p") + serverFrame(Opcode::continuation, "llo")},
         {u"ping p"_qs, u"message hello"_qs}},
        {"pong and closes", {serverFrame(Opcode::pong, "x") + serverFrame(Opcode::close, "\x03\xe9") + serverFrame(Opcode::close, {})},
         {u"pong"_qs, u"close 1001"_qs, u"close"_qs}},
        {"exactly the limit", {serverFrame(Opcode::text, "12345678")}, {u"message 12345678"_qs}},
        {"over the limit: refused on the header", {serverFrame(Opcode::text, "123456789").left(2)}, {failure("a message over 8 bytes")}},
        {"over the limit across fragments",
         {serverFrame(Opcode::text, "12345", false) + serverFrame(Opcode::continuation, "6789").left(2)}, {failure("a message over 8 bytes")}},
        {"2^62 bytes announced", {header(0x82, quint64(1) << 62)}, {failure("a message over 8 bytes")}},
        {"a length with its top bit set", {header(0x82, quint64(1) << 63)}, {failure("a frame length with its top bit set")}},
        {"a masked frame", {QByteArray("\x81\x81\x00\x00\x00\x00x", 7)}, {failure("a masked frame from the server")}},
        {"reserved bits", {QByteArray("\xc1\x01x", 3)}, {failure("a frame with reserved bits set")}},
        {"an unknown opcode", {serverFrame(Opcode(3), "x")}, {failure("a frame of an unknown kind")}},
        {"a continuation without a message", {serverFrame(Opcode::continuation, "x")}, {failure("a continuation frame without a message")}},
        {"a message inside a fragmented one", {serverFrame(Opcode::text, "a", false) + serverFrame(Opcode::text, "b")},
         {failure("a new message inside a fragmented one")}},
        {"a fragmented ping", {serverFrame(Opcode::ping, "x", false)}, {failure("a fragmented or oversized control frame")}},
        {"a ping over 125 bytes", {serverFrame(Opcode::ping, QByteArray(126, 'x')).left(4)}, {failure("a fragmented or oversized control frame")}},
        {"a one-byte close code", {serverFrame(Opcode::close, "\x03")}, {failure("a close frame with a one-byte code")}},
        {"nothing after a failure", {QByteArray("\xc1\x00", 2) + hello, hello}, {failure("a frame with reserved bits set")}},
        {"no line break ever: bytes that are no frame", {QByteArray(4096, 'a')}, {failure("a frame with reserved bits set")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case, because a failure is final for the reader that met it.
        FrameReader reader(limit);
        QStringList events;
        for (const auto &chunk : c.chunks) {
            reader.append(chunk);
            // One chunk can complete several events, so the reader is emptied before the next
            // chunk. The loop ends only because next() returns nothing once more bytes are needed,
            // and also after a failure has been reported.
            while (const auto event = reader.next())
                events << describe(*event);
        }
        EXPECT_EQ(events, c.events);
    }
}

// A message arrives in pieces: what is read of it leaves the input at once.
TEST(FrameReader, KeepsOnlyTheUnreadHeaderBytes)
{
    FrameReader reader(1 << 20);
    const QByteArray frame = serverFrame(Opcode::binary, QByteArray(100000, 'x'));
    // The frame is 100010 bytes: a 10-byte header and the payload. That makes 24 chunks of 4096
    // and a last one of 1706. The first chunk already holds the whole header, so even then nothing
    // may stay buffered.
    for (qsizetype at = 0; at < frame.size(); at += 4096) {
        reader.append(QByteArrayView(frame).sliced(at, std::min<qsizetype>(4096, frame.size() - at)));
        const auto event = reader.next();
        // Only the chunk that reaches the end of the frame may yield the message.
        EXPECT_EQ(event.has_value(), at + 4096 >= frame.size());
        EXPECT_EQ(reader.buffered(), 0);
    }
}

TEST(UpgradeAnswer, OpensOnlyOnAProperAnswerToTheKey)
{
    // The key and answer given as the example of the web-socket protocol's standard.
    const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
    EXPECT_EQ(acceptFor(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const QByteArray good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    struct Case { const char *name; QByteArray head; bool opens; };
    // Each refused case changes one thing in a copy of the good answer, so the refusal has a
    // single cause. Inserting at size() - 2 puts a line before the closing empty line, which keeps
    // the head complete.
    const Case cases[] = {
        {"the proper answer", good, true},
        {"names in any case, tokens in a list, extra headers",
         "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\nServer: tv\r\n"
         "sec-websocket-accept:s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", true},
        {"a status without a reason", QByteArray(good).replace("101 Switching Protocols", "101"), true},
        {"another status", QByteArray(good).replace("101", "200"), false},
        {"HTTP/1.0", QByteArray(good).replace("HTTP/1.1", "HTTP/1.0"), false},
        {"a status of four digits", QByteArray(good).replace("101 ", "1010 "), false},
        {"another key's answer", QByteArray(good).replace("s3pP", "s3pQ"), false},
        {"no upgrade header", QByteArray(good).replace("Upgrade: websocket\r\n", ""), false},
        {"no connection upgrade", QByteArray(good).replace("Connection: Upgrade", "Connection: close"), false},
        {"an extension nobody asked for", QByteArray(good).insert(good.size() - 2, "Sec-WebSocket-Extensions: permessage-deflate\r\n"), false},
        {"a bare line feed", QByteArray(good).replace("Upgrade\r\n", "Upgrade\n"), false},
        {"a header without a colon", QByteArray(good).insert(good.size() - 2, "nonsense\r\n"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // upgradeRefusal returns a value when it refuses, so an empty result means the socket may
        // open.
        EXPECT_EQ(!upgradeRefusal(c.head, key).has_value(), c.opens);
    }
}

TEST(UpgradeAnswer, HeadEndsAtTheEmptyLineWhereverTheReadsSplitIt)
{
    const QByteArray bytes = "HTTP/1.1 101\r\nA: b\r\n\r\nframe";
    const qsizetype end = bytes.indexOf("frame");
    // The head is 22 bytes long and its final CR LF CR LF fills positions 18 to 21. Every shorter
    // read must find nothing.
    for (qsizetype read = 0; read <= end; ++read) {
        SCOPED_TRACE(read);
        EXPECT_EQ(headEnd(bytes.first(read)), read == end ? std::optional(end) : std::nullopt);
        // What an earlier read held was searched already, and held no whole empty line.
        if (read < end) {
            // The second argument tells how much was searched before. The search still has to step
            // back a little: with 21 bytes read earlier, the mark began at 18 and only its last
            // byte is new.
            EXPECT_EQ(headEnd(bytes, read), std::optional(end));
        }
    }
    EXPECT_EQ(headEnd(QByteArray(maximumUpgradeAnswer, 'a')), std::nullopt);
}

TEST(UpgradeRequest, NamesTheTargetAndTheHostWithItsPort)
{
    const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
    const QByteArray rest = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
                            + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    EXPECT_EQ(upgradeRequest(QUrl(u"wss://192.168.1.20:3001/"_qs), key),
              "GET / HTTP/1.1\r\nHost: 192.168.1.20:3001\r\n" + rest);
    // The IPv6 host keeps its brackets, so its colons stay apart from the port, and the query
    // stays in the request target.
    EXPECT_EQ(upgradeRequest(QUrl(u"ws://[fe80::1]:8001/api/v2/channels/samsung.remote.control?name=S2Vsdm9y"_qs), key),
              "GET /api/v2/channels/samsung.remote.control?name=S2Vsdm9y HTTP/1.1\r\nHost: [fe80::1]:8001\r\n" + rest);
    // A URL without a path still asks for "/".
    EXPECT_EQ(upgradeRequest(QUrl(u"ws://tv.local:3000"_qs), key), "GET / HTTP/1.1\r\nHost: tv.local:3000\r\n" + rest);
    EXPECT_NE(makeKey(), makeKey());
    EXPECT_EQ(QByteArray::fromBase64(makeKey()).size(), 16);
}

TEST(ClientFrame, IsMaskedWithTheLengthInItsShortestForm)
{
    // The masked "Hello" given as an example by the web-socket protocol's standard.
    const std::array<char, 4> mask{'\x37', '\xfa', '\x21', '\x3d'};
    // 0x85 is the mask bit plus length 5. Payload bytes are XORed with the mask in turn, starting
    // over after four: 'H' is 48 ^ 37 = 7f, and the fifth byte, 'o', uses 37 again: 6f ^ 37 = 58.
    EXPECT_EQ(clientFrame(Opcode::text, "Hello", mask), QByteArray("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11));
    EXPECT_EQ(clientFrame(Opcode::binary, QByteArray(256, 'x'), mask).left(8), QByteArray("\x82\xfe\x01\x00\x37\xfa\x21\x3d", 8));
    // 65536 is the first size that no longer fits in 16 bits, so eight length bytes come before
    // the mask.
    EXPECT_EQ(clientFrame(Opcode::binary, QByteArray(65536, 'x'), mask).left(14),
              QByteArray("\x82\xff\x00\x00\x00\x00\x00\x01\x00\x00\x37\xfa\x21\x3d", 14));
    // Code 1000 is 03 e8, highest byte first, and masked it becomes 03 ^ 37 = 34 and e8 ^ fa = 12.
    EXPECT_EQ(clientFrame(Opcode::close, closePayload(1000), mask), QByteArray("\x88\x82\x37\xfa\x21\x3d\x34\x12", 8));
    // With so short a payload the mask sits right after the two header bytes, at positions 2 to 5.
    EXPECT_NE(clientFrame(Opcode::text, "Hello").mid(2, 4), clientFrame(Opcode::text, "Hello").mid(2, 4))
        << "a fresh mask each frame";
}

} // namespace

/*
 * Turns the pointer link's secret, nonces and events into bytes and back, holding no state beyond
 * each Sealer's and Opener's cipher and frame counter. Handshake::derive() runs one secret and one
 * nonce pair through mac() under four labels, giving a proof and a frame key for each direction.
 * Incoming bytes pass through takeFrame(), Opener::open() and readEvent(), in that order. Frames
 * must be opened in the order they were sealed, because the nonce is counted on both sides and is
 * not part of the frame.
 */
#include "Kelvor/tv/TVCursorWire.h"

#include "Kelvor/core/Base64.h"
#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/WireConstants.h"

#include <QStringDecoder>
#include <QUrl>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <limits>

namespace TVCursorWire {

namespace {

// A double as a float, rounded to nearest as IEEE does, without leaving the range C++ defines:
// beyond the largest float, up to half a unit in its last place, it stays the largest; from there
// on it is infinity. NaN stays NaN.
float toFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    const double magnitude = std::fabs(value);
    // Written as a negation so that NaN, which fails every comparison, also takes the plain
    // conversion.
    if (!(magnitude > largest))
        return float(value);
    const float sign = std::signbit(value) ? -1.0f : 1.0f;
    // The largest float is 2^128 - 2^104 and its last place is worth 2^104, so half a unit is
    // 2^103. A value exactly at that midpoint fails the strict comparison and becomes infinity, as
    // ties-to-even rounding requires.
    if (magnitude < largest + std::ldexp(1.0, 103))
        return sign * std::numeric_limits<float>::max();
    return sign * std::numeric_limits<float>::infinity();
}

void appendFloat(QByteArray &out, float value)
{
    char bytes[4];
    // Sends the bit pattern, not the number: 1.0 goes out as 3F 80 00 00.
    qToBigEndian(std::bit_cast<quint32>(value), bytes);
    out.append(bytes, 4);
}

} // namespace

std::optional<QByteArray> decodeBase64URL(QStringView text)
{
    QByteArray standard;
    standard.reserve(text.size() + 3);
    for (QChar c : text) {
        // Without this check the cast below would cut U+0141 down to 0x41 and accept it as "A".
        if (c.unicode() > 0x7F)
            return std::nullopt;
        const char ascii = char(c.unicode());
        standard.append(ascii == '-' ? '+' : ascii == '_' ? '/' : ascii);
    }
    // A 22-character secret gets two "=" to reach 24 and decodes to 16 bytes, just enough for
    // decodeSecret().
    while (standard.size() % 4 != 0)
        standard.append('=');
    return base64Decode(standard);
}

std::optional<QByteArray> decodeSecret(QStringView text)
{
    auto bytes = decodeBase64URL(text);
    if (!bytes || bytes->size() < minimumSecretSize)
        return std::nullopt;
    return bytes;
}

std::optional<PairingLink> PairingLink::fromUrl(const QUrl &url)
{
    const auto items = kelvorLinkItems(url, u"tvcursor");
    if (!items)
        return std::nullopt;
    const auto secret = firstLinkValue(*items, u"secret");
    if (!secret || !decodeSecret(*secret))
        return std::nullopt;
    return PairingLink{*secret, firstLinkValue(*items, u"host")};
}

QByteArray mac(QByteArrayView secret, QByteArrayView label, QByteArrayView data)
{
    QByteArray message;
    message.reserve(label.size() + data.size());
    message.append(label).append(data);
    return Crypto::hmacSha256(secret, message);
}

Handshake Handshake::derive(QByteArrayView secret, QByteArrayView nonces)
{
    // These fill the struct by position, so they must keep the order of its members; a swap would
    // still compile, but break the handshake or the frames.
    return {
        mac(secret, WireConstants::tvCursorPhoneLabel, nonces),
        mac(secret, WireConstants::tvCursorTVLabel, nonces),
        mac(secret, WireConstants::tvCursorPhoneToTVLabel, nonces),
        mac(secret, WireConstants::tvCursorTVToPhoneLabel, nonces),
    };
}

QByteArray nonce(quint64 counter)
{
    QByteArray out(12, '\0');
    // Counter 258 gives ten zero bytes, then 01 02.
    qToBigEndian(counter, out.data() + 4);
    return out;
}

Sealer::Sealer(QByteArrayView key) : m_cipher(std::make_unique<Crypto::ChaChaPoly>(key)) {}
Sealer::~Sealer() = default;

std::optional<QByteArray> Sealer::seal(FrameType type, QByteArrayView payload)
{
    QByteArray plaintext;
    plaintext.reserve(1 + payload.size());
    plaintext.append(char(type)).append(payload);
    return sealPlaintext(plaintext);
}

std::optional<QByteArray> Sealer::sealPlaintext(QByteArrayView plaintext)
{
    // A click has a 1-byte plaintext, so a 17-byte body and a 19-byte frame; the largest payload
    // that fits is 65518 bytes.
    const qsizetype bodySize = plaintext.size() + tagSize;
    // A counter that went all the way round would repeat a nonce under the same key.
    if (bodySize > maximumBodySize || m_counter == std::numeric_limits<quint64>::max())
        return std::nullopt;
    QByteArray frame(2 + bodySize, Qt::Uninitialized);
    qToBigEndian(quint16(bodySize), frame.data());
    if (!m_cipher->sealInto(nonce(m_counter).constData(), plaintext, {}, frame.data() + 2))
        return std::nullopt;
    // Advances only after success, so a failed seal leaves no gap in the numbers the Opener
    // expects.
    ++m_counter;
    return frame;
}

Opener::Opener(QByteArrayView key) : m_cipher(std::make_unique<Crypto::ChaChaPoly>(key)) {}
Opener::~Opener() = default;

std::optional<QByteArray> Opener::open(QByteArrayView body)
{
    // Keeps the size below from going negative; a body of exactly 16 bytes can still open, to an
    // empty plaintext.
    if (body.size() < tagSize)
        return std::nullopt;
    QByteArray plaintext(body.size() - tagSize, Qt::Uninitialized);
    if (!m_cipher->openInto(nonce(m_counter).constData(), body, {}, plaintext.data()))
        return std::nullopt;
    ++m_counter;
    return plaintext;
}

std::optional<QByteArray> takeFrame(QByteArray &buffer)
{
    if (buffer.size() < 2)
        return std::nullopt;
    const qsizetype length = qFromBigEndian<quint16>(buffer.constData());
    // A length of zero is a complete frame: it yields an empty body, not none, and Opener::open()
    // then refuses it.
    if (buffer.size() < 2 + length)
        return std::nullopt;
    QByteArray body = buffer.mid(2, length);
    buffer.remove(0, 2 + length);
    return body;
}

QByteArray pairPayload(double dx, double dy)
{
    QByteArray out;
    out.reserve(8);
    appendFloat(out, toFloat(dx));
    appendFloat(out, toFloat(dy));
    return out;
}

QByteArray pingPayload(double seconds)
{
    QByteArray out(8, Qt::Uninitialized);
    qToBigEndian(std::bit_cast<quint64>(seconds), out.data());
    return out;
}

Event readEvent(QByteArrayView plaintext)
{
    if (plaintext.isEmpty())
        return Incoming::Ignored{};
    const QByteArrayView payload = plaintext.sliced(1);
    // The enum's underlying type is quint8, so any byte converts to a valid value; the phone's own
    // types also fall to the default.
    switch (FrameType(quint8(plaintext.front()))) {
    case FrameType::pong:
        return Incoming::Pong{};
    case FrameType::key:
        // Bytes after the first four are ignored.
        if (payload.size() < 4)
            return Incoming::Ignored{};
        return Incoming::Key{qFromBigEndian<quint32>(payload.data())};
    case FrameType::app:
        return Incoming::App{QStringDecoder(QStringDecoder::Utf8).decode(payload)};
    default:
        return Incoming::Ignored{};
    }
}

} // namespace TVCursorWire

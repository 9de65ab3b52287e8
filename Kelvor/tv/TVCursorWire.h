#pragma once

// The wire of the link to the TV's pointer app, without any socket: the pairing link, the handshake's
// proofs and keys, and the sealed frames (a 2-byte big-endian length, then ChaCha20-Poly1305 of one
// type byte and its payload under a counter nonce). Each piece can be driven alone, by the link, by
// a test peer playing the TV, or by a fuzzer.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

class QUrl;
namespace Crypto { class ChaChaPoly; }

namespace TVCursorWire {

constexpr quint16 port = 47820;
constexpr char hello[] = "KVC1";        // the first 4 bytes the phone sends
constexpr int nonceSize = 16;           // each side's handshake nonce
constexpr int proofSize = 32;
constexpr int minimumSecretSize = 16;   // a shorter pairing secret is refused everywhere
constexpr int tagSize = 16;
constexpr int maximumBodySize = 0xFFFF; // what the 2-byte length can announce

enum class FrameType : quint8 {
    move = 1, click = 2, buttonDown = 3, buttonUp = 4, scroll = 5, ping = 6,   // phone to TV
    pong = 0x86, key = 0x87, app = 0x88,                                      // TV to phone
};

// Base64 of the URL alphabet ("-" and "_"), padding optional; none for anything else.
std::optional<QByteArray> decodeBase64URL(QStringView text);

// The pairing secret's bytes when it is base64url of at least minimumSecretSize bytes.
std::optional<QByteArray> decodeSecret(QStringView text);

// What the pointer app's pairing link (kelvor://tvcursor?secret=…&host=…) carries. Scheme and host
// are compared without regard to case; item names exactly. The secret stays as the link gives it
// (base64url text, escapes decoded) but must decode to at least minimumSecretSize bytes.
struct PairingLink {
    QString secret;
    std::optional<QString> host;   // the TV's address, when the link names one

    // The link, or none when the URL is not a valid pointer pairing link. No side effects.
    static std::optional<PairingLink> fromUrl(const QUrl &url);

    friend bool operator==(const PairingLink &, const PairingLink &) = default;
};

// HMAC-SHA256 keyed with the secret over the label's bytes followed by the data.
QByteArray mac(QByteArrayView secret, QByteArrayView label, QByteArrayView data);

// What both sides derive from the secret and the nonces (the phone's nonce, then the TV's).
struct Handshake {
    QByteArray phoneProof;   // sent by the phone
    QByteArray tvProof;      // expected from the TV
    QByteArray phoneToTV;    // key of the frames the phone sends
    QByteArray tvToPhone;    // key of the frames the TV sends

    static Handshake derive(QByteArrayView secret, QByteArrayView nonces);
};

// One direction of sealed frames: its key and the number of frames sealed so far.
class Sealer {
public:
    explicit Sealer(QByteArrayView key);
    ~Sealer();
    Sealer(const Sealer &) = delete;
    Sealer &operator=(const Sealer &) = delete;

    // The whole frame (length and body) for one type byte and its payload; none when sealing fails
    // or the body would not fit the length, and then the counter stays.
    std::optional<QByteArray> seal(FrameType type, QByteArrayView payload);
    // The same for any plaintext, for peers that must send what a well-behaved side never would.
    std::optional<QByteArray> sealPlaintext(QByteArrayView plaintext);
    quint64 counter() const { return m_counter; }

private:
    std::unique_ptr<Crypto::ChaChaPoly> m_cipher;
    quint64 m_counter = 0;
};

// The other end of one direction: opens bodies in order.
class Opener {
public:
    explicit Opener(QByteArrayView key);
    ~Opener();
    Opener(const Opener &) = delete;
    Opener &operator=(const Opener &) = delete;

    // The plaintext, or none when the body is shorter than a tag or fails authentication; only an
    // opened body advances the counter, so the next one sealed with the expected counter still opens.
    std::optional<QByteArray> open(QByteArrayView body);
    quint64 counter() const { return m_counter; }

private:
    std::unique_ptr<Crypto::ChaChaPoly> m_cipher;
    quint64 m_counter = 0;
};

// The nonce of a frame: 4 zero bytes, then the counter, 64-bit big-endian.
QByteArray nonce(quint64 counter);

// Takes the first complete frame's body off the front of the buffer; none while the frame is
// incomplete. A buffer never holds more than one partial frame (at most 2 + 65535 bytes).
std::optional<QByteArray> takeFrame(QByteArray &buffer);

// The payload of a move or scroll: dx then dy as 32-bit floats, big-endian. Values beyond a
// float's range become infinities of their sign, as an IEEE conversion gives.
QByteArray pairPayload(double dx, double dy);
// The payload of a ping: the time as a 64-bit float, big-endian.
QByteArray pingPayload(double seconds);

// What an opened frame of the TV says.
namespace Incoming {
struct Pong { friend bool operator==(const Pong &, const Pong &) = default; };
struct Key { quint32 code = 0; friend bool operator==(const Key &, const Key &) = default; };
struct App { QString name; friend bool operator==(const App &, const App &) = default; };
struct Ignored { friend bool operator==(const Ignored &, const Ignored &) = default; };
} // namespace Incoming
using Event = std::variant<Incoming::Ignored, Incoming::Pong, Incoming::Key, Incoming::App>;

// An empty plaintext, an unknown type and a key frame with fewer than 4 payload bytes are ignored;
// an app name is UTF-8 with invalid sequences replaced.
Event readEvent(QByteArrayView plaintext);

} // namespace TVCursorWire

#pragma once

// Seals and opens the frames of an authenticated Bluetooth link: ChaCha20-Poly1305 with one key per
// direction and counter nonces (4 zero bytes, then the frame's number as 8 bytes big-endian). The
// nonce is never sent; both sides count frames, which needs the ordered, lossless L2CAP stream.
// A sealed payload is the ciphertext of the JSON followed by the 16-byte tag.

#include "Kelvor/core/Crypto.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

class FrameCipher {
public:
    static constexpr int tagSize = Crypto::ChaChaPoly::tagSize;

    FrameCipher(QByteArrayView sendKey, QByteArrayView receiveKey);
    FrameCipher(const FrameCipher &) = delete;
    FrameCipher &operator=(const FrameCipher &) = delete;

    // The 12-byte nonce of a frame number.
    static QByteArray nonce(std::uint64_t counter);

    // The sealed payload, or none when the cipher failed. Either way the send counter moves on,
    // so no nonce is ever used twice under one key.
    std::optional<QByteArray> seal(QByteArrayView plaintext);
    // The plaintext of the next expected frame, or none (too short, tampered, wrong key, or not the
    // next frame); a frame that does not open leaves the receive counter where it was.
    std::optional<QByteArray> open(QByteArrayView sealed);

    std::uint64_t sent() const { return m_sent; }
    std::uint64_t received() const { return m_received; }

private:
    Crypto::ChaChaPoly m_send;
    Crypto::ChaChaPoly m_receive;
    std::uint64_t m_sent = 0;
    std::uint64_t m_received = 0;
};

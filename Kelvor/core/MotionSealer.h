#pragma once

// Seals pointer motion for the host's UDP motion port. Each datagram:
//   id (8) | sequence number (8, big-endian) | nonce (12) | ciphertext of the JSON (n) | tag (16)
// ChaCha20-Poly1305 under the link's own key, with the first 16 bytes as associated data.

#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

class MotionSealer {
public:
    static constexpr int idSize = 8;
    static constexpr int headerSize = 16;
    static constexpr int overhead = headerSize + Crypto::ChaChaPoly::nonceSize + Crypto::ChaChaPoly::tagSize;   // 44

    // A fresh random id and key; the first datagram carries sequence number 1.
    MotionSealer();
    MotionSealer(const MotionSealer &) = delete;
    MotionSealer &operator=(const MotionSealer &) = delete;

    const QByteArray &id() const { return m_id; }
    const QByteArray &key() const { return m_key; }
    std::uint64_t seq() const { return m_seq; }

    // The key announcement the host needs before it can open our datagrams.
    Msg::MotionKey announcement() const { return {m_id, m_key}; }

    // The datagram of the message, or none when it does not encode or sealing fails.
    // The sequence number advances on every call, whatever the outcome.
    std::optional<QByteArray> seal(const RemoteMessage &message);
    // The same for JSON already encoded.
    std::optional<QByteArray> sealJson(QByteArrayView json);

private:
    QByteArray m_id;
    QByteArray m_key;
    std::uint64_t m_seq = 0;
    Crypto::ChaChaPoly m_cipher;
    Crypto::RandomPool m_nonces;
};

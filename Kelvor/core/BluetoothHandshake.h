#pragma once

// The proof of the pairing secret that opens a Bluetooth link, and the keys it leaves behind.
// The host sends a nonce and its X25519 key; the phone answers with its key and an HMAC of the
// 96-byte transcript (nonce | host key | phone key) under the secret; the host proves the same with
// its own label. Both then derive one ChaCha20-Poly1305 key per direction with HKDF-SHA256 from the
// X25519 shared secret, salted with SHA-256("kelvor-ble" + secret), the transcript in the info.
// The labels are in WireConstants.h.

#include "Kelvor/core/FrameCipher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class BluetoothHandshake {
public:
    enum class Role { mac, phone };

    static constexpr int nonceSize = 32;
    static constexpr int keySize = 32;
    static constexpr int transcriptSize = nonceSize + 2 * keySize;   // 96

    // A handshake with a newly drawn X25519 private key.
    BluetoothHandshake(Role role, const QString &secret);
    // With a given private key (32 raw bytes), for known-answer checks.
    BluetoothHandshake(Role role, const QString &secret, QByteArrayView privateKey);

    Role role() const { return m_role; }
    // The raw 32-byte public key of the private key: what this side sends.
    const QByteArray &publicKey() const { return m_publicKey; }

    // HMAC-SHA256 under the secret's UTF-8 bytes over label | data.
    QByteArray proof(QByteArrayView label, QByteArrayView data) const;
    // Whether the proof is that HMAC, compared in constant time; any other length is false.
    bool verify(QByteArrayView proof, QByteArrayView label, QByteArrayView data) const;
    // The frame cipher of this side, or none when the peer's key is not 32 bytes or agrees on no
    // secret (a low-order point such as all zeros).
    std::shared_ptr<FrameCipher> finish(QByteArrayView peerPublicKey, QByteArrayView transcript) const;

private:
    Role m_role;
    QString m_secret;
    QByteArray m_privateKey;
    QByteArray m_publicKey;
};

// HKDF-SHA256 of the shared secret with the salt, info = label | transcript, 32 bytes.
QByteArray deriveDirectionKey(QByteArrayView sharedSecret, QByteArrayView salt, QByteArrayView label,
                              QByteArrayView transcript);

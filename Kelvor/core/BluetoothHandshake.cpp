/*
 * Holds one side's X25519 key pair and the shared secret, proves knowledge of that secret with an
 * HMAC, and turns the key agreement into a cipher for both directions. The secret enters the
 * cipher keys through the salt and the transcript through the derivation info, so both sides must
 * use the same of each or their keys will not match.
 */
#include "Kelvor/core/BluetoothHandshake.h"

#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/WireConstants.h"

BluetoothHandshake::BluetoothHandshake(Role role, const QString &secret)
    : m_role(role)
    , m_secret(secret)
{
    Crypto::X25519KeyPair pair = Crypto::x25519Generate();
    m_privateKey = std::move(pair.privateKey);
    m_publicKey = std::move(pair.publicKey);
}

// Uses a given private key instead of a fresh one; if no public key can be derived from it, the
// public key stays empty.
BluetoothHandshake::BluetoothHandshake(Role role, const QString &secret, QByteArrayView privateKey)
    : m_role(role)
    , m_secret(secret)
    , m_privateKey(privateKey.toByteArray())
    , m_publicKey(Crypto::x25519PublicKey(privateKey).value_or(QByteArray()))
{
}

QByteArray BluetoothHandshake::proof(QByteArrayView label, QByteArrayView data) const
{
    QByteArray covered;
    covered.reserve(label.size() + data.size());
    covered.append(label).append(data);
    return Crypto::hmacSha256(secretKey(m_secret), covered);
}

bool BluetoothHandshake::verify(QByteArrayView proof, QByteArrayView label, QByteArrayView data) const
{
    // The expected proof is computed anew from this side's secret, so the label and data must be
    // the ones the peer used.
    return Crypto::equalConstantTime(proof, this->proof(label, data));
}

std::shared_ptr<FrameCipher> BluetoothHandshake::finish(QByteArrayView peerPublicKey, QByteArrayView transcript) const
{
    if (peerPublicKey.size() != keySize)
        return nullptr;
    const std::optional<QByteArray> shared = Crypto::x25519SharedSecret(m_privateKey, peerPublicKey);
    if (!shared)
        return nullptr;
    const QByteArray salt = Crypto::sha256(QByteArray(WireConstants::bluetoothSaltPrefix) + m_secret.toUtf8());
    const QByteArray hostToPhone =
        deriveDirectionKey(*shared, salt, WireConstants::bluetoothHostToPhoneLabel, transcript);
    const QByteArray phoneToHost =
        deriveDirectionKey(*shared, salt, WireConstants::bluetoothPhoneToHostLabel, transcript);
    // The two roles pass the same keys in opposite order, so the first key of one side is the
    // second of the other.
    if (m_role == Role::phone)
        return std::make_shared<FrameCipher>(phoneToHost, hostToPhone);
    return std::make_shared<FrameCipher>(hostToPhone, phoneToHost);
}

QByteArray deriveDirectionKey(QByteArrayView sharedSecret, QByteArrayView salt, QByteArrayView label,
                              QByteArrayView transcript)
{
    QByteArray info;
    info.reserve(label.size() + transcript.size());
    // With the same secret, salt and transcript, the label alone makes the two directions' keys
    // differ.
    info.append(label).append(transcript);
    // Only a length over 255 * 32 can fail, and 32 is asked for.
    return Crypto::hkdfSha256(sharedSecret, salt, info, 32).value_or(QByteArray());
}

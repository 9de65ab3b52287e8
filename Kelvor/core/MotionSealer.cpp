/*
 * Lays out each datagram in a single buffer, so the cipher authenticates the header in place and
 * writes its output directly behind the nonce.
 */
#include "Kelvor/core/MotionSealer.h"

#include "Kelvor/core/LinkSupport.h"

#include <QtEndian>

#include <cstring>

MotionSealer::MotionSealer()
    : m_id(randomBytes(idSize))
    , m_key(randomBytes(Crypto::ChaChaPoly::keySize))
    , m_cipher(m_key)
{
}

std::optional<QByteArray> MotionSealer::seal(const RemoteMessage &message)
{
    const std::optional<QByteArray> json = wireEncoder().encode(message);
    if (!json) {
        ++m_seq;   // the number belongs to the attempt, sent or not
        return std::nullopt;
    }
    return sealJson(*json);
}

std::optional<QByteArray> MotionSealer::sealJson(QByteArrayView json)
{
    ++m_seq;
    // For 100 bytes of JSON this is 144 bytes: id at 0, sequence number at 8, nonce at 16,
    // ciphertext at 28, tag at 128.
    QByteArray datagram(overhead + json.size(), Qt::Uninitialized);
    char *out = datagram.data();
    std::memcpy(out, m_id.constData(), idSize);
    qToBigEndian(m_seq, out + idSize);
    char *nonce = out + headerSize;
    m_nonces.take(nonce, Crypto::ChaChaPoly::nonceSize);
    if (!m_cipher.sealInto(nonce, json, QByteArrayView(out, headerSize), nonce + Crypto::ChaChaPoly::nonceSize))
        return std::nullopt;
    return datagram;
}

/*
 * Numbers the frames of each direction separately and seals or opens each under the nonce made
 * from its number, so both sides must handle frames in the same order.
 */
#include "Kelvor/core/FrameCipher.h"

#include <QtEndian>

FrameCipher::FrameCipher(QByteArrayView sendKey, QByteArrayView receiveKey)
    : m_send(sendKey)
    , m_receive(receiveKey)
{
}

QByteArray FrameCipher::nonce(std::uint64_t counter)
{
    QByteArray out(Crypto::ChaChaPoly::nonceSize, '\0');
    // Frame 258 gives ten zero bytes, then 01 02.
    qToBigEndian<quint64>(counter, out.data() + 4);
    return out;
}

std::optional<QByteArray> FrameCipher::seal(QByteArrayView plaintext)
{
    const QByteArray frameNonce = nonce(m_sent);
    ++m_sent;
    QByteArray out(plaintext.size() + tagSize, Qt::Uninitialized);
    if (!m_send.sealInto(frameNonce.constData(), plaintext, {}, out.data()))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> FrameCipher::open(QByteArrayView sealed)
{
    // Keeps the size below from going negative; exactly 16 bytes can open to an empty payload.
    if (sealed.size() < tagSize)
        return std::nullopt;
    const QByteArray frameNonce = nonce(m_received);
    QByteArray out(sealed.size() - tagSize, Qt::Uninitialized);
    if (!m_receive.openInto(frameNonce.constData(), sealed, {}, out.data()))
        return std::nullopt;
    ++m_received;
    return out;
}

/*
 * Plays the host's side of a handshake and the message stream after it, on a descriptor it owns,
 * with one chosen fault. The constructor sends the challenge; readable collects frames, and the
 * first auth with a valid proof leads to answerAuth, at once or through releaseAuthOK. answerAuth
 * creates the cipher, whose presence switches both directions from plain to sealed. Outgoing bytes
 * all pass through one outbox, which writeOut empties as the socket takes them.
 */
#include "peers/HostBluetoothRole.h"

#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/FrameCipher.h"
#include "Kelvor/core/WireConstants.h"

#include "platform/DescriptorWatch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

HostBluetoothRole::HostBluetoothRole(int descriptor, const QString &secret, Fault fault)
    : m_descriptor(descriptor)
    , m_fault(fault)
    , m_handshake(BluetoothHandshake::Role::mac, secret)
{
    // Made before the challenge is sent, because writeOut needs the watch to ask for another turn
    // if the socket does not take everything.
    m_watch = std::make_unique<DescriptorWatch>(m_descriptor, [this] { readable(); }, [this] { writeOut(); });

    const int nonceSize = fault == Fault::shortNonce  ? BluetoothHandshake::nonceSize - 1
                          : fault == Fault::longNonce ? BluetoothHandshake::nonceSize + 1
                                                      : BluetoothHandshake::nonceSize;
    m_challengeNonce = Crypto::randomBytes(nonceSize);
    // Nonce and key are kept exactly as offered, faults included, since the transcript is built
    // from them.
    m_offeredKey = fault == Fault::zeroKey ? QByteArray(BluetoothHandshake::keySize, '\0') : m_handshake.publicKey();
    send(Msg::Challenge{m_challengeNonce, m_offeredKey});
}

HostBluetoothRole::~HostBluetoothRole()
{
    close();
}

void HostBluetoothRole::close()
{
    // The watch goes before the descriptor it watches is closed. The -1 set below makes a second
    // close harmless and ends the loops in writeOut and readable.
    m_watch.reset();
    if (m_descriptor >= 0) {
        ::shutdown(m_descriptor, SHUT_RDWR);
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

void HostBluetoothRole::seal(QByteArray &payload)
{
    if (!m_cipher)
        return;
    // A payload that cannot be sealed becomes empty, and a pending tamper then waits for the next
    // one.
    payload = m_cipher->seal(payload).value_or(QByteArray());
    if (m_tamperNext && !payload.isEmpty()) {
        m_tamperNext = false;
        payload[payload.size() - 1] = char(payload.back() ^ 0x01);
    }
}

void HostBluetoothRole::send(const RemoteMessage &message)
{
    if (std::optional<QByteArray> payload = wireEncoder().encode(message))
        sendPayload(std::move(*payload));
}

void HostBluetoothRole::sendPayload(QByteArray payload)
{
    // Sealing comes before the length prefix, so the prefix counts the sealed bytes.
    seal(payload);
    sendRaw(lengthPrefixed(payload));
}

void HostBluetoothRole::sendRaw(const QByteArray &bytes)
{
    if (m_descriptor < 0)
        return;
    m_outbox.append(bytes);
    writeOut();
}

void HostBluetoothRole::writeOut()
{
    while (m_descriptor >= 0 && !m_outbox.isEmpty()) {
        // MSG_NOSIGNAL turns a vanished reader into an error instead of a SIGPIPE that would end
        // the process. Whatever is not taken stays in the outbox, in order.
        const ssize_t written = ::send(m_descriptor, m_outbox.constData(), size_t(m_outbox.size()),
                                       MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written <= 0)
            break;
        m_outbox.remove(0, qsizetype(written));
    }
    // A socket with room is writable nearly all the time, so this is asked for only while bytes
    // are left.
    if (m_watch)
        m_watch->setWriteWanted(!m_outbox.isEmpty());
}

void HostBluetoothRole::readable()
{
    char chunk[4096];
    bool ended = false;
    // Reads until nothing is left, which relies on a non-blocking descriptor: on a blocking one
    // the read after the last bytes would hang.
    for (;;) {
        const ssize_t got = ::read(m_descriptor, chunk, sizeof chunk);
        if (got > 0) {
            m_frames.append(QByteArrayView(chunk, qsizetype(got)));
            continue;
        }
        // An end or a real error is only noted here, so that frames received before it are still
        // handled.
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        break;
    }
    // Checked on each round, because an onMessage handler may call close().
    while (m_descriptor >= 0) {
        const std::optional<QByteArray> frame = m_frames.next();
        if (!frame)
            break;
        QByteArray json = *frame;
        std::optional<std::uint64_t> counter;
        if (m_cipher) {
            // Read before open, so the handler gets the count as it stood when this frame arrived.
            counter = m_cipher->received();
            std::optional<QByteArray> opened = m_cipher->open(json);
            if (!opened) {
                // Closed first, so isOpen() is already false inside onRejected.
                close();
                if (onRejected)
                    onRejected();
                return;
            }
            json = std::move(*opened);
        }
        const std::optional<RemoteMessage> message = wireDecoder().decode(json);
        if (!message)
            continue;
        if (onMessage)
            onMessage(*message, json, counter);
        const auto *auth = std::get_if<Msg::Auth>(&*message);
        // Only one auth is accepted. The transcript check also covers a held authOK, when there is
        // no cipher yet.
        if (auth && !m_cipher && m_transcript.isEmpty()) {
            // Both sides must join the same parts in the same order, or their proofs will not
            // match.
            const QByteArray transcript = m_challengeNonce + m_offeredKey + auth->key;
            if (!m_handshake.verify(auth->proof, WireConstants::bluetoothPhoneProofLabel, transcript)) {
                ++m_rejectedProofs;
                close();
                return;
            }
            m_transcript = transcript;
            m_phoneKey = auth->key;
            if (m_fault == Fault::holdAuthOK)
                m_authOKHeld = true;
            else
                answerAuth();
        }
    }
    if (m_frames.isCorrupt() || ended)
        close();
}

void HostBluetoothRole::releaseAuthOK()
{
    if (m_authOKHeld) {
        m_authOKHeld = false;
        answerAuth();
    }
}

void HostBluetoothRole::answerAuth()
{
    QByteArray proven = m_transcript;
    // Only the copy is altered; the cipher below still comes from the true transcript.
    if (m_fault == Fault::wrongProof)
        proven[0] = char(proven.at(0) ^ 0x01);
    // authOK must leave before the cipher exists, or it would be sealed itself.
    send(Msg::AuthOK{m_handshake.proof(WireConstants::bluetoothHostProofLabel, proven)});
    m_cipher = m_handshake.finish(m_phoneKey, m_transcript);
    m_tamperNext = m_fault == Fault::tamperedTag;
    if (m_fault == Fault::plainAfterAuthOK) {
        // sendRaw skips seal, so this frame stays plain although the cipher is set.
        if (auto json = wireEncoder().encode(Msg::Hello{u"Test Mac"_qs, {}, {}, u"mac"_qs, {}}))
            sendRaw(lengthPrefixed(*json));
    }
}

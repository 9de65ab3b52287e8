#include "Kelvor/core/StreamPipe.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/FrameCipher.h"
#include "platform/BleCentral.h"
#include "platform/DescriptorWatch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A peer that never stops sending must not keep the main loop to itself: after this many chunks the
// rest waits for the next turn (the socket stays readable, so it comes at once).
constexpr int readsPerEvent = 256;

} // namespace

std::shared_ptr<StreamPipe> StreamPipe::make(std::shared_ptr<BleChannel> channel)
{
    std::shared_ptr<StreamPipe> pipe(new StreamPipe(std::move(channel)));
    pipe->watch();
    return pipe;
}

StreamPipe::StreamPipe(std::shared_ptr<BleChannel> channel)
    : m_channel(std::move(channel))
{
}

StreamPipe::~StreamPipe() = default;

void StreamPipe::watch()
{
    if (!m_channel || m_channel->descriptor() < 0) {
        m_channel.reset();
        return;
    }
    const std::weak_ptr<StreamPipe> weak = weak_from_this();
    m_watch = std::make_unique<DescriptorWatch>(
        m_channel->descriptor(),
        [weak] {
            if (auto self = weak.lock())
                self->readable();
        },
        [weak] {
            if (auto self = weak.lock())
                self->writable();
        });
}

void StreamPipe::send(const RemoteMessage &message)
{
    if (m_closed)
        return;
    if (std::holds_alternative<Msg::Move>(message) && m_outbox.size() > moveBacklogLimit)
        return;
    // A message that does not encode is not sent at all: an empty frame would still use up a
    // sealing counter and tell the host nothing.
    const std::optional<QByteArray> json = wireEncoder().encode(message);
    if (!json)
        return;
    QByteArray payload = *json;
    if (m_cipher) {
        std::optional<QByteArray> sealed = m_cipher->seal(payload);
        if (!sealed) {
            const auto keep = shared_from_this();
            close();
            return;
        }
        payload = std::move(*sealed);
    }
    m_outbox.append(lengthPrefixed(payload));
    flush();
}

void StreamPipe::flush()
{
    // A failing socket reports itself through the write notifier, which stays on while bytes wait.
    write();
}

bool StreamPipe::write()
{
    bool healthy = true;
    while (!m_outbox.isEmpty() && m_channel) {
        const ssize_t written = ::send(m_channel->descriptor(), m_outbox.constData(), size_t(m_outbox.size()),
                                       MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written > 0) {
            m_outbox.remove(0, qsizetype(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        healthy = written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    if (m_watch)
        m_watch->setWriteWanted(!m_outbox.isEmpty());
    return healthy;
}

void StreamPipe::writable()
{
    const auto keep = shared_from_this();
    if (m_closed)
        return;
    if (!write())
        close();
}

void StreamPipe::readable()
{
    const auto keep = shared_from_this();
    if (m_closed || !m_channel)
        return;

    bool ended = false;
    char chunk[readChunk];
    for (int reads = 0; reads < readsPerEvent; ++reads) {
        const ssize_t got = ::read(m_channel->descriptor(), chunk, sizeof chunk);
        if (got > 0) {
            m_frames.append(QByteArrayView(chunk, qsizetype(got)));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the stream, or an error other than "nothing more for now".
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }

    // What arrived before the end is still handed on, in order.
    while (!m_closed) {
        const std::optional<QByteArray> frame = m_frames.next();
        if (!frame)
            break;
        QByteArray payload = *frame;
        if (m_cipher) {   // looked up for every frame: the handshake installs it between two frames
            std::optional<QByteArray> opened = m_cipher->open(payload);
            if (!opened) {
                AppLog::log(u"Bluetooth frame failed to decrypt"_qs, u"LinkSupport");
                close();
                return;
            }
            payload = std::move(*opened);
        }
        QString error;
        const std::optional<RemoteMessage> message = wireDecoder().decode(payload, &error);
        if (message && onMessage)
            onMessage(*message);
        else if (!message && onUnreadable)
            onUnreadable(payload, error);
    }
    if (m_frames.isCorrupt() || ended)
        close();
}

void StreamPipe::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_watch.reset();
    if (m_channel) {
        ::shutdown(m_channel->descriptor(), SHUT_RDWR);   // the host sees the end at once
        m_channel.reset();
    }
    m_outbox.clear();
    if (onClose)
        onClose();
}

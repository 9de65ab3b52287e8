#pragma once

// The byte pipe of a Bluetooth link: length-prefixed frames over the L2CAP channel's stream socket,
// read and written from the main loop as the socket allows. Once the link installs a frame cipher,
// every payload in both directions is sealed. A stalled radio sheds pointer moves first: a move is
// dropped while more than 2,000 bytes wait, every other message queues.

#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QByteArray>

#include <functional>
#include <memory>

class BleChannel;
class DescriptorWatch;
class FrameCipher;

class StreamPipe : public std::enable_shared_from_this<StreamPipe> {
public:
    static constexpr qsizetype readChunk = 4096;
    static constexpr qsizetype moveBacklogLimit = 2000;

    // A pipe reading and writing the open channel from the next turn of the event loop on.
    static std::shared_ptr<StreamPipe> make(std::shared_ptr<BleChannel> channel);
    ~StreamPipe();
    StreamPipe(const StreamPipe &) = delete;
    StreamPipe &operator=(const StreamPipe &) = delete;

    // Each decoded message, in order; frames that are no message are skipped.
    std::function<void(const RemoteMessage &)> onMessage;
    // Each skipped frame (opened, when sealed) with the decoder's reason, in order with the messages.
    std::function<void(QByteArrayView payload, const QString &error)> onUnreadable;
    // Once, when the pipe closes for any reason (also inside close()).
    std::function<void()> onClose;

    // Queues the framed (and, with a cipher, sealed) message and writes what the socket takes.
    // Nothing is sent for a message that does not encode; a failed seal closes the pipe.
    void send(const RemoteMessage &message);
    // Writes queued bytes while the socket takes them.
    void flush();
    // Stops reading and writing, ends the channel and reports onClose, once.
    void close();

    void setCipher(std::shared_ptr<FrameCipher> cipher) { m_cipher = std::move(cipher); }
    const std::shared_ptr<FrameCipher> &cipher() const { return m_cipher; }
    bool closed() const { return m_closed; }
    // Framed bytes not yet taken by the socket.
    qsizetype outboxSize() const { return m_outbox.size(); }

private:
    explicit StreamPipe(std::shared_ptr<BleChannel> channel);
    void watch();
    void readable();
    void writable();
    // False when the socket failed (not merely full).
    bool write();

    std::shared_ptr<BleChannel> m_channel;   // held so that the channel stays open
    std::unique_ptr<DescriptorWatch> m_watch;   // writing is watched only while the outbox holds bytes
    FrameBuffer m_frames;
    QByteArray m_outbox;
    bool m_closed = false;
    std::shared_ptr<FrameCipher> m_cipher;
};

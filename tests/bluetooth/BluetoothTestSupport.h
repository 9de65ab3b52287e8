#pragma once

// What the Bluetooth tests share: a socket pair standing in for an L2CAP channel with a raw far end
// the test writes and reads itself, the diagnostic log's lines of one tag, and a step of the manual
// clock and queue.

#include "Kelvor/core/RemoteMessage.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>

class BleChannel;
namespace MainQueue { class Manual; }
namespace MediaClock { class Manual; }

namespace bttest {

// Sets the manual clock and runs the main queue's delayed work that has fallen due by then.
void runAt(MediaClock::Manual &clock, MainQueue::Manual &queue, double t);

// The log lines written so far under the tag, without time, source and tag.
QStringList logLines(const QString &tag);

// One end of a socket pair for the code under test; the other stays with the test.
class RawPeer {
public:
    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    // The phone's end, once.
    std::shared_ptr<BleChannel> takeChannel();

    void write(const QByteArray &bytes);
    void writeFrame(const QByteArray &payload);
    void writeMessage(const RemoteMessage &message);
    // Everything that arrived so far (non-blocking); whether the other end has ended the stream.
    QByteArray readAvailable();
    bool ended() const { return m_ended; }
    // Fills the socket until the code under test's end can take no more bytes.
    void fillPhoneSide();
    void close();

private:
    int m_peer = -1;
    std::shared_ptr<BleChannel> m_channel;
    bool m_ended = false;
};

// The payloads of complete frames in the bytes.
std::vector<QByteArray> framesIn(const QByteArray &bytes);

} // namespace bttest

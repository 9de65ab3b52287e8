/*
 * Gives the Bluetooth tests a raw far end on a socket pair, the log lines of one tag, and a step
 * of manual time. RawPeer makes both ends at once, keeps one for its own sends and receives, and
 * wraps the other in a channel that the test takes. What the code under test writes comes back
 * through readAvailable, and framesIn cuts it into payloads. A test that wants a full socket has
 * to fill it before taking the channel.
 */
#include "BluetoothTestSupport.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/LinkSupport.h"
#include "platform/BleCentral.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace bttest {

void runAt(MediaClock::Manual &clock, MainQueue::Manual &queue, double t)
{
    clock.set(t);
    queue.runDue();
}

QStringList logLines(const QString &tag)
{
    AppLog::runOnQueue([] {});
    QStringList lines;
    // For the tag "Links" the marker is "] Links: ", nine characters, so a line ending in "]
    // Links: bluetooth state 2" yields "bluetooth state 2".
    const QString marker = u"] "_qs + tag + u": "_qs;
    const QDir folder(AppLog::directory());
    for (const QString &name : folder.entryList({u"*.log"_qs}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (const qsizetype at = line.indexOf(marker); at >= 0)
                lines << line.mid(at + marker.size());
    }
    return lines;
}

RawPeer::RawPeer()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0) {
        m_peer = ends[0];
        m_channel = std::make_shared<BleChannel>(ends[1]);
    }
}

RawPeer::~RawPeer()
{
    close();
}

std::shared_ptr<BleChannel> RawPeer::takeChannel()
{
    return std::exchange(m_channel, nullptr);
}

void RawPeer::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_peer >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(m_peer, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        // A stream socket may take only part of the bytes, hence the loop. The socket does not
        // block, so a full one ends the loop with the rest unsent.
        if (n <= 0)
            break;
        done += n;
    }
}

void RawPeer::writeFrame(const QByteArray &payload)
{
    write(lengthPrefixed(payload));
}

void RawPeer::writeMessage(const RemoteMessage &message)
{
    writeFrame(wireEncoder().encode(message).value_or(QByteArray()));
}

QByteArray RawPeer::readAvailable()
{
    QByteArray out;
    char chunk[4096];
    while (m_peer >= 0) {
        const ssize_t n = ::recv(m_peer, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            out.append(chunk, qsizetype(n));
            continue;
        }
        // Zero means the stream has ended. A negative result, usually just nothing to read yet,
        // leaves the flag alone.
        if (n == 0)
            m_ended = true;
        break;
    }
    return out;
}

void RawPeer::fillPhoneSide()
{
    // Writes from the phone's end until even one byte is refused; nobody reads the far end meanwhile.
    const int phone = m_channel ? m_channel->descriptor() : -1;
    const QByteArray block(4096, 'x');
    while (phone >= 0 && ::send(phone, block.constData(), size_t(block.size()), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    // Single bytes use up room too small for a whole block, where a short frame might still fit.
    while (phone >= 0 && ::send(phone, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
}

void RawPeer::close()
{
    if (m_peer >= 0)
        ::close(m_peer);
    // The destructor closes again, and by then the old number could belong to another descriptor.
    m_peer = -1;
}

std::vector<QByteArray> framesIn(const QByteArray &bytes)
{
    FrameBuffer buffer;
    buffer.append(bytes);
    std::vector<QByteArray> out;
    while (auto payload = buffer.next())
        out.push_back(*payload);
    return out;
}

} // namespace bttest

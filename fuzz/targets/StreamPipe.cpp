// The Bluetooth link's byte pipe fed by a hostile or broken host: it hands on exactly the messages
// of the frames that open and decode, in order, up to the first frame that does not open or the
// first header that announces too much, and then closes, once.
//
// Input: one byte of flags (bit 0: the pipe has its cipher from the start), then records of a
// kind byte and a 2-byte length: kind 0 raw bytes, 1 a plain frame, 2 a frame sealed by the host.

#include "FuzzTarget.h"

#include "Frames.h"

#include "Kelvor/core/FrameCipher.h"
#include "Kelvor/core/StreamPipe.h"
#include "platform/BleCentral.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray hostToPhone(32, '\x33');
const QByteArray phoneToHost(32, '\x44');
constexpr qsizetype maxStream = 32 * 1024;   // well inside a socket pair's buffer, so one write takes it all

QByteArray streamOf(const std::uint8_t *data, std::size_t size)
{
    FrameCipher host(hostToPhone, phoneToHost);
    QByteArray stream;
    fuzz::forEachRecord(data, size, 1, [&](int kind, QByteArrayView payload) {
        if (kind == 0)
            stream += payload;
        else if (kind == 1)
            stream += lengthPrefixed(payload);
        else if (const auto sealed = host.seal(payload))
            stream += lengthPrefixed(*sealed);
    });
    return stream;
}

int expectedMessages(const QByteArray &stream, bool sealed)
{
    FrameCipher phone(phoneToHost, hostToPhone);
    int count = 0;
    for (const QByteArray &frame : fuzz::walkFrames(stream).payloads) {
        QByteArray payload = frame;
        if (sealed) {
            const auto opened = phone.open(frame);
            if (!opened)
                break;
            payload = *opened;
        }
        if (wireDecoder().decode(payload))
            ++count;
    }
    return count;
}

} // namespace

KELVOR_FUZZ_TARGET(StreamPipe)
{
    if (size == 0)
        return;
    const bool sealed = data[0] & 1;
    const QByteArray stream = streamOf(data, size);
    if (stream.size() > maxStream)
        return;

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    const auto pipe = StreamPipe::make(std::make_shared<BleChannel>(ends[0]));
    if (sealed)
        pipe->setCipher(std::make_shared<FrameCipher>(phoneToHost, hostToPhone));

    QEventLoop loop;
    int messages = 0, closes = 0;
    bool afterClose = false;
    pipe->onMessage = [&](const RemoteMessage &) {
        ++messages;
        afterClose = afterClose || closes > 0;
    };
    pipe->onClose = [&] {
        ++closes;
        loop.quit();
    };

    for (qsizetype at = 0; at < stream.size();) {
        const ssize_t written = ::write(ends[1], stream.constData() + at, size_t(stream.size() - at));
        if (written <= 0)
            break;
        at += written;
    }
    ::shutdown(ends[1], SHUT_WR);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);   // only a guard against a pipe that never ends
    if (!pipe->closed())
        loop.exec();

    FUZZ_CHECK(pipe->closed());
    FUZZ_CHECK(closes == 1);
    FUZZ_CHECK(!afterClose);
    FUZZ_CHECK(messages == expectedMessages(stream, sealed));
    ::close(ends[1]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

#include "Kelvor/client/ScreenClient.h"

#include "Kelvor/client/ScreenDecodeQueue.h"
#include "Kelvor/client/ScreenDecoder.h"
#include "Kelvor/client/ScreenLayer.h"
#include "Kelvor/core/AppLog.h"
#include "platform/ConnectGuard.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QSslSocket>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One read takes at most this much off the connection, and the socket buffers no more.
constexpr qint64 maxReceive = 1024 * 1024;

std::int64_t wholePixels(double value)
{
    if (!(value > 0))   // also NaN
        return 0;
    // 2^63 is the first double beyond the integer's range.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(value);
}

// A picture the decoder would not take memory for: the stream is as good as corrupt.
QString oversizedError(QSize size)
{
    return u"picture of %1 x %2 pixels, more than %3 on a side or %4 pixels in all"_qs.arg(size.width())
        .arg(size.height())
        .arg(ScreenDecoder::maxSide)
        .arg(ScreenDecoder::maxPixels);
}

} // namespace

const QString ScreenClient::unreachableText =
    u"Nu pot primi ecranul. Pe Mac: meniul Kelvor › Permite afișarea ecranului."_qs;
const QString ScreenClient::stoppedText = u"Transmisia ecranului s-a oprit."_qs;
const QString ScreenClient::nothingShownText =
    u"Mac-ul n-a trimis imaginea. Pe Mac: meniul Kelvor › Permite afișarea ecranului, apoi încearcă din nou."_qs;

QSizeF ScreenClient::maximumSize(QSizeF nativeBounds)
{
    return {std::max(nativeBounds.width(), nativeBounds.height()), std::min(nativeBounds.width(), nativeBounds.height())};
}

Msg::ScreenStart ScreenClient::startMessage(double maxWidth, double maxHeight)
{
    return {wholePixels(maxWidth), wholePixels(maxHeight)};
}

ScreenClient::ScreenClient(QObject *parent)
    : QObject(parent)
    , m_layer(std::make_shared<ScreenLayer>())
{
    ScreenDecodeQueue::Callbacks callbacks;
    callbacks.presented = [this](quint64 stream) { presented(stream); };
    callbacks.roomAgain = [this] {
        if (!m_waitingForRoom)
            return;
        m_waitingForRoom = false;
        readAvailable();
    };
    callbacks.oversized = [this](quint64 stream, QSize size) {
        if (stream == m_stream.id)
            endStream(oversizedError(size));
    };
    // The queue posts to this object, so nothing it sends outlives us.
    m_decoding = std::make_unique<ScreenDecodeQueue>(m_layer, this, std::move(callbacks));
}

ScreenClient::~ScreenClient()
{
    dropConnection();
    m_decoding.reset();   // joins the decoding thread while everything it uses still exists
}

void ScreenClient::start(const QString &host, const QString &secret, double maxWidth, double maxHeight)
{
    stop();
    report(Connecting{});
    m_stream.host = host;
    m_stream.maxWidth = maxWidth;
    m_stream.maxHeight = maxHeight;
    m_stream.parameters = makeLinkParameters(secret);

    auto *socket = m_connection = new QSslSocket(this);
    m_stream.parameters.prepare(*socket);
    socket->setReadBufferSize(maxReceive);

    // Every handler first checks that its socket is still the current one: a replaced or cancelled
    // connection changes nothing.
    connect(socket, &QAbstractSocket::connected, socket, [this, socket] {
        if (socket == m_connection)
            m_stream.parameters.applySocketOptions(*socket);
    });
    connect(socket, &QSslSocket::encrypted, socket, [this, socket] {
        if (socket == m_connection)
            encrypted();
    });
    connect(socket, &QIODevice::readyRead, socket, [this, socket] {
        if (socket == m_connection)
            readAvailable();
    });
    connect(socket, &QAbstractSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_connection)
            return;
        if (!m_encrypted)
            connectionFailed(socket->errorString());
        else
            streamEnded(error == QAbstractSocket::RemoteHostClosedError ? QString() : socket->errorString());
    });
    connect(socket, &QAbstractSocket::disconnected, socket, [this, socket] {
        if (socket != m_connection)
            return;
        if (!m_encrypted)
            connectionFailed(socket->errorString());
        else
            streamEnded({});
    });

    // The whole set-up, TLS included, has this long; a host that never answers is not waited for.
    m_connectTimeout = MainQueue::after(m_stream.parameters.connectionTimeoutSeconds,
                                        [self = QPointer<ScreenClient>(this), socket] {
                                            if (self && socket == self->m_connection && !self->m_encrypted)
                                                self->connectionFailed(u"Connection timed out"_qs);
                                        });
    const auto failed = [self = QPointer<ScreenClient>(this), socket](const ConnectGuard::Failure &failure) {
        if (self && socket == self->m_connection)
            self->connectionFailed(failure.error);
    };
    ConnectGuard::connectToHostEncrypted(socket, host, ScreenWire::port, failed);
}

void ScreenClient::stop()
{
    dropConnection();
    m_frames = FrameBuffer();
    m_format.reset();
    m_waitingForKeyframe = true;
    m_shown = false;
    m_encrypted = false;
    m_ending = false;
    m_waitingForRoom = false;
    const quint64 next = m_stream.id + 1;
    m_stream = Stream();
    m_stream.id = next;
    m_decoding->reset(next);
    m_layer->clear();
}

void ScreenClient::connectionFailed(const QString &error)
{
    AppLog::log(u"ecran: conexiune eșuată: "_qs + AppLog::escaped(error));
    fail(unreachableText);
}

void ScreenClient::encrypted()
{
    m_encrypted = true;
    cancelConnectTimeout();
    AppLog::log(u"ecran: conectat la "_qs + AppLog::escaped(m_stream.host));
    send(startMessage(m_stream.maxWidth, m_stream.maxHeight));
    readAvailable();
}

void ScreenClient::readAvailable(bool evenIfBehind)
{
    QSslSocket *const socket = m_connection;
    if (!socket || !m_encrypted || m_ending)
        return;
    while (socket == m_connection && !m_ending && socket->bytesAvailable() > 0) {
        // Past the limit the decoder is behind: leave the bytes with the socket, whose full buffer
        // makes TCP hold the host back, until it catches up.
        if (!evenIfBehind && m_decoding->isBehind()) {
            m_waitingForRoom = true;
            return;
        }
        const QByteArray chunk = socket->read(maxReceive);
        if (chunk.isEmpty())
            break;
        const double arrival = MediaClock::now();
        m_frames.append(chunk);
        while (socket == m_connection && !m_ending) {
            const std::optional<QByteArray> payload = m_frames.next();
            if (!payload)
                break;
            // A payload that is no packet of ours is skipped; the stream goes on.
            if (const auto packet = ScreenWire::parse(*payload))
                handle(*packet, arrival);
        }
        if (socket == m_connection && m_frames.isCorrupt())
            endStream(u"frame longer than 16 MiB"_qs);
    }
}

void ScreenClient::handle(const ScreenWire::Packet &packet, double arrival)
{
    if (const auto *format = std::get_if<ScreenWire::Format>(&packet))
        handleFormat(*format);
    else if (const auto *frame = std::get_if<ScreenWire::Frame>(&packet))
        handleFrame(*frame, arrival);
}

void ScreenClient::handleFormat(const ScreenWire::Format &format)
{
    // The host's word on the size must not make us draw or allocate for any picture it likes.
    if (format.width > ScreenDecoder::maxSide || format.height > ScreenDecoder::maxSide) {
        endStream(u"picture of %1 x %2 pixels, more than %3 x %3"_qs.arg(format.width).arg(format.height).arg(
            ScreenDecoder::maxSide));
        return;
    }
    const std::optional<QByteArray> description = ScreenDecoder::formatDescription(format.sps, format.pps);
    if (!description || description == m_format)
        return;
    // Neither the picture on screen nor the wait for a keyframe changes with a new format.
    m_format = description;
    m_decoding->setFormat(*description);
    if (onSize)
        onSize(QSizeF(double(format.width), double(format.height)));
}

void ScreenClient::handleFrame(const ScreenWire::Frame &frame, double arrival)
{
    if ((m_waitingForKeyframe && !frame.keyframe) || !m_format || frame.data.isEmpty())
        return;
    m_waitingForKeyframe = false;
    if (const auto oversized = m_decoding->oversized()) {
        // No keyframe makes such a picture smaller.
        endStream(oversizedError(*oversized));
        return;
    }
    if (m_decoding->failed()) {
        // The decoder refused an earlier access unit: start over at a keyframe, which we ask for.
        AppLog::log(u"ecran: decodor resetat"_qs);
        m_decoding->flush();
        m_waitingForKeyframe = true;
        send(Msg::ScreenKeyframe{});
        return;
    }
    m_decoding->decode(frame.data, arrival);
}

void ScreenClient::streamEnded(const QString &error)
{
    // What came before the end is still shown, in order.
    m_waitingForRoom = false;
    readAvailable(true);
    endStream(error);
}

void ScreenClient::endStream(const QString &error)
{
    if (!m_connection || m_ending)
        return;
    m_ending = true;
    AppLog::log(u"ecran: transmisia s-a oprit ("_qs + (error.isEmpty() ? u"închisă de Mac"_qs : AppLog::escaped(error)) + u')');
    dropConnection();
    // Which sentence depends on whether a picture was shown: let the decoder finish what it has.
    const quint64 stream = m_stream.id;
    m_decoding->whenDone([this, stream] {
        if (stream != m_stream.id || !m_ending)
            return;
        m_ending = false;
        fail(m_shown ? stoppedText : nothingShownText);
    });
}

void ScreenClient::fail(const QString &message)
{
    dropConnection();
    report(Failed{message});
}

void ScreenClient::send(const RemoteMessage &message)
{
    if (!m_connection)
        return;
    if (const std::optional<QByteArray> json = wireEncoder().encode(message))
        m_connection->write(lengthPrefixed(*json));
}

void ScreenClient::presented(quint64 stream)
{
    if (stream != m_stream.id || m_shown)
        return;
    m_shown = true;
    report(Showing{});
}

void ScreenClient::dropConnection()
{
    if (!m_connection)
        return;
    QSslSocket *socket = m_connection;
    m_connection = nullptr;
    cancelConnectTimeout();
    // Its teardown signals would only echo this; it may be inside one of its own signals now.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

void ScreenClient::cancelConnectTimeout()
{
    if (m_connectTimeout)
        m_connectTimeout->cancel();
    m_connectTimeout.reset();
}

void ScreenClient::report(const State &state)
{
    if (onState)
        onState(state);
}

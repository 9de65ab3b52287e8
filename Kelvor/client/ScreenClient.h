#pragma once

// The screen stream's client: its own TLS connection to the desktop host's screen port, the
// packets reassembled from it, the access units decoded on a thread of their own and shown on the
// layer the screen view draws. It reports its state and the stream's size to its owner, on the
// main thread. One lives as long as the process; only its owner starts and stops it.

#include "Kelvor/client/ScreenWire.h"
#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QSslSocket;
namespace MainQueue { class WorkItem; }
class ScreenDecodeQueue;
class ScreenLayer;

class ScreenClient : public QObject {
public:
    struct Failed {
        QString text;   // the ready sentence for the user
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct Connecting {
        friend bool operator==(const Connecting &, const Connecting &) = default;
    };
    struct Showing {
        friend bool operator==(const Showing &, const Showing &) = default;
    };
    using State = std::variant<Failed, Connecting, Showing>;

    // What the user reads when the stream cannot run.
    static const QString unreachableText;      // the connection failed (unreachable, closed port, TLS refused)
    static const QString stoppedText;          // the stream ended after a picture was shown
    static const QString nothingShownText;     // the stream ended before any picture was shown

    // The size the host is told to scale to: the display's native pixel size with the longer side as
    // the width.
    static QSizeF maximumSize(QSizeF nativeBounds);
    // The request that starts a stream, sizes truncated to whole pixels (anything not finite or
    // negative asks for 0, anything beyond the integer's range for its largest value).
    static Msg::ScreenStart startMessage(double maxWidth, double maxHeight);

    explicit ScreenClient(QObject *parent = nullptr);
    ~ScreenClient() override;

    // Stops any current stream and opens a new one to host's screen port.
    void start(const QString &host, const QString &secret, double maxWidth, double maxHeight);
    // Ends the stream and clears its state and the layer's picture; safe at any time.
    void stop();

    // Set by the owner before start. They run on the main thread.
    std::function<void(const State &)> onState;
    std::function<void(QSizeF)> onSize;

    // Where the pictures appear; the same layer for every stream.
    const std::shared_ptr<ScreenLayer> &layer() const { return m_layer; }

    // For tests and the developer tool.
    bool isConnected() const { return m_connection != nullptr; }
    bool hasShown() const { return m_shown; }
    const ScreenDecodeQueue &decoding() const { return *m_decoding; }

private:
    struct Stream {
        quint64 id = 0;
        QString host;
        double maxWidth = 0;
        double maxHeight = 0;
        LinkParameters parameters;
    };

    void connectionFailed(const QString &error);
    void encrypted();
    // Reads what the socket holds; unless told otherwise, stops while the decoder is behind.
    void readAvailable(bool evenIfBehind = false);
    void handle(const ScreenWire::Packet &packet, double arrival);
    void handleFormat(const ScreenWire::Format &format);
    void handleFrame(const ScreenWire::Frame &frame, double arrival);
    // The connection ended (no error text: the host closed it): what it still holds is read first.
    void streamEnded(const QString &error);
    // The stream is over: the connection goes now, the failure once the decoder is done.
    void endStream(const QString &error);
    void fail(const QString &message);
    void send(const RemoteMessage &message);
    void presented(quint64 stream);
    void dropConnection();
    void cancelConnectTimeout();
    void report(const State &state);

    std::shared_ptr<ScreenLayer> m_layer;
    std::unique_ptr<ScreenDecodeQueue> m_decoding;
    QSslSocket *m_connection = nullptr;
    std::shared_ptr<MainQueue::WorkItem> m_connectTimeout;   // on the main queue, until the handshake ends
    Stream m_stream;
    FrameBuffer m_frames;
    std::optional<QByteArray> m_format;   // the decoder's configuration record
    bool m_waitingForKeyframe = true;
    bool m_shown = false;
    bool m_encrypted = false;
    bool m_ending = false;          // the stream ended; the decoder finishes what it has before we fail
    bool m_waitingForRoom = false;  // reading stopped until the decoder catches up
};

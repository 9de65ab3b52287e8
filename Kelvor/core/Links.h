#pragma once

// One open link to the desktop host: a TLS connection carrying framed JSON both ways, and beside it
// the sealed UDP motion channel. The owner sets the three callbacks, sends, and closes.

#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BleChannel;
class BluetoothHandshake;
class MotionSealer;
class QHostAddress;
class QSslSocket;
class StreamPipe;   // the Bluetooth transport

// The transport of a link, as shown in the lists of open links.
enum class LinkKind { local, direct, tailscale, bluetooth };
QString toRaw(LinkKind kind);                            // "Rețea locală", "Wi‑Fi direct", "Tailscale", "Bluetooth"
std::optional<LinkKind> linkKindFromRaw(QStringView raw);
QString caseName(LinkKind kind);                         // "local", "direct"...: what the log shows

// The kind of a network link once its path is known: a peer-to-peer Wi-Fi interface makes it direct,
// a tunnel interface Tailscale; a link dialled as Tailscale stays so.
LinkKind classifyLinkKind(LinkKind dialled, const QStringList &interfaceNames);
// The names of the interfaces that carry a local address (for a connected socket, the path's interface).
QStringList interfacesWithAddress(const QHostAddress &localAddress);

// Where a network link dials: a host name or address (an IPv6 address may carry its scope,
// "fe80::1%wlan0") and a port.
struct LinkEndpoint {
    QString host;
    quint16 port = controlPort;
};

class Link : public std::enable_shared_from_this<Link> {
    struct Private;

public:
    // A network link that starts connecting once control returns to the event loop, so the owner
    // sets its callbacks first. Only kind local or tailscale make sense here.
    static std::shared_ptr<Link> dial(const QString &id, LinkKind kind, const LinkEndpoint &endpoint,
                                      const QString &secret);
    // A Bluetooth link over an open L2CAP channel. It waits for the host's challenge, proves the
    // pairing secret, and reports ready once the host has proved it too; from then on every frame is
    // sealed. It has no motion channel and no remote host.
    static std::shared_ptr<Link> overChannel(std::shared_ptr<BleChannel> channel, const QString &id,
                                             const QString &secret);

    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    const QString &id() const { return m_id; }
    LinkKind kind() const { return m_kind; }
    bool isReady() const { return m_isReady; }
    bool closed() const { return m_closed; }
    // The address the TLS connection reached (IPv6 scope included); none before ready.
    const std::optional<QString> &remoteHost() const { return m_remoteHost; }
    double openedAt() const { return m_openedAt; }
    bool hasMotionChannel() const;

    // Writes the message as one frame; dropped unless ready, and not sent when it does not encode.
    void send(const RemoteMessage &message);
    // True when the message left as a sealed datagram; false when not ready, without a motion channel,
    // when it did not encode or seal, or when the kernel refused the datagram (the first refusal of a
    // link is logged). The caller may then send it on the stream instead.
    bool sendMotion(const RemoteMessage &message);
    // Ends the link; onClose fires once, possibly from inside this call. Safe to call repeatedly.
    void close();

    // Kept by the owner, not by the link.
    std::optional<double> rtt;
    bool verified = false;
    double lastPong = 0;

    // Set on the main thread right after creation. onReady fires at most once, onMessage in arrival
    // order while the link is open, onClose exactly once; none fires after onClose. A frame of 64 KiB
    // or more (and every frame behind it until it is done) is decoded off the main thread, so its
    // message may come a few turns of the event loop after it arrived. When the link ends on its own
    // (the host closed, the stream failed, a header announced too much), every frame that arrived
    // before the end is handed on before onClose; close() ends at once, and releasing the link drops
    // whatever is still being decoded.
    std::function<void(Link &)> onReady;
    std::function<void(Link &, const RemoteMessage &)> onMessage;
    std::function<void(Link &)> onClose;

private:
    struct PendingHandshake;   // the Bluetooth handshake in progress: transcript and frame cipher

    Link(const QString &id, LinkKind kind);

    void start(const LinkEndpoint &endpoint, const QString &secret);
    void connectionState(int state, const QString &error);
    void encrypted();
    // Reads a bounded amount per turn of the event loop, or everything buffered when all is set.
    void readAvailable(bool all = false);
    void receive(QByteArrayView content);
    void firstFrame(QByteArrayView head, qsizetype size, bool readable, const QString &error);
    void decodeAside(QByteArray payload);
    void asideReturned();
    void streamEnded(const QString &error);
    // The link's own end: reported once the frames still being decoded aside are handed on.
    void endOnceDelivered(const QString &error);
    void endNow();
    void openMotion(const QHostAddress &address);
    void markReady();
    void finish();
    void handleBluetooth(const BluetoothHandshake &handshake, const RemoteMessage &message);

    const QString m_id;
    LinkKind m_kind;
    bool m_isReady = false;
    bool m_closed = false;
    bool m_readLater = false;   // a later turn reads the rest of what is buffered
    std::optional<QString> m_remoteHost;
    const double m_openedAt;

    QSslSocket *m_connection = nullptr;
    std::unique_ptr<Private> m_private;                     // timer, motion socket, connection state
    std::unique_ptr<MotionSealer> m_sealer;
    std::shared_ptr<StreamPipe> m_pipe;                     // Bluetooth only
    std::shared_ptr<PendingHandshake> m_pendingHandshake;   // Bluetooth only
    FrameBuffer m_frames;
};

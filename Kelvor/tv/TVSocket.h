#pragma once

// The pinned web socket of the TV drivers: text messages to a TV, with trust on first use of the
// TV's certificate. Without a pin any certificate is accepted and the SHA-256 of its leaf recorded;
// the driver stores it once the TV accepted the phone and passes it back as the pin on every later
// connection, and a pinned socket refuses any other certificate. The decision is taken inside the
// TLS handshake, before the upgrade request (and whatever the driver sends after it) is written.
// The web socket itself is ours, over the TCP or TLS socket: everything the TV sends is read in
// bounded steps on the main loop, the upgrade answer and each message within a size limit.

#include "Kelvor/core/TVModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class QObject;
class QSslCertificate;
class QSslError;
class QTcpSocket;

namespace TVSocketWire {
class FrameReader;
}

namespace MainQueue {
class WorkItem;
}

// SHA-256 of the DER bytes of the first certificate of a server's chain (its leaf): the value a TV
// is pinned to after its first pairing. None when the chain is empty.
std::optional<QByteArray> leafCertificateHash(const QList<QSslCertificate> &chain);

// A TV's web-socket address: "wss" or "ws", the host (an IPv6 address goes in brackets), the port
// and the path. None when the host cannot stand in a URL.
std::optional<QUrl> tvSocketUrl(bool secure, const QString &host, quint16 port, const QString &path);

// Why a socket ended: a TV failure with its own sentence (a changed certificate), or the network
// layer's description of anything else.
struct TVSocketError {
    std::optional<TVError> tvError;
    QString message;
};

class TVSocket : public std::enable_shared_from_this<TVSocket> {
public:
    // Incoming messages larger than this end the socket with an error.
    static constexpr qint64 maximumMessageSize = 4 * 1024 * 1024;
    // How long the opening handshake (connection, TLS, upgrade) may take; an open socket has no limit.
    static constexpr double openingTimeout = 8.0;
    // Messages sent before the socket opened wait, at most this many.
    static constexpr int maximumPending = 512;
    // What one turn of the main loop reads at most: bytes taken from the connection, and messages
    // (or control frames) handed on. More waits for the next turn. While as much waits to be written,
    // a pong waits too.
    static constexpr qint64 readStep = 64 * 1024;
    static constexpr int eventsPerTurn = 16;

    // None when the URL is not a valid "ws" or "wss" address with a host.
    static std::shared_ptr<TVSocket> make(const QUrl &url, const std::optional<QByteArray> &pinned);
    ~TVSocket();
    TVSocket(const TVSocket &) = delete;
    TVSocket &operator=(const TVSocket &) = delete;

    // Set before connect. onClose fires at most once, never after close().
    std::function<void()> onOpen = [] {};
    std::function<void(const QString &)> onText = [](const QString &) {};
    std::function<void(const std::optional<TVSocketError> &)> onClose = [](const std::optional<TVSocketError> &) {};

    const QUrl &url() const { return m_url; }
    const std::optional<QByteArray> &pinned() const { return m_pinned; }
    // The leaf hash the TV presented in the latest handshake; none before one (always for "ws").
    const std::optional<QByteArray> &certificateHash() const { return m_certificateHash; }
    bool isOpen() const { return m_open; }
    bool closed() const { return m_closed; }

    // Opens the connection; a second call does nothing.
    void connect();
    // One JSON object as one compact text message. Before the socket opened it waits and goes out,
    // in order, as it opens; before connect and after the end it is dropped.
    void send(const QJsonObject &value);
    // One text message as it stands (the LG pointer frames).
    void sendText(const QString &text);
    // Ends the socket silently; later calls do nothing.
    void close();

private:
    TVSocket(const QUrl &url, const std::optional<QByteArray> &pinned);

    void requestUpgrade();
    void readTurn();
    void scheduleTurn();
    bool readUpgradeAnswer();
    void readFrames();
    void peerEnded(const QString &error);
    void opened();
    void checkCertificate(const QList<QSslError> &errors);
    void failCertificateChanged();
    void ended(const std::optional<TVSocketError> &error);
    void write(const QString &text);
    qint64 waitingToWrite() const;
    void answerPing();
    void release();

    const QUrl m_url;
    const std::optional<QByteArray> m_pinned;
    std::optional<QByteArray> m_certificateHash;
    QTcpSocket *m_socket = nullptr;   // a QSslSocket for "wss"
    QObject *m_context = nullptr;     // receives the socket's signals; gone with release()
    QByteArray m_key;                 // of the upgrade request
    QByteArray m_head;                // the upgrade answer so far
    std::unique_ptr<TVSocketWire::FrameReader> m_reader;
    std::optional<QString> m_peerEnd; // the connection ended; reported once what came before is read
    QList<QString> m_pending;
    std::optional<QByteArray> m_unansweredPing;   // the latest ping's payload, while the writing is behind
    std::shared_ptr<MainQueue::WorkItem> m_openingDeadline;
    bool m_turnQueued = false;
    bool m_upgraded = false;    // the upgrade was answered: the connection speaks frames
    bool m_closeSent = false;
    bool m_broken = false;      // the TV broke the protocol: the connection is cut, not closed politely
    bool m_open = false;
    bool m_closed = false;
    bool m_refused = false;     // the certificate was refused; the handshake's own failure is not reported
    bool m_decided = false;     // the certificate was judged in this handshake
};

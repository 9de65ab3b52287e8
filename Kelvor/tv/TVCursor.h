#pragma once

// The phone's side of the link to the pointer app on an Android TV: TCP port 47820, a challenge and
// proof handshake on the secret shared at pairing, then short sealed frames both ways. Moves,
// scrolls, clicks and buttons go out; the TV's keys and its foreground app come in. While running
// it pings every 2.0 s, drops a link whose last pong is more than 6.0 s old, abandons a handshake
// that has not finished 5.0 s after the connection, and tries again 3.0 s after every failure.
//
// One Android TV driver owns each link: it creates it with forTV() when a pointer secret is stored
// for its TV, sets the three callbacks, starts and stops it with its own connection, and sends its
// pointer commands here. Main thread only.

#include "Kelvor/core/TVModel.h"
#include "Kelvor/tv/TVCursorWire.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QUrl;
namespace MainQueue { class WorkItem; }

class TVCursor : public std::enable_shared_from_this<TVCursor> {
public:
    using FrameType = TVCursorWire::FrameType;

    static constexpr quint16 port = TVCursorWire::port;
    static constexpr double pingInterval = 2.0;
    static constexpr double pongTimeout = 6.0;       // more than this without a pong drops the link
    static constexpr double retryDelay = 3.0;
    static constexpr double connectTimeout = 5.0;    // to open the TCP connection
    static constexpr double handshakeTimeout = 5.0;  // from the open connection to the TV's accepted proof

    // A stopped link to the TV at host; none when the secret is not base64url or decodes to fewer
    // than 16 bytes.
    static std::shared_ptr<TVCursor> create(const QString &host, const QString &secret);
    // The keychain account of a TV's pointer secret: "tvcursor." and the TV's id.
    static QString secretAccount(const QString &tvID);
    // The link to a paired TV when a usable pointer secret is stored for it; none otherwise.
    static std::shared_ptr<TVCursor> forTV(const TVDevice &tv, Keychain &keychain = Keychain::system());

    // Takes the pointer app's pairing link (kelvor://tvcursor?secret=…[&host=…]): picks the paired
    // Android TV it belongs to (the one at the link's host, else the selected one, else the only
    // one) and stores the secret for it. That TV, or none with nothing stored: any other link, a
    // secret that is not base64url of at least 16 bytes, or no TV to give it to.
    static std::optional<TVDevice> pair(const QUrl &url, const std::vector<TVDevice> &tvs,
                                        const std::optional<QString> &selectedID,
                                        Keychain &keychain = Keychain::system());

    ~TVCursor();
    TVCursor(const TVCursor &) = delete;
    TVCursor &operator=(const TVCursor &) = delete;

    const QString &host() const { return m_host; }
    // The handshake finished and frames may be sent.
    bool isReady() const { return m_isReady; }

    // Connects and keeps connecting until stop(). Does nothing while running.
    void start();
    // Closes the connection and cancels every pending retry and ping; reports not ready.
    void stop();

    // One frame each; nothing is queued: while not ready a frame is dropped.
    void move(double dx, double dy);
    void scroll(double dx, double dy);
    // Click, button down and button up carry no payload.
    void sendFrame(FrameType type, QByteArrayView payload = {});

    // Called on the main thread. The owner may stop or release the link from inside any of them.
    std::function<void(bool)> onReady;              // every change of isReady
    std::function<void(quint32)> onKey;             // an Android key code pressed on the TV's remote
    std::function<void(const QString &)> onApp;     // what names the app in the TV's foreground

private:
    enum class Phase { idle, connecting, awaitingNonce, awaitingProof, ready };

    TVCursor(const QString &host, QByteArray secret);

    void connect();
    void reconnect();
    void dropConnection();
    void armDeadline(double seconds);
    void setReady(bool ready);
    void schedulePing();
    void ping();

    void connected();
    void connectionFailed();
    void readAvailable();
    void answer(const QByteArray &nonceT);
    void verify(const QByteArray &proof);
    void receiveFrames();
    void dispatch(const TVCursorWire::Event &event);

    const QString m_host;
    const QByteArray m_secret;   // the HMAC key; never logged
    bool m_isReady = false;
    bool m_running = false;
    Phase m_phase = Phase::idle;
    QTcpSocket *m_connection = nullptr;
    QByteArray m_nonceP;
    std::optional<TVCursorWire::Handshake> m_handshake;   // only between the TV's nonce and its proof
    std::unique_ptr<TVCursorWire::Sealer> m_sealer;
    std::unique_ptr<TVCursorWire::Opener> m_opener;
    QByteArray m_buffer;
    double m_lastPong;   // media clock: a step of the wall clock must not keep a dead link alive
    std::shared_ptr<MainQueue::WorkItem> m_pinger;
    std::shared_ptr<MainQueue::WorkItem> m_deadline;   // the connection's, then the handshake's
};

#pragma once

// The driver of Android TV sets (remote protocol version 2): TLS on port 6467 to pair, where the TV
// shows a six-character code that the user types on the phone, and TLS on port 6466 to drive it.
// Both connections present the phone's certificate; the TV's certificate is taken on first use and
// pinned by its hash once the phone has paired and driven it.

#include "Kelvor/core/TVDriver.h"
#include "Kelvor/tv/AndroidTVIdentity.h"
#include "Kelvor/tv/ProtoStream.h"
#include "platform/Keychain.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSslSocket;
class TVCursor;
namespace MainQueue { class WorkItem; }

// Whether a connection's failure came from TLS itself (a refused handshake, a certificate the TV no
// longer accepts), the one kind that means the TV forgot the pairing. A time-out, a refused or
// reset connection or a close is the network or a TV that is off, and keeps the pairing. Under
// TLS 1.3 the TV refuses a certificate after the handshake, with an alert: a fatal alert makes
// whatever error follows a TLS failure too.
bool isTLSFailure(QAbstractSocket::SocketError error, bool fatalAlertReceived);

class AndroidTVDriver final : public TVPointerDriver, public std::enable_shared_from_this<AndroidTVDriver> {
public:
    static constexpr quint16 remotePort = 6466;
    static constexpr quint16 pairingPort = 6467;
    static constexpr int queueLimit = 20;
    static constexpr quint64 supportedFeatures = 0x263;   // what the phone takes of the TV's offer
    static constexpr double connectTimeout = 6.0;          // seconds until the TLS session stands
    static constexpr qint64 receiveChunk = 65'536;

    // The client name the TV shows for the phone.
    static const QString clientName;
    // Failures of this driver's own, beside the TV errors.
    static const QString identityUnavailableText;

    // A stopped driver for the TV; the phone's identity comes from that keyring.
    static std::shared_ptr<AndroidTVDriver> create(const TVDevice &tv, Keychain &identityKeychain = Keychain::system());
    ~AndroidTVDriver() override;
    AndroidTVDriver(const AndroidTVDriver &) = delete;
    AndroidTVDriver &operator=(const AndroidTVDriver &) = delete;

    void connect() override;
    void disconnect() override;
    void send(const TVCommand &command) override;

    // The code as the user typed it; blanks and tabs around it are ignored. Only while pairing, once
    // both keys are known.
    void submitCode(const QString &code) override;

    const TVDevice &tv() const { return m_tv; }
    // Whether the TV's pointer link is ready; false while there is none.
    bool cursorReady() const override;

private:
    struct Connection;

    AndroidTVDriver(const TVDevice &tv, Keychain &identityKeychain);

    void report(const TVState &state);
    void open(quint16 port, bool pairing);
    void dial(QSslSocket *socket, quint16 port);
    bool verifyServer(QSslSocket *socket, const std::optional<QByteArray> &pinnedHash);
    void ready(QSslSocket *socket);
    void receive(QSslSocket *socket);
    void handle(const QByteArray &message);
    void handlePairing(const QByteArray &message);
    void handleRemote(const QByteArray &message);
    void didConnect();
    void fail(QSslSocket *socket, bool tlsFailure);
    void drop(QSslSocket *socket);
    void write(const QByteArray &frame);
    void injectKey(quint64 keyCode);

    // The pointer link's seat: created with the driver when a pointer secret is stored for the TV,
    // started and stopped with the connection, fed the pointer commands, its callbacks forwarded.
    void startCursor();
    void stopCursor();
    void cursorMove(double dx, double dy);
    void cursorScroll(double dx, double dy);
    void cursorButton(bool down);
    void cursorClick();
    void cursorReadyChanged(bool ready);
    void cursorKey(quint64 keyCode);
    void cursorApp(const QString &name);

    const TVDevice m_tv;
    Keychain &m_identityKeychain;
    QSslSocket *m_connection = nullptr;
    std::unique_ptr<Connection> m_current;   // what belongs to m_connection alone
    ProtoStream m_stream;
    bool m_pairing = false;
    bool m_stopped = false;
    bool m_connected = false;
    std::optional<RSAPublicKey> m_serverKey;
    std::optional<QByteArray> m_serverHash;
    std::optional<RSAPublicKey> m_clientKey;
    quint64 m_features = supportedFeatures;
    quint64 m_imeCounter = 0;
    quint64 m_imeField = 0;
    bool m_certificateMismatch = false;
    std::vector<TVCommand> m_queue;
    std::shared_ptr<TVCursor> m_cursor;   // the pointer link, when a usable pointer secret is stored
};

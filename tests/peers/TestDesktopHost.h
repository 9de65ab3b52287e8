#pragma once

// A desktop host for tests, speaking the real wire from the host's side: the TLS-PSK control port with
// framed JSON, and the UDP motion port that opens and checks every sealed datagram with the key the
// phone announced. It answers hello, ping and listApps, and misbehaves on command. It can announce
// itself over DNS-SD as a real host does. It also serves Bluetooth connections over socket pairs
// that stand in for L2CAP channels.

#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/core/RemoteMessage.h"
#include "peers/HostBluetoothRole.h"
#include "peers/PskServer.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class BleChannel;
class QSslSocket;
class QUdpSocket;
class TestScreenHost;
class TestServicePublisher;

// Opens motion datagrams with the keys announced by motionKey messages.
class MotionOpener {
public:
    struct Opened {
        QByteArray senderId;
        quint64 seq = 0;
        QByteArray json;
    };

    void addKey(const QByteArray &senderId, const QByteArray &key);
    // The plaintext when the datagram is well formed, its id is known and its tag checks out.
    std::optional<Opened> open(QByteArrayView datagram);

private:
    std::map<QByteArray, std::unique_ptr<Crypto::ChaChaPoly>> m_keys;
};

class TestDesktopHost {
public:
    struct Options {
        QString secret {};
        QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0;                    // the control port; 0 picks a free one
        bool motion = true;                  // listen on the motion port of the same address
        // What the host says of itself in its hello.
        QString id = u"host-1"_qs;
        QString name = u"Test Mac"_qs;
        std::optional<QString> platform = u"mac"_qs;
        QStringList tailscale {};
        QStringList lan {};
        // When set, the frame sent as the hello instead of one made of the fields above.
        std::optional<QByteArray> helloFrame {};
        bool accessibilityGranted = true;
        std::vector<MacApp> apps {};         // the answer to listApps
        int appsAnswers = 1;                 // how many times in a row it is sent for one request
        // After the phone's hello, this many log frames of this many bytes each, paced as the lists
        // are: a host streaming its log as fast as the link takes it.
        int logFloodFrames = 0;
        qsizetype logFloodBytes = 0;
        // Also listen on the screen port (47802) of the same address, streaming the quadrant fixture.
        bool screen = false;
        // When set, listen() also announces the control port as a "_kelvor._tcp" service of this
        // name, with TXT "id" and (when set) "platform" as above.
        std::optional<QString> announceAs {};
    };

    // An application list with icons from a fixture folder: its apps.json is a list of objects
    // with "name", "bundleID" and optionally "icon", the name of a PNG file beside it. Empty when
    // the folder or the list cannot be read.
    static std::vector<MacApp> appsFromFixture(const QString &folder);
    // The fixture of three applications, two of them with icons.
    static QString appsFixtureFolder();

    struct Received {
        int connection = 0;                  // numbered from 1 in the order of accepted connections
        RemoteMessage message;
        QByteArray json;
        std::optional<std::uint64_t> sealedAs {};   // Bluetooth: the counter a sealed frame opened under
    };
    struct Datagram {
        QByteArray senderId;
        quint64 seq = 0;
        RemoteMessage message;
        QByteArray json;
    };

    explicit TestDesktopHost(Options options);
    ~TestDesktopHost();
    TestDesktopHost(const TestDesktopHost &) = delete;
    TestDesktopHost &operator=(const TestDesktopHost &) = delete;

    // Binds the control port (and the motion port); false when either is taken.
    bool listen();
    // Runs the event loop until the daemon confirms the announcement; false on failure or a name
    // collision, or when nothing is announced.
    bool waitAnnounced();
    // Takes the announcement back; the connections stay open.
    void withdrawAnnouncement();
    // A host on a loopback address of its own (127.x.y.z), so parallel tests never share the fixed
    // motion port; listening already.
    static std::unique_ptr<TestDesktopHost> onFreshLoopback(Options options);

    QHostAddress address() const { return m_options.listen; }
    // The screen port, when the options asked for one.
    TestScreenHost *screen() const { return m_screen.get(); }
    quint16 port() const;
    LinkEndpoint endpoint() const;

    const std::vector<Received> &received() const { return m_received; }
    const std::vector<Datagram> &datagrams() const { return m_datagrams; }
    int rejectedDatagrams() const { return m_rejected; }
    int handshakes() const { return m_handshakes; }       // TLS handshakes that completed
    int failedHandshakes() const { return m_server->failedHandshakes(); }
    int openConnections() const;
    // Everything a TLS connection (numbered as in Received) carried to the host, as it arrived.
    QByteArray streamBytes(int connection) const;

    // A Bluetooth connection: the host serves one end of a socket pair and hands back the other as
    // the phone's channel. The challenge is on its way at once.
    using BluetoothFault = HostBluetoothRole::Fault;
    std::shared_ptr<BleChannel> acceptBluetooth(BluetoothFault fault = BluetoothFault::none);
    // The Bluetooth role of a connection (numbered as in Received), when it is one.
    HostBluetoothRole *bluetooth(int connection) const;
    // Sealed frames that did not open, and plain frames where sealed ones were due.
    int rejectedBluetoothFrames() const { return m_rejectedBluetoothFrames; }

    // Behaviour switches.
    void setAnswersPings(bool answers) { m_answersPings = answers; }
    void setAnswersListApps(bool answers) { m_answersListApps = answers; }
    void setAccessibilityGranted(bool granted) { m_options.accessibilityGranted = granted; }
    void setSecret(const QString &secret);

    // To every open connection.
    void send(const RemoteMessage &message);
    void sendRaw(const QByteArray &bytes);
    void sendGarbageFrame();          // a frame that is no message
    void sendOversizedHeader();       // a header announcing one byte over 16 MiB
    void closeMidFrame();             // half a frame, then the end of the stream
    void closeConnections();

    // One JSON object per message received, stream and motion alike (for the command-line form).
    std::function<void(const QJsonObject &)> onEvent;

private:
    struct Connection;

    void accept(QSslSocket *socket);
    void readConnection(Connection &connection);
    void handle(Connection &connection, const RemoteMessage &message, const QByteArray &json);
    void readMotion();
    void event(const QJsonObject &object);
    void write(Connection &connection, const RemoteMessage &message);
    void startPacing(Connection &connection);
    void sendPaced(Connection &connection);
    Connection &addConnection();

    Options m_options;
    std::unique_ptr<PskServer> m_server;
    std::unique_ptr<QUdpSocket> m_motion;
    std::unique_ptr<TestScreenHost> m_screen;
    std::unique_ptr<TestServicePublisher> m_publisher;
    std::vector<std::unique_ptr<Connection>> m_connections;
    MotionOpener m_opener;
    std::vector<Received> m_received;
    std::vector<Datagram> m_datagrams;
    int m_rejected = 0;
    int m_handshakes = 0;
    int m_rejectedBluetoothFrames = 0;
    bool m_answersPings = true;
    bool m_answersListApps = true;
};

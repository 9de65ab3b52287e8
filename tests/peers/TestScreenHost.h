#pragma once

// The desktop host's screen port for tests: TLS with the pre-shared key like the control port, and
// on each connection, once the phone's screenStart arrives, a format packet and then the pictures
// of an H.264 fixture, paced like a 60 Hz display and looping. A screenKeyframe makes the next
// picture sent a keyframe, as an encoder asked for one would. Switches make it misbehave.

#include "Kelvor/client/ScreenWire.h"
#include "Kelvor/core/RemoteMessage.h"
#include "peers/PskServer.h"
#include "peers/ScreenFixture.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QSize>

class QSslSocket;
class QTimer;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TestScreenHost {
public:
    struct Options {
        QString secret {};
        QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
        quint16 port = ScreenWire::port;
        const ScreenFixture *fixture = nullptr;   // the quadrant fixture when none
        // Milliseconds between pictures; negative: none is sent unless the test sends it.
        int frameIntervalMs = 16;
        // The format packet goes first on its own; off: the test sends every packet itself.
        bool sendsFormat = true;
    };

    struct Received {
        int connection = 0;   // numbered from 1 in the order of accepted connections
        RemoteMessage message;
    };

    explicit TestScreenHost(Options options);
    ~TestScreenHost();
    TestScreenHost(const TestScreenHost &) = delete;
    TestScreenHost &operator=(const TestScreenHost &) = delete;

    bool listen();
    void setSecret(const QString &secret);
    QHostAddress address() const { return m_options.listen; }
    const ScreenFixture &fixture() const { return *m_options.fixture; }

    // Misbehaviour, for the connections that start streaming afterwards.
    void setRefusesHandshake(bool on);   // offers no key: the TLS handshake fails
    void setClosesBeforeFrames(bool on) { m_closeBeforeFrames = on; }   // the format, then the end of the stream
    void setClosesAfterFrames(std::optional<int> count) { m_closeAfter = count; }
    void setOversizedHeaderAfterFrames(std::optional<int> count) { m_oversizedAfter = count; }
    void setCorruptFrame(std::optional<int> index) { m_corrupt = index; }   // the picture sent at this index is cut short
    void setAnnouncedSize(std::optional<QSize> size) { m_announced = size; }
    // Nothing but format packets, alternating the fixture's parameter sets with the busy picture's,
    // as fast as the connection takes them; turned off, the flooded connections fall silent.
    void setFloodsFormats(bool on);

    // By hand, to every streaming connection.
    void sendFormat(QSize size, QByteArrayView sps, QByteArrayView pps);
    void sendFrame(bool keyframe, QByteArrayView unit);
    // The fixture's next picture (after the cursor of each connection), as the pacing timer sends it.
    void sendNextFrame();
    void sendPacket(const QByteArray &payload);
    void sendRaw(const QByteArray &bytes);

    const std::vector<Received> &received() const { return m_received; }
    int screenStarts() const;
    int keyframeRequests() const;
    int framesSent() const { return m_framesSent; }
    qint64 formatsSent() const { return m_formatsSent; }
    int handshakes() const { return int(m_connections.size()); }
    int failedHandshakes() const;
    int openConnections() const;

    // One JSON object per message received and per notable thing sent (for the command-line form).
    std::function<void(const QJsonObject &)> onEvent;

private:
    // One phone's connection and the stream on it.
    struct Connection {
        int number = 0;
        QSslSocket *socket = nullptr;   // none once the phone has gone
        FrameBuffer frames;
        std::size_t cursor = 0;         // the fixture's next picture
        int sent = 0;
        bool streaming = false;
        bool flooding = false;
        QTimer *timer = nullptr;        // a child of the socket
    };

    void accept(QSslSocket *socket);
    void handle(Connection &connection, const QByteArray &payload);
    void startStreaming(Connection &connection);
    void tick(Connection &connection);
    void writeFrame(Connection &connection, const QByteArray &payload);
    void flood(Connection &connection);
    void close(Connection &connection);
    void event(const QJsonObject &object);

    Options m_options;
    std::unique_ptr<PskServer> m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<Received> m_received;
    int m_framesSent = 0;
    qint64 m_formatsSent = 0;
    bool m_floodsFormats = false;
    bool m_closeBeforeFrames = false;
    std::optional<int> m_closeAfter;
    std::optional<int> m_oversizedAfter;
    std::optional<int> m_corrupt;
    std::optional<QSize> m_announced;
};

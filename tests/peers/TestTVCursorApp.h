#pragma once

// The pointer app of an Android TV, for tests: listens on TCP 47820 and speaks the TV's side of the
// link (its nonce and proof after the phone's hello and proof, then sealed frames both ways). It
// records every frame it opens, answers pings with pongs, sends keys and app names on command, and
// misbehaves on command: a wrong proof, silence after accepting, no pongs, closing.

#include "Kelvor/tv/TVCursorWire.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;

class TestTVCursorApp {
public:
    struct Options {
        QByteArray secret;   // the pairing secret's bytes
        QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
        quint16 port = TVCursorWire::port;
    };

    // One frame the phone sent, as opened.
    struct Frame {
        int connection = 0;   // numbered from 1 in the order of accepted connections
        quint8 type = 0;
        QByteArray payload;
        // Moves and scrolls: the two floats; pings: the time.
        double x = 0, y = 0;
    };

    explicit TestTVCursorApp(Options options);
    ~TestTVCursorApp();
    TestTVCursorApp(const TestTVCursorApp &) = delete;
    TestTVCursorApp &operator=(const TestTVCursorApp &) = delete;

    bool listen();
    // An app on a loopback address of its own (127.x.y.z), so parallel tests never share the fixed
    // port; listening already, or none.
    static std::unique_ptr<TestTVCursorApp> onFreshLoopback(Options options);
    QHostAddress address() const { return m_options.listen; }
    quint16 port() const;

    int connections() const { return m_accepted; }
    int openConnections() const;
    int handshakes() const { return m_handshakes; }            // the phone's proof was right
    int rejectedPhoneProofs() const { return m_rejectedProofs; }
    const std::vector<Frame> &frames() const { return m_frames; }
    int framesThatFailed() const { return m_failedFrames; }

    // Behaviour switches, for connections accepted from now on (pongs: at once).
    void setWrongProof(bool wrong) { m_wrongProof = wrong; }
    void setSilent(bool silent) { m_silent = silent; }
    void setAnswersPings(bool answers) { m_answersPings = answers; }

    // To every connection past its handshake.
    void sendKey(quint32 code, QByteArray extra = {});
    void sendApp(const QByteArray &utf8);
    void sendPlaintext(const QByteArray &plaintext);
    // Bytes as they are, outside the cipher.
    void sendRaw(const QByteArray &bytes);
    // A body with a tag that cannot check out; it uses no counter value.
    void sendForgedFrame();
    void closeConnections();
    // Stops listening and closes everything, as an app that quit.
    void shutDown();

    // One JSON object per event (connection, handshake, frame), for the command-line form.
    std::function<void(const QJsonObject &)> onEvent;

private:
    struct Connection;

    void accept();
    void read(Connection &connection);
    void handshake(Connection &connection);
    void frame(Connection &connection, const QByteArray &plaintext);
    void event(const QJsonObject &object);
    void eachReady(const std::function<void(Connection &)> &action);

    Options m_options;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<Frame> m_frames;
    int m_accepted = 0;
    int m_handshakes = 0;
    int m_rejectedProofs = 0;
    int m_failedFrames = 0;
    bool m_wrongProof = false;
    bool m_silent = false;
    bool m_answersPings = true;
};

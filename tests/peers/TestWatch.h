#pragma once

// The far ends of the watch connection, for tests, with framing of their own: TestWatch connects
// as kelvor-watch does and records every application context the phone publishes; TestWatchPhone
// listens as kelvor does and records every message a watch sends. Neither checks who is at the
// other end, so a test can run one as another user and see the real ends refuse it.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace TestWatchFrames {
// A frame as the watch connection carries it: length, channel byte, payload.
QByteArray frame(quint8 kind, const QByteArray &payload);
QByteArray message(const QJsonObject &dictionary);   // channel 2
QByteArray data(const QByteArray &bytes);            // channel 3
} // namespace TestWatchFrames

class TestWatch {
public:
    explicit TestWatch(QString socketPath);
    ~TestWatch();
    TestWatch(const TestWatch &) = delete;
    TestWatch &operator=(const TestWatch &) = delete;

    // Connects (waiting at most so long); false when nobody listens.
    bool connect(int timeoutMs = 5000);
    void sendMessage(const QJsonObject &message);
    void sendData(const QByteArray &bytes);
    void sendRaw(const QByteArray &bytes);

    const std::vector<QJsonObject> &contexts() const { return m_contexts; }
    // Frames that were not a context the watch could read.
    int strayFrames() const { return m_stray; }
    // The phone hung up (or never let the watch in).
    bool isClosed() const { return m_closed; }

    std::function<void(const QJsonObject &context)> onContext;
    std::function<void()> onClosed;

private:
    void read();

    QString m_path;
    std::unique_ptr<QLocalSocket> m_socket;
    QByteArray m_buffer;
    std::vector<QJsonObject> m_contexts;
    int m_stray = 0;
    bool m_closed = false;
};

class TestWatchPhone {
public:
    struct Received {
        quint8 kind = 0;
        QByteArray payload;
    };

    explicit TestWatchPhone(QString socketPath);
    ~TestWatchPhone();
    TestWatchPhone(const TestWatchPhone &) = delete;
    TestWatchPhone &operator=(const TestWatchPhone &) = delete;

    // Listens at the path (a file there is replaced); false when it cannot.
    bool listen();
    void publish(const QJsonObject &context);

    const std::vector<Received> &received() const { return m_received; }
    int accepted() const { return m_accepted; }
    int closed() const { return m_closed; }

    std::function<void()> onAccepted;
    std::function<void()> onClosed;
    std::function<void(const Received &)> onReceived;

private:
    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
    std::vector<QLocalSocket *> m_sockets;
    std::vector<Received> m_received;
    int m_accepted = 0;
    int m_closed = 0;
};

#pragma once

// The connection between the phone app and the watch app: the phone publishes its application
// context (a dictionary that replaces the previous one as a whole), the watch sends dictionary
// messages and data messages, and neither side ever replies. Here the two programs are kelvor and
// kelvor-watch of the same user: kelvor listens on a local socket in the user's private runtime
// folder, kelvor-watch connects to it, and each end checks that the other runs as the same user
// before it reads or writes a byte. Every callback runs on the main thread.

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QTimer;

class WatchSession : public QObject {
    Q_OBJECT
public:
    enum class Role { phone, watch };
    enum class ActivationState { notActivated = 0, inactive = 1, activated = 2 };

    // The longest frame each side takes: the watch's messages are a few bytes, the phone's context
    // grows with the paired devices.
    static constexpr qsizetype maxMessageFrame = 64 * 1024;
    static constexpr qsizetype maxContextFrame = 1024 * 1024;
    // A peer that lets this much pile up unread is dropped rather than buffered toward.
    static constexpr qsizetype maxBacklog = 4 * 1024 * 1024;
    // Watches served at once by the phone.
    static constexpr int maxWatches = 4;
    // How often an unreachable watch tries the phone again.
    static constexpr int retryMs = 1000;

    explicit WatchSession(Role role, QObject *parent = nullptr);
    ~WatchSession() override;

    // The program's one session, made with the role of the first call.
    static WatchSession &defaultSession(Role role);
    // Whether watch and phone can meet here: the user has a private runtime folder.
    static bool isSupported();
    static QString socketPath();

    Role role() const { return m_role; }

    // Phone: starts listening (failing when another live kelvor serves the watch already). Watch:
    // starts reaching for the phone, and keeps trying while it cannot. The completion follows on
    // the main thread; activating an active session changes nothing.
    void activate();
    ActivationState activationState() const { return m_state; }
    // Phone: a watch is connected. Watch: the phone is connected.
    bool isReachable() const;
    // Phone: a watch program is there to publish to. Linux knows no watch pairing or installation:
    // both hold exactly while a watch program of this user is connected.
    bool isPaired() const { return isReachable(); }
    bool isWatchAppInstalled() const { return isReachable(); }

    // Phone: replaces the context; every connected watch gets it now, and a watch that connects
    // later gets the last one first. False, with the reason, when the session is not activated or
    // the context is too large.
    bool updateApplicationContext(const QJsonObject &context, QString *error = nullptr);

    // Watch: the last context the phone sent.
    const QJsonObject &receivedApplicationContext() const { return m_context; }
    // Watch: one dictionary message or data message to the phone. A failure (not reachable, too
    // large, not written) reaches the handler later on the main thread, never from inside the call.
    using ErrorHandler = std::function<void(const QString &description)>;
    void sendMessage(const QJsonObject &message, ErrorHandler errorHandler = {});
    void sendMessageData(const QByteArray &data, ErrorHandler errorHandler = {});

    std::function<void(ActivationState, const std::optional<QString> &error)> onActivationComplete;
    std::function<void(const QJsonObject &)> onMessage;             // phone
    std::function<void(const QByteArray &)> onMessageData;          // phone
    std::function<void(const QJsonObject &)> onApplicationContext;  // watch
    std::function<void()> onReachabilityChange;                     // watch

private:
    struct Peer;

    void completeActivation(ActivationState state, const std::optional<QString> &error);
    void accept();
    void connectToPhone();
    void phoneConnected();
    Peer *adopt(QLocalSocket *socket);
    void read(QLocalSocket *socket);
    void deliver(quint8 kind, const QByteArray &payload);
    void drop(QLocalSocket *socket);
    bool write(QLocalSocket *socket, const QByteArray &frame);
    void send(const QByteArray &frame, const ErrorHandler &errorHandler);
    void fail(const ErrorHandler &errorHandler, const QString &description);
    void setReachable(bool reachable);

    Role m_role;
    ActivationState m_state = ActivationState::notActivated;
    bool m_completed = false;   // the activation's completion was delivered
    bool m_reachable = false;
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_connecting = nullptr;         // watch: the attempt under way
    QTimer *m_retry = nullptr;
    std::vector<std::unique_ptr<Peer>> m_peers;   // phone: the watches; watch: the phone, once there
    QJsonObject m_context;                        // watch: received; phone: last published
    QByteArray m_contextFrame;                    // phone: the last context, ready to send
};

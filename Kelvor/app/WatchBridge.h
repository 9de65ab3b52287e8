#pragma once

// The phone's end of the link to the watch app. It publishes the paired devices, the selection and
// the connected flag as the watch connection's application context; it turns the watch's messages
// (small dictionaries and 9-byte data messages) into input for the connection object or into a
// device selection; and when watch input arrives while the app is not in front, it keeps the
// connection object running inside a background task until 25 s after the last message.

#include "Kelvor/core/RemoteMessage.h"
#include "platform/BackgroundTasks.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class RemoteClient;
class WatchSession;
namespace MainQueue { class WorkItem; }

// What one watch message asks of the phone.
namespace WatchCommands {
struct None { friend bool operator==(const None &, const None &) = default; };
struct Move { double dx = 0, dy = 0; friend bool operator==(const Move &, const Move &) = default; };
struct Click { MouseButton button = MouseButton::left; friend bool operator==(const Click &, const Click &) = default; };
struct Scroll { double dy = 0; friend bool operator==(const Scroll &, const Scroll &) = default; };
struct Select { QString id; friend bool operator==(const Select &, const Select &) = default; };
} // namespace WatchCommands
using WatchCommand = std::variant<WatchCommands::None, WatchCommands::Move, WatchCommands::Click,
                                  WatchCommands::Scroll, WatchCommands::Select>;

class WatchBridge : public QObject {
    Q_OBJECT
public:
    static constexpr double idleStopSeconds = 25.0;
    static constexpr double scrollEndSeconds = 0.25;
    static constexpr qsizetype dataMessageSize = 9;
    static const QString backgroundTaskName;

    // The one bridge of the process, over the program's watch session; created on first use and
    // never released.
    static WatchBridge &shared();
    // A bridge over a session of its own (tests).
    explicit WatchBridge(WatchSession &session, QObject *parent = nullptr);
    ~WatchBridge() override;

    // Weak: the bridge never keeps the connection object alive, and does nothing without it.
    QPointer<RemoteClient> client;
    // Where input goes: the connection object's send unless replaced.
    std::function<void(const RemoteMessage &)> send;
    // Whether the app is in front: the application's state unless replaced.
    std::function<bool()> isAppActive;

    // Whether this device can talk to a watch at all.
    static bool isSupported();
    // Takes the session's events and activates it.
    void activate();

    // Sends the devices, the selection and the connected flag, when a watch is there to get them.
    void publish();
    // One dictionary message: applied, then published.
    void handle(const QJsonObject &message);
    // One data message: read, then handled as the dictionary it stands for.
    void handleData(QByteArrayView data);
    // Watch input arrived: hold the connection object in the background, push the idle stop back.
    void keepAlive();
    // The idle stop (and the background task's expiry): stop the client unless the app is in front.
    void stopIfIdle();

    // The single-precision number stored most significant byte first at the offset (fewer bytes
    // after it give fewer significant bytes; none gives 0).
    static double readFloat(QByteArrayView bytes, qsizetype offset);
    // The dictionary a data message stands for: {"m": [x, y]} for kind 1, {"s": y} for kind 2; none
    // for fewer than 9 bytes or any other kind.
    static std::optional<QJsonObject> dictionaryFromData(QByteArrayView data);
    // What the message asks for: the first of "m", "c", "s", "select" whose value has the expected
    // type. Numbers must be finite: a NaN or an infinity is a value of the wrong type.
    static WatchCommand command(const QJsonObject &message);
    // The application context for the connection object as it is now.
    static QJsonObject context(const RemoteClient &client);

    bool isScrolling() const { return m_scrolling; }
    BackgroundTasks::Identifier backgroundTask() const { return m_background; }

private:
    bool appIsActive() const;
    void deliver(const RemoteMessage &message);
    void scrollStep(double dy);

    WatchSession &m_session;
    BackgroundTasks::Identifier m_background = BackgroundTasks::invalid;
    std::shared_ptr<MainQueue::WorkItem> m_idleStop;
    bool m_scrolling = false;
    std::shared_ptr<MainQueue::WorkItem> m_scrollEnd;
};

#pragma once

// The selected TV as the connection object drives it: the driver of the one connection attempt
// under way, the state it reports, the TV pointer link's readiness and the application in front,
// the translation of trackpad input into TV commands, and TV discovery. Until the TV work fills it,
// it drives nothing: no driver is made, so input goes to the computer links and no TV state shows.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"

#include <QString>

#include <memory>
#include <optional>

class TVDriver;

class TVSession : public std::enable_shared_from_this<TVSession> {
public:
    explicit TVSession(ClientContext context);
    ~TVSession();
    TVSession(const TVSession &) = delete;
    TVSession &operator=(const TVSession &) = delete;

    // Set once by the owner, which each of them holds weakly. onStateChanged comes after every real
    // change of state(); the owner then shows it and derives its overall state again.
    std::function<void()> onStateChanged;
    std::function<void()> onCursorReadyChanged;
    std::function<void()> onAppChanged;

    // The current driver's last state; none while there is no driver.
    const std::optional<TVState> &state() const { return m_state; }
    bool cursorReady() const { return m_cursorReady; }
    const QString &foregroundApp() const { return m_app; }
    // While a driver exists, every input goes to the TV (send), none to the computer links.
    bool isDriving() const { return m_driver != nullptr; }
    TVDriver *driver() const { return m_driver.get(); }
    // Makes the driver the current one (tests drive the client with a driver of their own): its
    // state starts afresh, and what it reports becomes state().
    void useDriver(std::shared_ptr<TVDriver> driver);

    // From the connection object's start and stop.
    void startDiscovery();
    void stopDiscovery();
    // Makes a driver for the TV and connects it; tv is the selected TV, none when a computer or
    // nothing is selected. Called by start, by select while running, and by the tick's retry.
    void connect(const std::optional<TVDevice> &tv);
    // Disconnects and releases the driver (select, forget, stop, the tick's retry).
    void disconnect();
    // One input of the trackpad, the dock or the keyboard, translated for the TV.
    void send(const RemoteMessage &message);
    // Whether a failed driver is due for another attempt now (the tick then disconnects and connects).
    bool retryDue() const;

private:
    ClientContext m_context;
    std::shared_ptr<TVDriver> m_driver;
    std::optional<TVState> m_state;
    double m_lastAttempt = 0;   // media time of the last connect
    bool m_cursorReady = false;
    QString m_app;
};

#pragma once

// The selected TV as the connection object drives it: the driver of the one connection attempt
// under way, the state it reports, the TV pointer link's readiness and the application in front,
// the translation of trackpad input into TV commands, and TV discovery. Drivers are made for one
// attempt each: a retry releases the driver and makes a new one.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"
#include "Kelvor/core/TVTranslator.h"
#include "Kelvor/tv/TVDrivers.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class TVDiscovery;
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
    // Whether the user chose arrow keys for the TV app of that name (the owner keeps the set).
    std::function<bool(const QString &)> isArrowApp = [](const QString &) { return false; };
    // How drivers are made; tests hand in their own.
    TVDriverFactory makeDriver = makeTVDriver;
    // Whether start browses for TVs; tests that must not probe the sets of the shared test
    // environment turn it off.
    bool browses = true;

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

    // TV discovery, started and stopped with the connection object.
    TVDiscovery &discovery() { return *m_discovery; }
    const TVDiscovery &discovery() const { return *m_discovery; }
    void startDiscovery();
    void stopDiscovery();
    // Makes a driver for the TV and connects it, unless a driver exists. Called by start, by select
    // while running, and by the tick's retry, with the TV to drive (its address already refreshed).
    void connect(const TVDevice &tv);
    // Disconnects and releases the driver (select, forget, stop, the tick's retry).
    void disconnect();
    // One input of the trackpad, the dock or the keyboard, translated for the TV. selected is the
    // brand of the selected TV, none when a computer or nothing is selected.
    void send(const RemoteMessage &message, std::optional<TVBrand> selected);
    // One command straight to the current driver, past the translation (a remote key, an app to
    // open); dropped while there is no driver.
    void sendCommand(const TVCommand &command);
    // The pairing code the user typed, for the current driver; dropped while there is none.
    void submitCode(const QString &code);
    // Whether a failed driver is due for another attempt now (the tick then disconnects and connects).
    bool retryDue() const;

private:
    void adopt(std::shared_ptr<TVDriver> driver, const QString &name);
    void setState(const std::optional<TVState> &state);
    void setCursorReady(bool ready);
    void foregroundApp(const QString &app);

    ClientContext m_context;
    std::unique_ptr<TVDiscovery> m_discovery;
    std::shared_ptr<TVDriver> m_driver;
    std::optional<TVState> m_state;
    TVTranslator m_translator;
    double m_lastAttempt = 0;   // media time of the last connect
    bool m_cursorReady = false;
    QString m_app;
};

// A state as log lines show it: its case name, and for a failure failed("…").
QString textForm(const TVState &state);

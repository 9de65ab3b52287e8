#pragma once

// The computer's screen as the connection object shows it: whether the screen view is wanted, the
// stream client with its state and picture size, and the host the stream comes from. The stream
// runs only while the owner says it may (a Mac selected, connected, its secret known) and only over
// a network link: it follows the active link's host, keeps running while that host stays the same,
// and starts again for a new one.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/core/Links.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ScreenSession : public std::enable_shared_from_this<ScreenSession> {
public:
    // What the user reads when only a Bluetooth link could carry the stream.
    static const QString bluetoothOnlyText;

    // The display's native size in pixels: the primary screen's, or empty when there is none.
    static QSizeF primaryScreenBounds();

    explicit ScreenSession(ClientContext context);
    ScreenSession(const ScreenSession &) = delete;
    ScreenSession &operator=(const ScreenSession &) = delete;

    // Set once by the owner, which each of them holds weakly: a real change of each value.
    std::function<void()> onModeChanged;
    std::function<void()> onStateChanged;
    std::function<void()> onSizeChanged;
    // Where the size the host scales to comes from; tests give a phone's.
    std::function<QSizeF()> nativeBounds = primaryScreenBounds;

    bool mode() const { return m_mode; }
    const std::optional<ScreenClient::State> &state() const { return m_state; }
    QSizeF size() const { return m_size; }
    const std::optional<QString> &host() const { return m_host; }
    ScreenClient &client() { return m_client; }
    const ScreenClient &client() const { return m_client; }

    // The screen view wanted or not; an equal value changes nothing.
    void setMode(bool on);
    // The user flips the mode; the owner then updates the stream.
    void toggle();
    // Ends the stream (mode off, selection, stop, the user's retry).
    void stop();
    // Brings the stream in line with the links. The secret is given only while a stream may run at
    // all; without it (or with the mode off) the stream ends.
    void update(const std::optional<QString> &secret, const std::vector<std::shared_ptr<Link>> &links,
                const std::optional<QString> &activeID);

private:
    void setState(const std::optional<ScreenClient::State> &state);
    void setSize(QSizeF size);

    ClientContext m_context;
    bool m_mode = false;
    std::optional<ScreenClient::State> m_state;
    QSizeF m_size{16, 10};
    std::optional<QString> m_host;
    ScreenClient m_client;
};

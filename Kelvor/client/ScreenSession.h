#pragma once

// The computer's screen as the connection object shows it: whether the screen view is wanted, the
// stream client with its state and picture size, and the host the stream comes from. Until the
// screen work fills it, no stream is opened: the mode can be turned off and nothing else changes.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/core/Links.h"

#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ScreenSession : public std::enable_shared_from_this<ScreenSession> {
public:
    explicit ScreenSession(ClientContext context);
    ScreenSession(const ScreenSession &) = delete;
    ScreenSession &operator=(const ScreenSession &) = delete;

    // Set once by the owner, which each of them holds weakly: a real change of each value.
    std::function<void()> onModeChanged;
    std::function<void()> onStateChanged;
    std::function<void()> onSizeChanged;

    bool mode() const { return m_mode; }
    const std::optional<ScreenClient::State> &state() const { return m_state; }
    QSizeF size() const { return m_size; }
    const std::optional<QString> &host() const { return m_host; }
    ScreenClient &client() { return m_client; }

    // The screen view wanted or not; an equal value changes nothing.
    void setMode(bool on);
    // Ends the stream (selection, stop).
    void stop();
    // The links changed which one is active: the stream follows a link that can carry it.
    void update(const std::vector<std::shared_ptr<Link>> &links);

private:
    ClientContext m_context;
    bool m_mode = false;
    std::optional<ScreenClient::State> m_state;
    QSizeF m_size{16, 10};
    std::optional<QString> m_host;
    ScreenClient m_client;
};

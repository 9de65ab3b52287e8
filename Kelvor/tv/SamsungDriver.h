#pragma once

// The driver of Samsung sets. It opens the set's remote-control channel, waits for the set to
// accept the phone (the set asks its user the first time and hands out a token), and sends remote
// keys, text and application launches. These sets have no pointer here: motion, scrolling and
// button changes are ignored and a click is the enter key.

#include "Kelvor/core/TVDriver.h"

#include <memory>
#include <optional>
#include <vector>

class TVSocket;
struct TVSocketError;

class SamsungDriver : public TVDriver, public std::enable_shared_from_this<SamsungDriver> {
public:
    explicit SamsungDriver(const TVDevice &tv);

    void connect() override;
    void disconnect() override;
    void send(const TVCommand &command) override;

    const TVDevice &tv() const { return m_tv; }

    // Commands wait here until the set accepted the phone; more than this are dropped.
    static constexpr size_t queueLimit = 20;
    // How long after the channel opened an unanswered phone counts as waiting for the set's prompt.
    static constexpr double approvalWait = 1.0;

private:
    void open(bool secure);
    void socketOpened(const TVSocket *socket);
    void checkApproval(const std::weak_ptr<TVSocket> &socket);
    void handleText(const QString &text);
    void handleClose(const TVSocket *socket, const std::optional<TVSocketError> &error, bool secure);
    void sendKey(const QString &name);
    void fail(const QString &sentence);

    const TVDevice m_tv;
    std::shared_ptr<TVSocket> m_socket;
    bool m_connected = false;
    bool m_opened = false;
    bool m_triedPlain = false;
    bool m_stopped = false;
    bool m_failed = false;   // reported once; nothing after it
    bool m_playing = true;
    std::vector<TVCommand> m_queue;
};

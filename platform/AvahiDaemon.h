#pragma once

// One client of the system's avahi-daemon, on a poll of its own that runs on the loop of the thread
// that opens it. What the browser and the resolver share.

#include "platform/AvahiQtPoll.h"

#include <QString>

#include <functional>
#include <memory>

struct AvahiClient;

class AvahiDaemon {
public:
    AvahiDaemon() = default;
    ~AvahiDaemon() { close(); }
    AvahiDaemon(const AvahiDaemon &) = delete;
    AvahiDaemon &operator=(const AvahiDaemon &) = delete;

    // Connects to the daemon; false, with its reason in *error, when it cannot be reached. When the
    // daemon or the bus goes away later, onFailure runs with the reason, from inside avahi's own
    // callback (so it must not close this).
    bool open(std::function<void(const QString &)> onFailure, QString *error);
    // Frees the client, then the poll; free every object made with the client before.
    void close();

    AvahiClient *client() const { return m_client; }
    // The client's last failure as text.
    QString lastError() const;

private:
    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient *m_client = nullptr;
    std::function<void(const QString &)> m_onFailure;
};

#pragma once

// avahi-client's main-loop hooks, run on the Qt main loop: descriptors are watched with
// QSocketNotifier and time-outs are QTimers, so every avahi callback arrives on the main thread
// from an ordinary event-loop turn. Debian ships no Qt 6 build of avahi-qt, hence our own.

#include <avahi-common/watch.h>

#include <memory>

class AvahiQtPoll {
public:
    AvahiQtPoll();
    // Frees what avahi did not free itself; free every avahi object using this poll before.
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll &) = delete;
    AvahiQtPoll &operator=(const AvahiQtPoll &) = delete;

    const AvahiPoll *get() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

#pragma once

// A port that neither accepts nor refuses, for tests of connection time-outs.

#include <QHostAddress>

namespace peers {

// A listener whose queue is full: a new connection's SYN is dropped, so the connection hangs
// until the caller's time-out. Closed with the object.
class SilentPort {
public:
    SilentPort(const QHostAddress &address, quint16 port);
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    bool isSilent() const { return m_listener >= 0 && m_filler >= 0; }

private:
    int m_listener = -1;
    int m_filler = -1;   // the one connection that fills the queue
};

} // namespace peers

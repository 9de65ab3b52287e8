#pragma once

// How the peers' command-line forms take commands: lines typed on standard input.

#include <QByteArray>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace peers {

// Hands every line typed on standard input, trimmed, to the handler on the main loop. At the end of
// the input it stops reading; the program goes on.
class InputLines {
public:
    explicit InputLines(std::function<void(const QByteArray &)> handler);
    ~InputLines();
    InputLines(const InputLines &) = delete;
    InputLines &operator=(const InputLines &) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(const QByteArray &)> m_handler;
    QByteArray m_pending;
};

} // namespace peers

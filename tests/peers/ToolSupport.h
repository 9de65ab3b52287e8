#pragma once

// What the command-line forms of the peers share: JSON lines out, command lines in.

#include <QByteArray>

#include <functional>
#include <memory>

class QJsonObject;
class QSocketNotifier;

namespace ToolSupport {

// The object as one compact JSON line on standard output, flushed at once.
void printJsonLine(const QJsonObject &object);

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

} // namespace ToolSupport

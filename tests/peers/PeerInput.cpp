/*
 * Collects standard input in pieces as the event loop reports it readable, and passes each
 * complete line to a callback; an unfinished line waits for its newline.
 */
#include "peers/PeerInput.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace peers {

InputLines::InputLines(std::function<void(const QByteArray &)> handler)
    : m_notifier(std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read))
    , m_handler(std::move(handler))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At its end the input stays readable, so an enabled notifier would keep firing.
            m_notifier->setEnabled(false);
            return;
        }
        m_pending.append(buffer, n);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            m_handler(line);
        }
    });
}

InputLines::~InputLines() = default;

} // namespace peers

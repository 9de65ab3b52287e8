#include "platform/ConnectGuard.h"

#include <QAbstractSocket>
#include <QChildEvent>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Whether the TCP connection on the descriptor is over (reset or refused) and why: the pending
// error when there is one; none when the connection is still being made or stands.
std::optional<QString> connectionFailure(qintptr descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state != TCP_CLOSE)
        return std::nullopt;
    int error = 0;
    length = sizeof error;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    // No pending error: Qt's own connect() took it already, and took it for "still connecting".
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : u"Connection reset or refused"_qs;
}

// A child of the socket. Qt watches the descriptor through socket notifiers that belong to the
// socket's engine (inside a TLS socket, to its plain socket's engine): the guard filters the events
// of every object below the socket, as each is added, and answers a notifier's news about a
// connection in the making itself.
class Guard final : public QObject {
public:
    Guard(QAbstractSocket *socket, std::function<void(const QString &)> failed)
        : QObject(socket)
        , m_socket(socket)
        , m_failed(std::move(failed))
    {
        socket->installEventFilter(this);
        for (QObject *object : socket->findChildren<QObject *>())
            if (object != this)
                object->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child != this)
                child->installEventFilter(this);
            return false;
        }
        if (event->type() != QEvent::SockAct || m_socket->state() != QAbstractSocket::ConnectingState)
            return false;
        const auto *notifier = qobject_cast<QSocketNotifier *>(watched);
        // Only the engine of this socket keeps notifiers below it; the socket learns its descriptor
        // only once connected, so the notifier's own is the one to look at.
        if (!notifier || notifier->type() == QSocketNotifier::Read)
            return false;
        if (m_reported)
            return true;   // the owner is ending the attempt: Qt must not connect again meanwhile
        const std::optional<QString> failure = connectionFailure(notifier->socket());
        if (!failure)
            return false;
        m_reported = true;
        // Never from inside the notifier's own event: the owner deletes the socket.
        QMetaObject::invokeMethod(
            this, [this, error = *failure] {
                if (m_failed)
                    std::exchange(m_failed, nullptr)(error);
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    QAbstractSocket *m_socket;   // the parent
    std::function<void(const QString &)> m_failed;
    bool m_reported = false;
};

} // namespace

namespace ConnectGuard {

void watch(QAbstractSocket *socket, std::function<void(const QString &error)> failed)
{
    if (socket)
        new Guard(socket, std::move(failed));
}

} // namespace ConnectGuard

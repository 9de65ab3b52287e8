#include "platform/ConnectGuard.h"

#include <QAbstractSocket>
#include <QChildEvent>
#include <QEvent>
#include <QSocketNotifier>
#include <QSslSocket>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr quint8 tcpSynSent = 2;
constexpr quint8 tcpClosed = 7;        // the kernel's TCP_CLOSE: reset, refused or given up

// How the TCP connection on the descriptor ended, when it is over; none while it is still being
// made or stands. `taken` says the guard saw it stand on an earlier look: the host had taken it,
// and what the guard reads now may be after Qt's connect() took the reset as its answer (and then
// the kernel's counts of that connection are cleared too); it is set when this look sees it stand.
// Reading the pending error takes it from the socket, so it is read only when the guard, not Qt, is
// to answer: a connection the host had reached, or one whose error Qt's own connect() took already
// (and took for "still connecting").
std::optional<ConnectGuard::Failure> ending(qintptr descriptor, bool &taken)
{
    const int fd = int(descriptor);
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return std::nullopt;
    if (info.tcpi_state != tcpClosed) {
        taken = taken || info.tcpi_state != tcpSynSent;
        return std::nullopt;
    }
    // The host acknowledged our opening segment: it had taken the connection before the reset.
    const bool reached = taken
        || (length >= offsetof(tcp_info, tcpi_delivered) + sizeof info.tcpi_delivered && info.tcpi_delivered > 0);
    pollfd pending{fd, POLLOUT, 0};
    const bool errorPending = ::poll(&pending, 1, 0) == 1 && (pending.revents & POLLERR);
    if (!reached && errorPending)
        return std::nullopt;   // a refusal or an unreachable address: Qt reads it and tries the next address
    int error = 0;
    length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    // A connection that stood and is closed without a FIN read was reset, whoever took the error.
    if (error == 0 && reached)
        error = ECONNRESET;
    return ConnectGuard::Failure{
        error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : u"Connection reset or refused"_qs, reached};
}

// A child of the socket. Qt watches the descriptor through socket notifiers that belong to the
// socket's engine (inside a TLS socket, to its plain socket's engine; a new engine for each address
// of a name): the guard filters the events of every object below the socket, as each is added, and
// answers a notifier's news about a connection in the making itself.
class Guard final : public QObject {
public:
    explicit Guard(QAbstractSocket *socket)
        : QObject(socket)
        , m_socket(socket)
    {
        socket->installEventFilter(this);
        for (QObject *object : socket->findChildren<QObject *>())
            if (object != this)
                object->installEventFilter(this);
    }

    // The socket's guard, made on first use: a socket dialled again keeps its one guard.
    static Guard *of(QAbstractSocket *socket)
    {
        for (QObject *child : socket->children())
            if (auto *guard = dynamic_cast<Guard *>(child))
                return guard;
        return new Guard(socket);
    }

    // A new attempt: whatever the last one reported, or has still queued, is over.
    void arm(ConnectGuard::Failed failed)
    {
        ++m_attempt;
        m_failed = std::move(failed);
        m_reported = false;
        m_taken = -1;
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
        // Each address of a name has a descriptor of its own; a standing one is Qt's to see connected.
        bool taken = m_taken == notifier->socket();
        std::optional<ConnectGuard::Failure> failure = ending(notifier->socket(), taken);
        if (taken)
            m_taken = notifier->socket();
        if (!failure)
            return false;
        m_reported = true;
        // Never from inside the notifier's own event: the owner deletes the socket.
        QMetaObject::invokeMethod(
            this,
            [this, attempt = m_attempt, failure = std::move(*failure)] {
                if (attempt == m_attempt && m_failed)
                    std::exchange(m_failed, nullptr)(failure);
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    QAbstractSocket *m_socket;   // the parent
    ConnectGuard::Failed m_failed;
    quint64 m_attempt = 0;
    bool m_reported = false;
    qintptr m_taken = -1;   // the descriptor whose connection this attempt saw stand
};

} // namespace

namespace ConnectGuard {

void watch(QAbstractSocket *socket, Failed failed)
{
    if (socket)
        Guard::of(socket)->arm(std::move(failed));
}

void watch(QAbstractSocket *socket, std::function<void(const QString &error)> failed)
{
    watch(socket, [failed = std::move(failed)](const Failure &failure) {
        if (failed)
            failed(failure.error);
    });
}

void connectToHost(QAbstractSocket *socket, const QString &host, quint16 port, Failed failed)
{
    watch(socket, std::move(failed));
    socket->connectToHost(host, port);
}

void connectToHostEncrypted(QSslSocket *socket, const QString &host, quint16 port, Failed failed)
{
    watch(socket, std::move(failed));
    socket->connectToHostEncrypted(host, port);
}

} // namespace ConnectGuard

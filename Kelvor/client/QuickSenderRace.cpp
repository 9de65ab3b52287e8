#include "Kelvor/client/QuickSenderRace.h"

#include "platform/ConnectGuard.h"
#include "platform/ServiceResolver.h"

#include <QSslSocket>

#include <sys/socket.h>

// One of the race's connections: a TLS connection to an address, or to a DNS-SD service once it is
// resolved. It reports ready once the TLS session stands, or that it failed or waited (the two
// count alike here; nobody waits for a better path), and nothing after either.
class QuickSenderRace::Connection {
public:
    using WriteCompletion = std::function<void(const std::optional<QString> &error)>;

    Connection(const QuickSender::Endpoint &endpoint, LinkParameters parameters, const Delay &delay)
        : m_endpoint(endpoint)
        , m_parameters(std::move(parameters))
        , m_delay(delay)
        , m_socket(new QSslSocket)
    {
        m_parameters.prepare(*m_socket);
        QObject::connect(m_socket, &QAbstractSocket::connected, m_socket, [this] {
            m_tcpConnected = true;
            m_parameters.applySocketOptions(*m_socket);
        });
        QObject::connect(m_socket, &QSslSocket::encrypted, m_socket, [this] { report(true); });
        QObject::connect(m_socket, &QAbstractSocket::errorOccurred, m_socket,
                         [this](QAbstractSocket::SocketError) { ended(m_socket->errorString()); });
        QObject::connect(m_socket, &QAbstractSocket::disconnected, m_socket,
                         [this] { ended(m_socket->errorString()); });
        QObject::connect(m_socket, &QSslSocket::encryptedBytesWritten, m_socket, [this] { checkWritten(); });
    }

    ~Connection() { cancel(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Cleared by the race when it is over with this connection.
    std::function<void(bool ready)> onState;

    void start()
    {
        // Dial from the event loop, so nothing reaches the race while it is still starting connections.
        QMetaObject::invokeMethod(
            m_socket,
            [alive = std::weak_ptr<bool>(m_alive), this] {
                if (!alive.lock())
                    return;
                if (const auto *address = std::get_if<LinkEndpoint>(&m_endpoint))
                    dial({address->host}, address->port);
                else
                    resolve(std::get<QuickSender::ServiceName>(m_endpoint));
            },
            Qt::QueuedConnection);
    }

    // Writes the bytes as the last thing on this connection; the completion runs once the system
    // has taken them all (the write side is then closed) or the connection failed first.
    void write(const QByteArray &bytes, WriteCompletion completion)
    {
        if (!m_socket) {
            completion(u"cancelled"_qs);
            return;
        }
        m_writeCompletion = std::move(completion);
        m_socket->write(bytes);
    }

    void cancel()
    {
        m_cancelled = true;
        m_alive.reset();
        m_resolver.reset();
        if (!m_socket)
            return;
        // Its own teardown signals would only echo this; it may be inside one of them right now.
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }

private:
    // Dials the hosts one after the other until one of them takes the connection. A dial that has
    // not reached a host by then fails, as every connection to the host does; asking the daemon for
    // a service is bounded by the daemon itself.
    void dial(QStringList hosts, quint16 port)
    {
        if (m_cancelled || !m_socket || hosts.isEmpty())
            return;
        m_delay(m_parameters.connectionTimeoutSeconds, [alive = std::weak_ptr<bool>(m_alive), this] {
            if (alive.lock() && !m_tcpConnected)
                report(false);
        });
        m_port = port;
        m_hosts = std::move(hosts);
        connectNext();
    }

    // One host of the list, guarded: a host that took the connection and reset it was reached, so
    // the connection is over as if it had closed, and the rest of the list is not dialled.
    void connectNext()
    {
        const auto failed = [alive = std::weak_ptr<bool>(m_alive), this](const ConnectGuard::Failure &failure) {
            if (!alive.lock())
                return;
            m_tcpConnected = m_tcpConnected || failure.reached;
            ended(failure.error);
        };
        ConnectGuard::connectToHostEncrypted(m_socket, m_hosts.takeFirst(), m_port, failed);
    }

    // After a refusal before the host was reached: the next of the service's addresses, if any.
    bool dialNext()
    {
        if (m_redialling)
            return true;   // the echo of the failure being handled
        if (m_tcpConnected || m_hosts.isEmpty() || !m_socket)
            return false;
        m_redialling = true;
        QMetaObject::invokeMethod(
            m_socket,
            [alive = std::weak_ptr<bool>(m_alive), this] {
                if (alive.lock() && m_socket && !m_tcpConnected && !m_reported) {
                    m_socket->abort();
                    m_redialling = false;
                    connectNext();
                }
            },
            Qt::QueuedConnection);
        return true;
    }

    void resolve(const QuickSender::ServiceName &service)
    {
        m_resolver = std::make_unique<ServiceResolver>(service.name, service.type, service.domain);
        // Releasing the resolver releases these callbacks too: nothing of them is read after that.
        m_resolver->onFound = [this](const ServiceResolver::Found &found) {
            Connection *self = this;
            QStringList hosts;
            for (const QHostAddress &address : found.addresses)
                hosts << address.toString();
            const quint16 port = found.port;
            self->m_resolver.reset();
            self->dial(hosts, port);
        };
        m_resolver->onFailure = [this](const QString &) {
            Connection *self = this;
            self->m_resolver.reset();
            self->report(false);
        };
        m_resolver->start();
    }

    void ended(const QString &error)
    {
        if (m_ready) {
            finishWrite(error);   // the winner's failures matter only to its write
            return;
        }
        if (!dialNext())
            report(false);
    }

    void report(bool ready)
    {
        if (m_cancelled || m_reported || (ready && m_ready))
            return;
        if (ready)
            m_ready = true;
        else
            m_reported = true;
        // A copy: the race may cancel this connection and clear the callback from inside it.
        if (const auto callback = onState)
            callback(ready);
    }

    void checkWritten()
    {
        if (!m_writeCompletion || !m_socket || m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0)
            return;
        // The payload was the last message: the host sees the end of our stream right behind it.
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        finishWrite(std::nullopt);
    }

    void finishWrite(const std::optional<QString> &error)
    {
        if (auto completion = std::exchange(m_writeCompletion, nullptr))
            completion(error);
    }

    const QuickSender::Endpoint m_endpoint;
    const LinkParameters m_parameters;
    const Delay m_delay;
    QSslSocket *m_socket = nullptr;
    std::unique_ptr<ServiceResolver> m_resolver;
    QStringList m_hosts;   // the service's addresses not dialled yet
    quint16 m_port = 0;
    bool m_redialling = false;   // the next address is about to be dialled
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);   // guards delayed work
    bool m_tcpConnected = false;
    bool m_ready = false;
    bool m_reported = false;   // failed or waited
    bool m_cancelled = false;
    WriteCompletion m_writeCompletion;
};

QuickSenderRace::QuickSenderRace(std::vector<QuickSender::Endpoint> endpoints, const QString &secret,
                                 QByteArray payload, Delay delay)
    : m_endpoints(std::move(endpoints))
    , m_parameters([secret] { return makeLinkParameters(secret); })
    , m_payload(std::move(payload))
    , m_delay(std::move(delay))
{
}

QuickSenderRace::~QuickSenderRace() = default;

std::optional<int> QuickSenderRace::winnerIndex() const
{
    for (size_t i = 0; i < m_connections.size(); ++i)
        if (m_connections[i].get() == m_winner)
            return int(i);
    return std::nullopt;
}

void QuickSenderRace::start(double timeout, Continuation continuation)
{
    m_continuation = std::move(continuation);
    const std::weak_ptr<QuickSenderRace> weak = weak_from_this();
    for (const QuickSender::Endpoint &endpoint : m_endpoints) {
        auto connection = std::make_unique<Connection>(endpoint, m_parameters(), m_delay);
        connection->onState = [weak, raw = connection.get()](bool ready) {
            if (auto self = weak.lock())
                self->handle(raw, ready);
        };
        m_connections.push_back(std::move(connection));
    }
    // Addresses first: asking the daemon for a service costs a moment, which they need not wait for.
    for (size_t pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < m_endpoints.size(); ++i)
            if (std::holds_alternative<LinkEndpoint>(m_endpoints[i]) == (pass == 0))
                m_connections[i]->start();
    m_delay(timeout, [weak] {
        if (auto self = weak.lock())
            self->finish(QuickSender::Failure::unreachable);
    });
}

void QuickSenderRace::handle(Connection *connection, bool ready)
{
    if (ready) {
        won(connection);
        return;
    }
    if (connection == m_winner)
        return;
    connection->cancel();
    if (++m_failed == int(m_endpoints.size()))
        finish(QuickSender::Failure::unreachable);
}

void QuickSenderRace::won(Connection *connection)
{
    if (m_winner || !m_continuation) {
        connection->cancel();
        return;
    }
    m_winner = connection;
    for (const auto &other : m_connections)
        if (other.get() != connection)
            other->cancel();
    connection->write(m_payload, [weak = weak_from_this()](const std::optional<QString> &error) {
        if (auto self = weak.lock())
            self->written(error);
    });
}

void QuickSenderRace::written(const std::optional<QString> &error)
{
    m_delay(QuickSender::lingerDelay, [weak = weak_from_this(), error] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_winner->cancel();
        self->m_winnerClosed = true;
        self->finish(error ? QuickSender::Outcome(QuickSender::WriteError{*error}) : std::nullopt);
        self->checkDone();
    });
}

void QuickSenderRace::finish(const QuickSender::Outcome &outcome)
{
    if (!m_continuation)
        return;   // the caller was resumed already; later outcomes are dropped
    const auto keep = shared_from_this();
    const Continuation continuation = std::move(*m_continuation);
    m_continuation.reset();
    if (!m_winner)
        for (const auto &connection : m_connections)
            connection->cancel();
    for (const auto &connection : m_connections)
        connection->onState = nullptr;
    continuation(outcome);
    checkDone();
}

void QuickSenderRace::checkDone()
{
    if (m_done || m_continuation || (m_winner && !m_winnerClosed))
        return;
    m_done = true;
    if (onDone)
        onDone();
}

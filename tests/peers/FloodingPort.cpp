/*
 * Runs a TCP or TLS server on a worker thread with its own event loop and keeps each client's
 * socket supplied with filler. The constructor starts the thread and blocks on a future until the
 * port number is known; the destructor ends the loop and joins the thread. Each accepted socket
 * goes to serve, which floods it at once or first answers its upgrade request; flood then refills
 * the socket whenever some of its bytes have been written. The two counters are read by the owner
 * while the thread changes them, so they are atomic.
 */
#include "peers/FloodingPort.h"

#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <future>

namespace peers {

namespace {

constexpr qint64 chunk = 64 * 1024;
constexpr qint64 queued = 1024 * 1024;   // written ahead of what the client took
constexpr qsizetype longestRequest = 64 * 1024;

// The server's answer to an upgrade request, worked out here from the request's own key.
QByteArray upgradeAnswer(const QByteArray &request)
{
    QByteArray key;
    for (const QByteArray &line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // A line without a colon gives -1 and one that starts with it gives 0; both are skipped,
        // so first() gets a valid length. The loop runs on after a match, so of repeated key
        // headers the last counts.
        if (colon > 0 && line.first(colon).trimmed().compare("Sec-WebSocket-Key", Qt::CaseInsensitive) == 0)
            key = line.sliced(colon + 1).trimmed();
    }
    // RFC 6455 hashes the key's text as sent, not decoded, followed by this fixed GUID. The
    // 20-byte digest becomes 28 Base64 characters.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
}

} // namespace

class FloodingPort::Thread : public QThread {
public:
    explicit Thread(Options options)
        : m_options(std::move(options))
    {
    }

    // A promise gives out its future once; a second call would throw.
    std::future<quint16> listening() { return m_listening.get_future(); }

    std::atomic<int> connections{0};
    std::atomic<qint64> bytesSent{0};

protected:
    void run() override
    {
        // Created here and not in the constructor, so that the server and its sockets belong to
        // this thread and their signals arrive in its loop.
        std::unique_ptr<QTcpServer> server;
        if (m_options.identity) {
            auto tls = std::make_unique<QSslServer>();
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(m_options.identity->certificate);
            configuration.setPrivateKey(m_options.identity->key);
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            tls->setSslConfiguration(configuration);
            server = std::move(tls);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        // The lambda holds a reference to run's local server, which lives until exec() has
        // returned.
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, server.get(), [this, &server] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                ++connections;
                serve(socket);
            }
        });
        if (!server->listen(m_options.listen, m_options.port)) {
            // 0 reports the failure. Both paths must set the value, or the constructor would wait
            // forever.
            m_listening.set_value(0);
            return;
        }
        m_listening.set_value(server->serverPort());
        exec();
    }

private:
    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        if (!m_options.upgrade) {
            flood(socket);
            return;
        }
        // The request until it is answered; then the client's frames are not read.
        auto request = std::make_shared<std::optional<QByteArray>>(QByteArray());
        // The shared optional holds the request so far; once reset it marks the request as
        // answered, and later signals return at once. Reads are capped so that it never grows past
        // longestRequest, and a request may arrive in several pieces before its blank line.
        const auto read = [this, socket, request] {
            if (!*request)
                return;
            **request += socket->read(longestRequest - (*request)->size());
            if (!(*request)->contains("\r\n\r\n"))
                return;
            socket->write(upgradeAnswer(**request));
            request->reset();
            flood(socket);
        };
        QObject::connect(socket, &QIODevice::readyRead, socket, read);
        // The request may have arrived while the connection waited in the queue.
        if (socket->bytesAvailable() > 0)
            read();
    }

    void flood(QTcpSocket *socket)
    {
        // The opening is not charged to the budget, which covers filler alone.
        socket->write(m_options.opening);
        auto sent = std::make_shared<qint64>(0);
        auto *tls = qobject_cast<QSslSocket *>(socket);
        // A TLS socket encrypts at once: what waits is on its encrypted side.
        const auto waiting = [socket, tls] { return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0); };
        // Writes until 1 MiB waits, the budget is spent or the client is gone. The last chunk may
        // overshoot the mark: with 1,000,000 bytes waiting one more goes in, making 1,065,536. A
        // budget of 100,000 is sent as 65,536 and then 34,464.
        const auto topUp = [this, socket, sent, waiting] {
            static const QByteArray filler(chunk, 'a');
            while (socket->state() == QAbstractSocket::ConnectedState && waiting() < queued
                   && *sent < m_options.budget) {
                const qint64 size = std::min(chunk, m_options.budget - *sent);
                socket->write(filler.constData(), size);
                *sent += size;
                bytesSent += size;
            }
        };
        // These signals keep the flood going: each time bytes leave, the gap is refilled. On TLS
        // the encrypted side drains separately, so its signal is needed as well.
        QObject::connect(socket, &QIODevice::bytesWritten, socket, topUp);
        if (tls)
            QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket, topUp);
        // The first fill has to be made by hand, as an empty opening would cause no signal to
        // start it.
        topUp();
    }

    const Options m_options;
    std::promise<quint16> m_listening;
};

// Members are initialised in the order of their declaration, so m_secure and m_address must stay
// declared before m_thread, whose initialiser moves the options away.
FloodingPort::FloodingPort(Options options)
    : m_secure(options.identity.has_value())
    , m_address(options.listen)
    , m_thread(std::make_unique<Thread>(std::move(options)))
{
    auto listening = m_thread->listening();
    m_thread->start();
    // Waits until the thread has tried to listen, so the port is final when the constructor
    // returns.
    m_port = listening.get();
}

FloodingPort::~FloodingPort()
{
    m_thread->quit();
    // A QThread must not be destroyed while it runs, so m_thread may go only after this.
    m_thread->wait();
}

QUrl FloodingPort::url() const
{
    QUrl url;
    url.setScheme(m_secure ? u"wss"_qs : u"ws"_qs);
    url.setHost(m_address.toString());
    url.setPort(m_port);
    url.setPath(u"/"_qs);
    return url;
}

int FloodingPort::connections() const
{
    return m_thread->connections;
}

qint64 FloodingPort::bytesSent() const
{
    return m_thread->bytesSent;
}

} // namespace peers

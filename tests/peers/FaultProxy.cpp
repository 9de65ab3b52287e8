/*
 * Relays TCP streams and UDP datagrams between the app and a peer, and disturbs them on the way.
 * An accepted connection becomes a Pipe of two sockets; bytes read from one pass through received
 * and later to forward, which writes, holds or cuts them. Datagrams share the later queue but keep
 * no per-connection state. The stall and cut settings are looked at when work runs, not when it is
 * queued, so changing them also affects data already waiting. listen has to succeed before traffic
 * can flow.
 */
#include "peers/FaultProxy.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <functional>

// Handlers hold a Pipe weakly and m_pipes keeps it alive. The sockets are raw pointers, freed by
// closePipe or by the destructor.
struct FaultProxy::Pipe {
    QTcpSocket *app = nullptr;
    QTcpSocket *peer = nullptr;
    QByteArray heldToPeer, heldToApp;   // while stalled, or before the peer has answered
    bool ended = false;                 // one side ended during a stall: the other learns after it
    bool closed = false;

    // Direction names the destination, so toPeer gives the socket to write to; the data itself was
    // read from the other one.
    QTcpSocket *socket(Direction direction) const { return direction == Direction::toPeer ? peer : app; }
    QByteArray &held(Direction direction) { return direction == Direction::toPeer ? heldToPeer : heldToApp; }
};

struct FaultProxy::Pending {
    qint64 due = 0;
    std::function<void()> work;
};

namespace {

qint64 nowMs()
{
    // Monotonic and started by the first call, so due times don't shift when the system clock is
    // set.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

FaultProxy::FaultProxy(Options options)
    : m_options(std::move(options))
    , m_server(std::make_unique<QTcpServer>())
    , m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { runDue(); });
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] { accept(); });
}

FaultProxy::~FaultProxy()
{
    // Handlers are disconnected first because abort can emit disconnected, whose handler could end
    // in closePipe and change m_pipes during this loop.
    for (const auto &pipe : m_pipes) {
        for (QTcpSocket *socket : {pipe->app, pipe->peer}) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
            delete socket;
        }
    }
}

bool FaultProxy::listen()
{
    if (!listenTcp())
        return false;
    // Keeps the port the system picked, so that listening again after a refusal returns to the
    // number the app already dials.
    m_options.tcpPort = m_server->serverPort();
    if (m_options.udpPort) {
        m_udp = std::make_unique<QUdpSocket>();
        if (!m_udp->bind(m_options.listen, *m_options.udpPort))
            return false;
        QObject::connect(m_udp.get(), &QUdpSocket::readyRead, m_udp.get(), [this] { readDatagrams(); });
    }
    return true;
}

bool FaultProxy::listenTcp()
{
    return m_server->listen(m_options.listen, m_options.tcpPort);
}

quint16 FaultProxy::tcpPort() const
{
    return m_options.tcpPort;
}

void FaultProxy::setDatagramDropShare(double share, quint32 seed)
{
    m_dropShare = share;
    m_random.seed(seed);
}

void FaultProxy::setStalled(bool stalled)
{
    m_stalled = stalled;
    if (stalled)
        return;
    // Walks a copy, since forward (on a cut) and closePipe both erase from m_pipes.
    for (const auto &pipe : std::vector(m_pipes)) {
        for (Direction direction : {Direction::toPeer, Direction::toApp})
            if (!pipe->held(direction).isEmpty())
                forward(pipe, direction, std::exchange(pipe->held(direction), QByteArray()));
        // Comes after the held bytes, so the other side sees them before the end.
        if (pipe->ended)
            closePipe(pipe, false);
    }
}

void FaultProxy::cutNextChunk(Direction direction)
{
    m_cut = direction;
}

void FaultProxy::setRefusing(bool refusing)
{
    if (refusing)
        m_server->close();
    else if (!m_server->isListening())
        listenTcp();
}

void FaultProxy::accept()
{
    while (QTcpSocket *app = m_server->nextPendingConnection()) {
        ++m_accepted;
        auto pipe = std::make_shared<Pipe>();
        pipe->app = app;
        pipe->peer = new QTcpSocket;
        m_pipes.push_back(pipe);
        // Queued work can outlive the connection; once closePipe has dropped the pipe, lock gives
        // null and the work does nothing.
        const std::weak_ptr<Pipe> weak = pipe;

        for (Direction from : {Direction::toPeer, Direction::toApp}) {
            // Data read on one side flows the other way.
            QTcpSocket *source = from == Direction::toPeer ? pipe->app : pipe->peer;
            QObject::connect(source, &QTcpSocket::readyRead, source, [this, weak, from, source] {
                if (auto pipe = weak.lock())
                    received(pipe, from, source->readAll());
            });
            // An end (or a failed dial) reaches the other side after what came before it.
            const auto end = [this, weak] {
                // Queued like data, so it can't overtake it: with a 50 ms delay, a chunk read at
                // 100 is due at 150 and an end at 110 is due at 160. One close may raise both
                // signals below; the second finds the pipe gone or already marked.
                later([this, weak] {
                    auto pipe = weak.lock();
                    if (pipe && m_stalled)
                        pipe->ended = true;
                    else if (pipe)
                        closePipe(pipe, false);
                });
            };
            QObject::connect(source, &QTcpSocket::disconnected, source, end);
            QObject::connect(source, &QTcpSocket::errorOccurred, source, end);
        }
        // The app may send before the dial completes; forward has held those bytes. During a stall
        // they stay held until setStalled(false).
        QObject::connect(pipe->peer, &QTcpSocket::connected, pipe->peer, [this, weak] {
            auto pipe = weak.lock();
            if (pipe && !m_stalled && !pipe->heldToPeer.isEmpty())
                forward(pipe, Direction::toPeer, std::exchange(pipe->heldToPeer, QByteArray()));
        });
        pipe->peer->connectToHost(m_options.target, m_options.targetTcpPort);
    }
}

void FaultProxy::received(const std::shared_ptr<Pipe> &pipe, Direction direction, QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    const std::weak_ptr<Pipe> weak = pipe;
    later([this, weak, direction, bytes = std::move(bytes)] {
        if (auto pipe = weak.lock())
            forward(pipe, direction, bytes);
    });
}

void FaultProxy::forward(const std::shared_ptr<Pipe> &pipe, Direction direction, const QByteArray &bytes)
{
    if (pipe->closed)
        return;
    QTcpSocket *to = pipe->socket(direction);
    // Appending keeps the order of bytes that arrive while the way is shut.
    if (m_stalled || to->state() != QAbstractSocket::ConnectedState) {
        pipe->held(direction) += bytes;
        return;
    }
    if (m_cut == direction) {
        m_cut.reset();
        ++m_cuts;
        // Half the chunk, but at least one byte: 10 bytes send 5, and a single byte goes out
        // whole.
        to->write(bytes.first(std::max<qsizetype>(1, bytes.size() / 2)));
        // Pushed out now because the abort that follows discards what is still buffered.
        to->flush();
        for (const auto &each : std::vector(m_pipes))
            closePipe(each, true);
        return;
    }
    to->write(bytes);
}

void FaultProxy::readDatagrams()
{
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp->receiveDatagram();
        const bool fromPeer = datagram.senderAddress().isEqual(m_options.target) && datagram.senderPort() == m_options.targetUdpPort;
        if (!fromPeer) {
            // Noted before the drop is drawn, so the peer's datagrams find the app even when this
            // one is lost. The latest sender wins.
            m_appAddress = datagram.senderAddress();
            m_appPort = quint16(datagram.senderPort());
            // The draw lies in [0, 1), so a share of 1 drops each one. It is made just for
            // datagrams toward the peer, which keeps a seeded run repeatable.
            if (m_dropShare > 0 && m_random.generateDouble() < m_dropShare) {
                ++m_dropped;
                continue;
            }
            ++m_forwarded;
        }
        const QHostAddress to = fromPeer ? m_appAddress : m_options.target;
        const quint16 port = fromPeer ? m_appPort : m_options.targetUdpPort;
        // The destination is copied now, the stall is checked when due. Port 0 means the peer
        // spoke before the app did, so there is nowhere to send.
        later([this, data = datagram.data(), to, port] {
            if (!m_stalled && port != 0)
                m_udp->writeDatagram(data, to, port);
        });
    }
}

void FaultProxy::later(std::function<void()> work)
{
    // Runs at once just when nothing waits. If the delay falls to 0 while an entry is queued, new
    // work still lines up behind it.
    if (m_delayMs <= 0 && m_pending.empty()) {
        work();
        return;
    }
    m_pending.push_back({nowMs() + m_delayMs, std::move(work)});
    if (!m_timer->isActive())
        m_timer->start(int(std::max<qint64>(0, m_pending.front().due - nowMs())));
}

void FaultProxy::runDue()
{
    // The delay is the same for everything, so the queue is in order of due time.
    while (!m_pending.empty() && m_pending.front().due <= nowMs()) {
        // Taken out of the queue before it runs, so work that adds to m_pending can't move or
        // destroy the function being executed.
        auto work = std::move(m_pending.front().work);
        m_pending.erase(m_pending.begin());
        work();
    }
    if (!m_pending.empty())
        m_timer->start(int(std::max<qint64>(0, m_pending.front().due - nowMs())));
}

void FaultProxy::closePipe(const std::shared_ptr<Pipe> &pipe, bool abort)
{
    if (pipe->closed)
        return;
    // Marked first, so a repeated call returns early.
    pipe->closed = true;
    for (QTcpSocket *socket : {pipe->app, pipe->peer}) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        if (abort)
            socket->abort();
        else
            socket->disconnectFromHost();
        // Deferred, as this can run inside a signal of the same socket.
        socket->deleteLater();
    }
    // The argument must be the caller's own shared_ptr, not an element of m_pipes, because this
    // erases that element.
    std::erase(m_pipes, pipe);
}

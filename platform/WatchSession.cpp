/*
 * Runs either end of a local-socket link between processes of one user: the phone role listens and
 * pushes its latest context to the connected watches, the watch role connects, retries and sends
 * messages. Both ends share adopt, read, deliver and drop, and a connection is in use only while
 * it has an entry in m_peers. Updates and sends are refused until activate has succeeded.
 * Activation results and send errors are reported later through the event loop, while received
 * data and reachability changes call back directly.
 */
#include "platform/WatchSession.h"

#include "platform/AppGroup.h"
#include "platform/LocalSockets.h"
#include "platform/WatchFrames.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>

// One live connection with its own partly received frame. The socket is not owned here: whoever
// erases the entry must also delete the socket.
struct WatchSession::Peer {
    QLocalSocket *socket = nullptr;
    WatchFrames::Reader reader;
};

WatchSession::WatchSession(Role role, QObject *parent) : QObject(parent), m_role(role) {}

WatchSession::~WatchSession()
{
    // The sockets are children; their last signals must not reach a session half torn down.
    for (const auto &peer : m_peers) {
        peer->socket->disconnect(this);
        delete peer->socket;
    }
    m_peers.clear();
    // A socket still connecting has no entry in m_peers yet, so the loop above misses it.
    if (m_connecting) {
        m_connecting->disconnect(this);
        delete m_connecting;
    }
    if (m_server)
        m_server->close();   // takes the socket file away
}

WatchSession &WatchSession::defaultSession(Role role)
{
    // The role counts on the first call only; a later call with another role gets the same
    // session.
    static WatchSession *session = new WatchSession(role);
    return *session;
}

bool WatchSession::isSupported()
{
    return LocalSockets::folderIsPrivate(AppGroup::runtimePath());
}

QString WatchSession::socketPath()
{
    return AppGroup::runtimePath() + u"/watch"_qs;
}

bool WatchSession::isReachable() const
{
    // The phone is reachable while at least one watch is connected. The watch keeps a flag
    // instead, so that setReachable can tell a real change from a repeat.
    return m_role == Role::phone ? !m_peers.empty() : m_reachable;
}

// ---- activation ---------------------------------------------------------------------------------

void WatchSession::activate()
{
    // A phone whose listening was refused does not get past this state, so it may call activate
    // again, and the same server object is reused.
    if (m_state == ActivationState::activated)
        return;
    if (m_role == Role::watch) {
        // Set before connecting, because connectToPhone returns at once in any other state.
        m_state = ActivationState::activated;
        if (!m_retry) {
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            m_retry->setInterval(retryMs);
            connect(m_retry, &QTimer::timeout, this, &WatchSession::connectToPhone);
        }
        connectToPhone();
        // The watch counts as activated even when no phone answers; whether one is there is told
        // by isReachable.
        completeActivation(m_state, std::nullopt);
        return;
    }
    if (!m_server) {
        m_server = new QLocalServer(this);
        connect(m_server, &QLocalServer::newConnection, this, &WatchSession::accept);
    }
    switch (LocalSockets::listen(*m_server, socketPath())) {
    case LocalSockets::Listen::listening:
        m_state = ActivationState::activated;
        completeActivation(m_state, std::nullopt);
        return;
    case LocalSockets::Listen::taken:
        completeActivation(m_state, u"alt kelvor servește deja ceasul"_qs);
        return;
    case LocalSockets::Listen::failed:
        completeActivation(m_state, u"nu pot asculta la "_qs + socketPath());
        return;
    }
}

void WatchSession::completeActivation(ActivationState state, const std::optional<QString> &error)
{
    // Queued, so the callback never runs inside activate and is discarded if the session is
    // destroyed first. Setting m_completed here keeps reachability changes silent until the
    // completion is told.
    QMetaObject::invokeMethod(this, [this, state, error] {
        m_completed = true;
        if (onActivationComplete)
            onActivationComplete(state, error);
    }, Qt::QueuedConnection);
}

// ---- the phone's end ----------------------------------------------------------------------------

void WatchSession::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Only a watch program of this very user; anyone else is hung up on before a byte is read.
        if (!LocalSockets::peerIsUs(*socket) || int(m_peers.size()) >= maxWatches) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        adopt(socket);
        // A watch that connects late gets the latest context at once. An encoded frame has at
        // least five bytes, so an empty one means no context was set yet.
        if (!m_contextFrame.isEmpty() && !write(socket, m_contextFrame)) {
            drop(socket);
            continue;
        }
        // Bytes that arrived before adopt connected readyRead would otherwise wait for a signal
        // that may not come until more are sent.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

bool WatchSession::updateApplicationContext(const QJsonObject &context, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (m_role != Role::phone || m_state != ActivationState::activated)
        return fail(u"sesiunea ceasului nu e activă"_qs);
    const auto frame = WatchFrames::encode(WatchFrames::Kind::context, WatchFrames::dictionaryPayload(context),
                                           maxContextFrame);
    if (!frame)
        return fail(u"contextul e prea mare"_qs);
    // Kept only once it fits a frame, so a refused context leaves the previous one in force. With
    // no watch connected this still succeeds, and accept sends it later.
    m_context = context;
    m_contextFrame = *frame;
    // Copied first, because drop erases from m_peers and would break a loop running over it.
    std::vector<QLocalSocket *> sockets;
    for (const auto &peer : m_peers)
        sockets.push_back(peer->socket);
    for (QLocalSocket *socket : sockets)
        if (!write(socket, *frame))
            drop(socket);
    return true;
}

// ---- the watch's end ----------------------------------------------------------------------------

void WatchSession::connectToPhone()
{
    // At most one connection or attempt exists at a time, so the timer may fire in any state
    // without harm.
    if (m_state != ActivationState::activated || !m_peers.empty() || m_connecting)
        return;
    const QString path = socketPath();
    // A socket in a folder others can write to could be anyone's.
    if (!LocalSockets::folderIsPrivate(QFileInfo(path).path())) {
        m_retry->start();
        return;
    }
    auto *socket = new QLocalSocket(this);
    m_connecting = socket;
    connect(socket, &QLocalSocket::connected, this, &WatchSession::phoneConnected);
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] {
        if (m_connecting != socket)
            return;
        m_connecting = nullptr;
        socket->deleteLater();
        m_retry->start();
    });
    // Called last: a local socket can connect or fail within this call, and the handlers need
    // m_connecting and their connections in place.
    socket->connectToServer(path);
}

void WatchSession::phoneConnected()
{
    QLocalSocket *socket = m_connecting;
    if (!socket)
        return;
    m_connecting = nullptr;
    socket->disconnect(this);
    // Anyone can listen at a path they reach first; only a kelvor of this user is the phone.
    if (!LocalSockets::peerIsUs(*socket)) {
        socket->abort();
        socket->deleteLater();
        m_retry->start();
        return;
    }
    // Adopted before reachability is announced, so a callback that sends a message right away
    // finds the peer.
    adopt(socket);
    setReachable(true);
    if (socket->bytesAvailable() > 0)
        read(socket);
}

void WatchSession::sendMessage(const QJsonObject &message, ErrorHandler errorHandler)
{
    const auto frame = WatchFrames::encode(WatchFrames::Kind::message, WatchFrames::dictionaryPayload(message),
                                           maxMessageFrame);
    if (!frame)
        return fail(errorHandler, u"mesajul e prea mare"_qs);
    send(*frame, errorHandler);
}

void WatchSession::sendMessageData(const QByteArray &data, ErrorHandler errorHandler)
{
    const auto frame = WatchFrames::encode(WatchFrames::Kind::data, data, maxMessageFrame);
    if (!frame)
        return fail(errorHandler, u"mesajul e prea mare"_qs);
    send(*frame, errorHandler);
}

void WatchSession::send(const QByteArray &frame, const ErrorHandler &errorHandler)
{
    // Messages are not queued for a phone that is away: they fail now, and sending again is up to
    // the caller.
    if (m_role != Role::watch || m_state != ActivationState::activated || m_peers.empty())
        return fail(errorHandler, u"telefonul nu e accesibil"_qs);
    // The front entry is the phone: connectToPhone makes no second connection while one exists.
    QLocalSocket *socket = m_peers.front()->socket;
    // Success means the socket took the frame, not that the phone read it; a connection lost
    // afterwards is not reported to this handler.
    if (!write(socket, frame)) {
        drop(socket);
        fail(errorHandler, u"telefonul nu mai citește"_qs);
    }
}

void WatchSession::fail(const ErrorHandler &errorHandler, const QString &description)
{
    if (!errorHandler)
        return;
    // Queued, so an error handler never runs before the send call that caused it has returned.
    QMetaObject::invokeMethod(this, [errorHandler, description] { errorHandler(description); },
                              Qt::QueuedConnection);
}

void WatchSession::setReachable(bool reachable)
{
    if (reachable == m_reachable)
        return;
    m_reachable = reachable;
    // Before the activation's completion the state is read there; no separate change is due.
    if (m_completed && onReachabilityChange)
        onReachabilityChange();
}

// ---- both ends ----------------------------------------------------------------------------------

WatchSession::Peer *WatchSession::adopt(QLocalSocket *socket)
{
    // Each end reads up to the limit the other end encodes with: messages come to the phone,
    // contexts to the watch. Changing one side alone would make valid frames look corrupt.
    const qsizetype limit = m_role == Role::phone ? maxMessageFrame : maxContextFrame;
    m_peers.push_back(std::unique_ptr<Peer>(new Peer{socket, WatchFrames::Reader(limit)}));
    // The handlers hold the bare socket pointer, so drop must disconnect them before the socket is
    // deleted.
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] { drop(socket); });
    return m_peers.back().get();
}

void WatchSession::read(QLocalSocket *socket)
{
    // Looked up by socket each time rather than kept, since drop destroys the peer together with
    // its reader.
    const auto find = [this, socket]() -> Peer * {
        for (const auto &peer : m_peers)
            if (peer->socket == socket)
                return peer.get();
        return nullptr;
    };
    Peer *peer = find();
    if (!peer)
        return;
    peer->reader.append(socket->readAll());
    // Each frame's callback may end this connection (or the session's others).
    while ((peer = find())) {
        auto next = peer->reader.next();
        if (!next) {
            if (peer->reader.isCorrupt())
                drop(socket);
            // An incomplete frame stays in the reader and is continued at the next readyRead.
            return;
        }
        deliver(next->kind, next->payload);
    }
}

void WatchSession::deliver(quint8 kind, const QByteArray &payload)
{
    using WatchFrames::Kind;
    // A kind that is unknown or meant for the other direction is skipped and the connection stays
    // open, as does one whose dictionary cannot be parsed.
    if (m_role == Role::phone) {
        if (kind == quint8(Kind::message)) {
            if (const auto message = WatchFrames::dictionary(payload); message && onMessage)
                onMessage(*message);
        } else if (kind == quint8(Kind::data)) {
            if (onMessageData)
                onMessageData(payload);
        }
        return;
    }
    if (kind != quint8(Kind::context))
        return;
    if (const auto context = WatchFrames::dictionary(payload)) {
        m_context = *context;
        if (onApplicationContext)
            onApplicationContext(m_context);
    }
}

bool WatchSession::write(QLocalSocket *socket, const QByteArray &frame)
{
    // Limits what piles up for a peer that stopped reading; a frame that exactly fills the backlog
    // is still taken. On false the callers drop the connection, since a frame written in part
    // would garble everything after it.
    if (socket->bytesToWrite() + frame.size() > maxBacklog)
        return false;
    return socket->write(frame) == frame.size();
}

void WatchSession::drop(QLocalSocket *socket)
{
    const auto it = std::find_if(m_peers.begin(), m_peers.end(),
                                 [socket](const auto &peer) { return peer->socket == socket; });
    // One loss can bring both errorOccurred and disconnected, and a failed write may come on top;
    // only the first call finds the entry.
    if (it == m_peers.end())
        return;
    m_peers.erase(it);
    // Disconnected before the abort, whose own signals would otherwise call back in here. Deletion
    // is deferred because this may be running inside a signal of that very socket.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (m_role == Role::watch) {
        // The entry is already gone, so a reachability callback that tries to send gets an error
        // instead of the dead socket.
        setReachable(false);
        if (m_retry)
            m_retry->start();
    }
}

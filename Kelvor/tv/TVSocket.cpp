#include "Kelvor/tv/TVSocket.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/Overloaded.h"
#include "Kelvor/tv/TVSocketWire.h"
#include "platform/ConnectGuard.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

using namespace TVSocketWire;

namespace {

// A closed socket whose close frame is on its way gets this long to deliver it.
constexpr int lingerMs = 1000;
constexpr quint16 normalClosure = 1000;

bool isSecure(const QUrl &url)
{
    return url.scheme() == u"wss";
}

} // namespace

std::optional<QByteArray> leafCertificateHash(const QList<QSslCertificate> &chain)
{
    if (chain.isEmpty() || chain.first().isNull())
        return std::nullopt;
    return Crypto::sha256(chain.first().toDer());
}

std::optional<QUrl> tvSocketUrl(bool secure, const QString &host, quint16 port, const QString &path)
{
    QUrl url;
    url.setScheme(secure ? u"wss"_qs : u"ws"_qs);
    url.setHost(host, QUrl::StrictMode);
    url.setPort(port);
    url.setPath(path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::shared_ptr<TVSocket> TVSocket::make(const QUrl &url, const std::optional<QByteArray> &pinned)
{
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"ws" && url.scheme() != u"wss"))
        return nullptr;
    return std::shared_ptr<TVSocket>(new TVSocket(url, pinned));
}

TVSocket::TVSocket(const QUrl &url, const std::optional<QByteArray> &pinned)
    : m_url(url)
    , m_pinned(pinned)
{
}

TVSocket::~TVSocket()
{
    release();
}

void TVSocket::connect()
{
    if (m_socket || m_closed)
        return;
    // Owned by the application object until released: a socket still saying goodbye when the
    // process ends is freed with it rather than lost.
    QObject *owner = QCoreApplication::instance();
    auto *tls = isSecure(m_url) ? new QSslSocket(owner) : nullptr;
    m_socket = tls ? tls : new QTcpSocket(owner);
    m_context = new QObject(owner);
    // Qt reads no further ahead than this; the rest waits in the kernel until a turn takes it.
    m_socket->setReadBufferSize(readStep);
    m_reader = std::make_unique<FrameReader>(maximumMessageSize);

    const std::weak_ptr<TVSocket> weak = weak_from_this();
    QTcpSocket *socket = m_socket;
    if (tls) {
        // No authority is trusted, so every handshake stops at sslErrors, where the leaf is judged
        // against the pin before the handshake may go on.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({});
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tls->setSslConfiguration(configuration);
        QObject::connect(tls, &QSslSocket::sslErrors, m_context, [weak](const QList<QSslError> &errors) {
            if (auto self = weak.lock())
                self->checkCertificate(errors);
        });
        QObject::connect(tls, &QSslSocket::encrypted, m_context, [weak] {
            auto self = weak.lock();
            if (!self || self->m_closed)
                return;
            if (!self->m_decided) {
                // Only reachable if some authority vouched for the TV; the pin still has to be checked first.
                AppLog::log(u"TV certificate was not checked — refusing"_qs);
                self->ended(TVSocketError{std::nullopt, u"the certificate was not checked"_qs});
                return;
            }
            self->requestUpgrade();
        });
    } else {
        QObject::connect(socket, &QAbstractSocket::connected, m_context, [weak] {
            if (auto self = weak.lock())
                self->requestUpgrade();
        });
    }
    // A pong held back by a full write buffer goes out once the buffer has drained. Over TLS that is
    // when encrypted bytes left: its plain bytesWritten comes as they are encrypted, before they
    // reach the buffer that is counted.
    const auto drained = [weak] {
        if (auto self = weak.lock())
            self->answerPing();
    };
    if (tls)
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, m_context, drained);
    else
        QObject::connect(socket, &QIODevice::bytesWritten, m_context, drained);
    QObject::connect(socket, &QIODevice::readyRead, m_context, [weak] {
        if (auto self = weak.lock())
            self->readTurn();
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, m_context, [weak, socket] {
        if (auto self = weak.lock())
            self->peerEnded(socket->errorString());
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, m_context, [weak] {
        if (auto self = weak.lock())
            self->peerEnded(u"the connection was closed"_qs);
    });
    m_openingDeadline = MainQueue::after(openingTimeout, [weak] {
        if (auto self = weak.lock(); self && !self->m_open)
            self->ended(TVSocketError{std::nullopt, u"the TV did not answer in time"_qs});
    });
    // The attempt ends at the first reset or refusal of its connection, like at any other error of
    // the opening.
    ConnectGuard::watch(socket, [weak](const QString &error) {
        if (auto self = weak.lock())
            self->ended(TVSocketError{std::nullopt, error});
    });
    const quint16 port = quint16(m_url.port(tls ? 443 : 80));
    if (tls)
        tls->connectToHostEncrypted(m_url.host(), port);
    else
        socket->connectToHost(m_url.host(), port);
}

void TVSocket::requestUpgrade()
{
    if (m_closed || !m_socket || !m_key.isEmpty())
        return;
    m_key = makeKey();
    m_socket->write(upgradeRequest(m_url, m_key));
}

void TVSocket::scheduleTurn()
{
    if (m_turnQueued || !m_context)
        return;
    m_turnQueued = true;
    QMetaObject::invokeMethod(
        m_context, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->m_turnQueued = false;
                self->readTurn();
            }
        },
        Qt::QueuedConnection);
}

// One bounded step of reading: a TV that sends without end gets one step per turn of the main loop
// and never holds it.
void TVSocket::readTurn()
{
    if (m_closed || !m_socket)
        return;
    const auto self = shared_from_this();   // the owner may let go of the socket from inside onText
    if (!m_upgraded && !readUpgradeAnswer())
        return;
    readFrames();
}

// Reads what came of the upgrade answer; true once it opened the socket.
bool TVSocket::readUpgradeAnswer()
{
    const qsizetype before = m_head.size();
    m_head += m_socket->read(maximumUpgradeAnswer + 1 - before);
    const auto end = headEnd(m_head, before);
    std::optional<QString> refusal;
    if (end ? *end > maximumUpgradeAnswer : m_head.size() > maximumUpgradeAnswer)
        refusal = u"the upgrade answer is longer than "_qs + QString::number(maximumUpgradeAnswer) + u" bytes"_qs;
    else if (!end)
        return false;
    else
        refusal = upgradeRefusal(QByteArrayView(m_head).first(*end), m_key);
    if (refusal) {
        AppLog::log(u"TV web socket not opened: "_qs + *refusal);
        ended(TVSocketError{std::nullopt, *refusal});
        return false;
    }
    // Frames may follow the answer in the same read.
    m_reader->append(QByteArrayView(m_head).sliced(*end));
    m_head = QByteArray();
    m_upgraded = true;
    opened();
    return !m_closed;
}

void TVSocket::readFrames()
{
    qint64 taken = 0;
    int events = 0;
    bool drained = false;
    while (!m_closed && events < eventsPerTurn) {
        auto event = m_reader->next();
        if (!event) {
            if (taken >= readStep)
                break;
            const QByteArray bytes = m_socket->read(readStep - taken);
            if (bytes.isEmpty()) {
                drained = true;
                break;
            }
            taken += bytes.size();
            m_reader->append(bytes);
            continue;
        }
        ++events;
        std::visit(Overloaded{
                       [&](Incoming::Message &message) { onText(QString::fromUtf8(message.payload)); },
                       [&](Incoming::Ping &ping) {
                           m_unansweredPing = std::move(ping.payload);
                           answerPing();
                       },
                       [](Incoming::Pong &) {},
                       [&](Incoming::Close &) {
                           m_socket->write(clientFrame(Opcode::close, closePayload(normalClosure)));
                           m_closeSent = true;
                           ended(std::nullopt);
                       },
                       [&](Incoming::Failure &failure) {
                           AppLog::log(u"TV web socket ended: "_qs + failure.why);
                           m_broken = true;
                           ended(TVSocketError{std::nullopt, failure.why});
                       },
                   },
                   *event);
    }
    if (m_closed)
        return;
    if (!drained)
        scheduleTurn();   // more may be waiting: the next turn goes on
    else if (m_peerEnd)
        ended(TVSocketError{std::nullopt, *m_peerEnd});   // cut without a close frame
}

// The connection reported its end. Before the upgrade that ends the attempt; after it, whatever
// the TV sent before (its close frame, say) is read first.
void TVSocket::peerEnded(const QString &error)
{
    if (m_closed)
        return;
    if (!m_upgraded) {
        ended(TVSocketError{std::nullopt, error});
        return;
    }
    if (!m_peerEnd)
        m_peerEnd = error;
    scheduleTurn();
}

void TVSocket::opened()
{
    if (m_closed)
        return;
    m_open = true;
    if (m_openingDeadline)
        m_openingDeadline->cancel();
    const auto self = shared_from_this();
    const QList<QString> pending = std::exchange(m_pending, {});
    for (const QString &text : pending)
        write(text);
    if (!m_closed)
        onOpen();
}

void TVSocket::checkCertificate(const QList<QSslError> &errors)
{
    if (m_closed || !m_socket)
        return;
    auto *tls = qobject_cast<QSslSocket *>(m_socket);
    if (!tls)
        return;
    m_decided = true;
    QList<QSslCertificate> chain = tls->peerCertificateChain();
    if (chain.isEmpty() && !tls->peerCertificate().isNull())
        chain = {tls->peerCertificate()};
    const auto hash = leafCertificateHash(chain);
    // Without a certificate there is nothing to trust: the handshake fails on its own.
    if (!hash)
        return;
    m_certificateHash = hash;
    if (m_pinned && *m_pinned != *hash) {
        AppLog::log(u"TV certificate changed — refusing"_qs);
        // Not ignoring the errors aborts the handshake; its own failure, which follows at once,
        // is not what the owner needs to hear.
        m_refused = true;
        MainQueue::after(0, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->failCertificateChanged();
        });
        return;
    }
    // A socket without a pin accepts any certificate; a pinned one exactly the pinned leaf.
    tls->ignoreSslErrors(errors);
}

void TVSocket::failCertificateChanged()
{
    if (m_closed)
        return;
    const auto self = shared_from_this();
    close();
    onClose(TVSocketError{TVError::certificateChanged, description(TVError::certificateChanged)});
}

void TVSocket::ended(const std::optional<TVSocketError> &error)
{
    if (m_closed || m_refused)
        return;
    const auto self = shared_from_this();
    close();
    onClose(error);
}

void TVSocket::send(const QJsonObject &value)
{
    sendText(QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
}

void TVSocket::sendText(const QString &text)
{
    if (!m_socket || m_closed)
        return;
    if (m_open) {
        write(text);
        return;
    }
    // Written before the upgrade completed, a message would corrupt it.
    if (m_pending.size() < maximumPending)
        m_pending.append(text);
}

void TVSocket::write(const QString &text)
{
    // A failed write surfaces as the socket's error, which ends it.
    if (m_socket && !m_closed)
        m_socket->write(clientFrame(Opcode::text, text.toUtf8()));
}

// Bytes written and not yet taken by the connection; over TLS most of them wait already encrypted.
qint64 TVSocket::waitingToWrite() const
{
    const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
    return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// Every ping is answered, the latest one only once the writing has caught up: a TV that pings
// while the phone's own messages are still going out gets its pong behind them, and one that pings
// without reading holds at most one unanswered ping, never a pile of pongs.
void TVSocket::answerPing()
{
    if (!m_unansweredPing || m_closed || !m_socket || waitingToWrite() >= readStep)
        return;
    m_socket->write(clientFrame(Opcode::pong, *std::exchange(m_unansweredPing, std::nullopt)));
}

void TVSocket::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_open = false;
    m_pending.clear();
    m_unansweredPing.reset();
    if (m_openingDeadline)
        m_openingDeadline->cancel();
    release();
}

void TVSocket::release()
{
    if (!m_socket)
        return;
    // Nothing the old socket reports reaches this object any more; the socket may be inside one
    // of its own signals right now, so it is only ever deleted later.
    QObject::disconnect(m_socket, nullptr, m_context, nullptr);
    m_context->deleteLater();
    m_context = nullptr;
    m_reader.reset();
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    if (m_upgraded && !m_broken && socket->state() == QAbstractSocket::ConnectedState) {
        // A web socket says goodbye with a close frame, then the connection ends once it is written.
        if (!m_closeSent)
            socket->write(clientFrame(Opcode::close, closePayload(normalClosure)));
        m_closeSent = true;
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(lingerMs, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

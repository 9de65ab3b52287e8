#include "Kelvor/tv/TVSocket.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Crypto.h"
#include "platform/ConnectGuard.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QWebSocket>

#include <utility>

namespace {

// A closed socket whose close frame is on its way gets this long for the TV's answer.
constexpr int lingerMs = 1000;

bool isSecure(const QUrl &url)
{
    return url.scheme() == u"wss";
}

// Close codes with which the socket layer itself ends a connection that broke its rules (a message
// over the limit, a malformed frame, a connection cut without a close): failures, not the TV's
// choice to close.
std::optional<TVSocketError> closeError(const QWebSocket &socket)
{
    switch (socket.closeCode()) {
    case QWebSocketProtocol::CloseCodeProtocolError:
    case QWebSocketProtocol::CloseCodeDatatypeNotSupported:
    case QWebSocketProtocol::CloseCodeAbnormalDisconnection:
    case QWebSocketProtocol::CloseCodeWrongDatatype:
    case QWebSocketProtocol::CloseCodeTooMuchData:
        return TVSocketError{std::nullopt, socket.closeReason().isEmpty()
                                               ? u"close code "_qs + QString::number(int(socket.closeCode()))
                                               : socket.closeReason()};
    default:
        return std::nullopt;
    }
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
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, owner);
    m_context = new QObject(owner);
    m_socket->setMaxAllowedIncomingFrameSize(maximumMessageSize);
    m_socket->setMaxAllowedIncomingMessageSize(maximumMessageSize);
    if (isSecure(m_url)) {
        // No authority is trusted, so every handshake stops at sslErrors, where the leaf is judged
        // against the pin before the handshake may go on.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({});
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket->setSslConfiguration(configuration);
    }

    const std::weak_ptr<TVSocket> weak = weak_from_this();
    QWebSocket *socket = m_socket;
    QObject::connect(socket, &QWebSocket::connected, m_context, [weak] {
        if (auto self = weak.lock())
            self->opened();
    });
    QObject::connect(socket, &QWebSocket::sslErrors, m_context, [weak](const QList<QSslError> &errors) {
        if (auto self = weak.lock())
            self->checkCertificate(errors);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, m_context, [weak](const QString &text) {
        if (auto self = weak.lock(); self && !self->m_closed)
            self->onText(text);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, m_context, [weak](const QByteArray &bytes) {
        if (auto self = weak.lock(); self && !self->m_closed)
            self->onText(QString::fromUtf8(bytes));
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_context,
                     [weak, socket](QAbstractSocket::SocketError) {
                         if (auto self = weak.lock())
                             self->ended(TVSocketError{std::nullopt, socket->errorString()});
                     });
    QObject::connect(socket, &QWebSocket::disconnected, m_context, [weak, socket] {
        // A failed connection reports its end before its error: give the error the first word.
        const auto error = closeError(*socket);
        MainQueue::after(0, [weak, error] {
            if (auto self = weak.lock())
                self->ended(error);
        });
    });
    m_openingDeadline = MainQueue::after(openingTimeout, [weak] {
        if (auto self = weak.lock(); self && !self->m_open)
            self->ended(TVSocketError{std::nullopt, u"the TV did not answer in time"_qs});
    });
    socket->open(m_url);
    // The web socket makes its TCP socket inside open(): the attempt ends at the first reset or
    // refusal of its connection, like at any other error of the opening.
    ConnectGuard::watch(socket->findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly),
                        [weak](const QString &error) {
                            if (auto self = weak.lock())
                                self->ended(TVSocketError{std::nullopt, error});
                        });
}

void TVSocket::opened()
{
    if (m_closed)
        return;
    if (isSecure(m_url) && !m_decided) {
        // Only reachable if some authority vouched for the TV; the pin still has to be checked first.
        AppLog::log(u"TV certificate was not checked — refusing"_qs);
        ended(TVSocketError{std::nullopt, u"the certificate was not checked"_qs});
        return;
    }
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
    m_decided = true;
    const QSslConfiguration configuration = m_socket->sslConfiguration();
    QList<QSslCertificate> chain = configuration.peerCertificateChain();
    if (chain.isEmpty() && !configuration.peerCertificate().isNull())
        chain = {configuration.peerCertificate()};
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
    m_socket->ignoreSslErrors(errors);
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
        m_socket->sendTextMessage(text);
}

void TVSocket::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_open = false;
    m_pending.clear();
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
    QWebSocket *socket = std::exchange(m_socket, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(lingerMs, socket, &QObject::deleteLater);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

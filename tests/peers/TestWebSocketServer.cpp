/*
 * Serves web sockets in two stages: a TCP or TLS server accepts the socket, then a
 * QWebSocketServer that never listens itself performs the upgrade on it. accept() moves each
 * socket from the first stage to the second, or drops it when the server hangs up, and counters
 * along the way show how far clients got. Upgraded sockets are children of the upgrader, and that
 * parentage is the only list of open connections. TestIdentity makes the self-signed certificate
 * and key for the TLS case.
 */
#include "peers/TestWebSocketServer.h"

#include "Kelvor/core/Crypto.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// Pairs an OpenSSL pointer with its free function, so the early returns below leak nothing.
template <typename T, void (*Free)(T *)>
using Owned = std::unique_ptr<T, decltype([](T *p) { Free(p); })>;

QByteArray pem(BIO *bio)
{
    char *data = nullptr;
    // This yields a pointer into the BIO's own memory; the QByteArray copies the bytes, so the
    // result outlives the BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

} // namespace

TestIdentity TestIdentity::make(const QString &commonName)
{
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    if (!key || !certificate)
        return TestIdentity();
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial number positive in eight bytes: a first byte of 0xff
    // becomes 0x7f.
    serial[0] &= 0x7f;
    Owned<BIGNUM, BN_free> number(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()));
    // Valid from an hour ago, so a clock slightly behind still accepts it, until seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()),
                               int(cn.size()), -1, 0);
    // Issuer and subject are the same and the certificate's own key signs it, which makes it
    // self-signed. Signing comes last because the signature covers the fields set above.
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
        return TestIdentity();

    // PEM text carries the certificate and key from OpenSSL's types to Qt's. The key is written
    // without a passphrase, so QSslKey can read it directly.
    Owned<BIO, BIO_free_all> certificatePem(BIO_new(BIO_s_mem())), keyPem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certificatePem.get(), certificate.get());
    PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return {QSslCertificate(pem(certificatePem.get()), QSsl::Pem), QSslKey(pem(keyPem.get()), QSsl::Ec, QSsl::Pem)};
}

QByteArray TestIdentity::hash() const
{
    // Hashes the DER bytes, the form sent in a TLS handshake, so a client can compute the same
    // value from the peer's certificate.
    return Crypto::sha256(certificate.toDer());
}

TestWebSocketServer::TestWebSocketServer(std::optional<TestIdentity> identity)
    : m_identity(std::move(identity))
    , m_upgrader(std::make_unique<QWebSocketServer>(u"kelvor-test-tv"_qs, QWebSocketServer::NonSecureMode))
{
    // TLS ends in QSslServer, which is why the upgrader runs in non-secure mode in both cases.
    if (m_identity) {
        auto server = std::make_unique<QSslServer>();
        // Counted as TLS starts, so a client that refuses the certificate still counts as a
        // connection though it never reaches accept().
        QObject::connect(server.get(), &QSslServer::startedEncryptionHandshake, server.get(),
                         [this](QSslSocket *) { ++m_connections; });
        m_server = std::move(server);
        // Needs m_server in place, as that is where setIdentity() puts the TLS configuration.
        setIdentity(*m_identity);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // For a TLS server this signal comes only after the handshake has succeeded.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] { accept(); });
    QObject::connect(m_upgrader.get(), &QWebSocketServer::newConnection, m_upgrader.get(), [this] {
        while (QWebSocket *socket = m_upgrader->nextPendingConnection()) {
            // openConnections(), closeAll() and the destructor find the sockets as children of the
            // upgrader.
            socket->setParent(m_upgrader.get());
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            if (onConnection)
                onConnection(socket, socket->requestUrl());
        }
    });
}

TestWebSocketServer::~TestWebSocketServer()
{
    // The connections are children of the upgrader; their late signals must not find this object.
    for (QWebSocket *socket : m_upgrader->findChildren<QWebSocket *>())
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
}

bool TestWebSocketServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

QHostAddress TestWebSocketServer::address() const
{
    return m_server->serverAddress();
}

quint16 TestWebSocketServer::port() const
{
    return m_server->serverPort();
}

QUrl TestWebSocketServer::url(const QString &path) const
{
    QUrl url;
    // Address and port are those really bound, so the URL also works when listen() was given port
    // 0.
    url.setScheme(secure() ? u"wss"_qs : u"ws"_qs);
    url.setHost(address().toString());
    url.setPort(port());
    url.setPath(path);
    return url;
}

void TestWebSocketServer::setIdentity(const TestIdentity &identity)
{
    m_identity = identity;
    auto *server = qobject_cast<QSslServer *>(m_server.get());
    if (!server)
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Applies to later handshakes; connections already open keep the certificate they were given.
    server->setSslConfiguration(configuration);
}

void TestWebSocketServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Secure connections were already counted when their handshake started.
        if (!secure())
            ++m_connections;
        ++m_handshakes;
        if (m_hangsUp) {
            // Closes at once with no web-socket answer, after the counters above have been raised.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        watch(socket);
        m_upgrader->handleConnection(socket);
        // The request may have arrived while the connection waited in the queue.
        if (socket->bytesAvailable() > 0)
            emit socket->readyRead();
    }
}

void TestWebSocketServer::watch(QTcpSocket *socket)
{
    // Connected before the upgrader's own (queued) reader, so the request is still there to peek at.
    auto counted = std::make_shared<bool>(false);
    // The flag lets only the first bytes count: readyRead comes again for later frames, and
    // accept() may emit it by hand. It is shared because the handler outlives this call.
    QObject::connect(socket, &QIODevice::readyRead, m_server.get(), [this, socket, counted] {
        if (*counted || socket->bytesAvailable() == 0)
            return;
        *counted = true;
        ++m_upgradeRequests;
        // Peeking leaves the request for the upgrader to read. From "GET /remote HTTP/1.1\r\nHost:
        // ..." the part before the first carriage return is kept.
        const QByteArray head = socket->peek(4096);
        m_lastRequestLine = QString::fromUtf8(head.left(head.indexOf('\r')));
    });
}

int TestWebSocketServer::openConnections() const
{
    int open = 0;
    // A closed socket remains a child until its deferred deletion runs, so the state is checked as
    // well.
    for (QWebSocket *socket : m_upgrader->findChildren<QWebSocket *>())
        open += socket->state() == QAbstractSocket::ConnectedState;
    return open;
}

void TestWebSocketServer::closeAll()
{
    // Sends a close frame with code 1001. The list is a copy and deletion is deferred, so sockets
    // that close during the loop do not disturb it.
    for (QWebSocket *socket : m_upgrader->findChildren<QWebSocket *>())
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

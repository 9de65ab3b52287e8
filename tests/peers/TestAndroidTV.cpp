/*
 * Plays an Android TV with two TLS servers, one for pairing and one for the remote. Each accepted
 * socket gets a Session, whose stream cuts the incoming bytes into messages that read passes to
 * handlePairing or handleRemote. These record what the phone sent, write the reply and report the
 * message through onEvent. Both servers present the same certificate, and its RSA numbers go into
 * the pairing secret together with the phone's. Everything runs on Qt signals, and a session ends
 * when its socket disconnects, so code that may close a socket must not touch the session
 * afterwards.
 */
#include "peers/TestAndroidTV.h"

#include "Kelvor/core/Crypto.h"
#include "Kelvor/tv/AndroidTVIdentity.h"
#include "Kelvor/tv/ProtoStream.h"
#include "peers/FreshLoopback.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>

namespace {

// Pairing envelope fields, as the TV reads and answers them.
enum : quint64 {
    // The same number serves as the key of the nested message and as the kind that handlePairing
    // records. An acknowledgement is its request's number plus one, while the option message is
    // answered under its own number.
    pairingStatus = 2, pairingRequest = 10, pairingRequestAck = 11, pairingOption = 20, pairingConfiguration = 30,
    pairingConfigurationAck = 31, pairingSecret = 40, pairingSecretAck = 41,
};
// Remote envelope fields.
enum : quint64 {
    remoteConfigure = 1, remoteSetActive = 2, remotePing = 8, remotePingResponse = 9, remoteKeyInject = 10,
    remoteImeBatchEdit = 21, remoteStart = 40, remoteAppLink = 90,
};
constexpr quint64 statusOK = 200;
// Name of the dynamic property that marks a socket whose certificate has been recorded.
constexpr const char *certificateSeen = "kelvorCertificateSeen";
constexpr quint64 statusBadSecret = 402;
constexpr quint64 tvActiveFeatures = 622;

// Fields are written in the order given, and the results can be joined with + because a message is
// just its fields in a row.
QByteArray varints(std::initializer_list<std::pair<quint64, quint64>> fields)
{
    QByteArray out;
    for (const auto &[number, value] : fields)
        ProtoStream::varintField(number, value, out);
    return out;
}

// The message is taken by value and returned longer, so calls can be nested to build a message
// from the inside out.
QByteArray withField(QByteArray message, quint64 number, const QByteArray &bytes)
{
    ProtoStream::field(number, bytes, message);
    return message;
}

// Each successful pairing reply opens with the same two fields, 1 and the status, ahead of its own
// payload. Failures are built without this helper, since they carry a status and no payload.
QByteArray pairingReply(quint64 field, const QByteArray &payload)
{
    return withField(varints({{1, 2}, {pairingStatus, statusOK}}), field, payload);
}

// An RSA parameter of the key as minimal big-endian bytes, read with OpenSSL alone.
QByteArray rsaParameter(EVP_PKEY *key, const char *name)
{
    // Starting from null makes OpenSSL allocate the number, so it has to be freed here.
    BIGNUM *number = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key, name, &number) != 1)
        return {};
    // BN_num_bytes counts no leading zeros: the exponent 65537 becomes the three bytes 01 00 01.
    // The phone must hash the same form, or the secrets differ.
    QByteArray out(BN_num_bytes(number), Qt::Uninitialized);
    BN_bn2bin(number, reinterpret_cast<unsigned char *>(out.data()));
    BN_free(number);
    return out;
}

// Modulus then exponent of a certificate's RSA key; empty for anything else.
QByteArray certificateRSANumbers(const QByteArray &certificateDER)
{
    // d2i_X509 moves the pointer it is given, so it gets a separate cursor.
    const auto *cursor = reinterpret_cast<const unsigned char *>(certificateDER.constData());
    X509 *certificate = d2i_X509(nullptr, &cursor, long(certificateDER.size()));
    if (!certificate)
        return {};
    // The key is borrowed from the certificate. Its numbers are copied out before X509_free, and
    // the key itself is not freed.
    EVP_PKEY *key = X509_get0_pubkey(certificate);
    const QByteArray numbers = rsaParameter(key, OSSL_PKEY_PARAM_RSA_N) + rsaParameter(key, OSSL_PKEY_PARAM_RSA_E);
    X509_free(certificate);
    return numbers;
}

} // namespace

// A certificate and key of the set, made once per process: key generation takes a while.
struct TestAndroidTV::Identity {
    QSslCertificate certificate;
    QSslKey key;
    QByteArray rsaNumbers;

    // index must be 0 or 1. The second identity costs its key generation only once a set has
    // swapped to it.
    static const Identity &get(int index)
    {
        static std::array<std::unique_ptr<Identity>, 2> identities;
        auto &identity = identities.at(std::size_t(index));
        if (!identity)
            identity = make();
        return *identity;
    }

    static std::unique_ptr<Identity> make()
    {
        auto identity = std::make_unique<Identity>();
        EVP_PKEY *key = EVP_RSA_gen(2048);
        const auto der = makeAndroidTVCertificate(key, u"Test Android TV"_qs, Crypto::randomBytes(8),
                                                  QDateTime::currentDateTimeUtc());
        // The key passes from OpenSSL to Qt as PEM text in memory.
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char *pem = nullptr;
        const long length = BIO_get_mem_data(bio, &pem);
        // The text belongs to the BIO, so it is copied into a QByteArray before BIO_free releases
        // it.
        identity->key = QSslKey(QByteArray(pem, length), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
        BIO_free(bio);
        EVP_PKEY_free(key);
        identity->certificate = QSslCertificate(der.value_or(QByteArray()), QSsl::Der);
        // Taken from the certificate as Qt holds it, the one that clients are shown, so both sides
        // start from the same numbers. If no certificate could be made, this is empty.
        identity->rsaNumbers = certificateRSANumbers(identity->certificate.toDer());
        return identity;
    }
};

// The state of one connection. It exists from accept until the socket's disconnected signal.
struct TestAndroidTV::Session {
    // Not owned; the disconnected handler in accept schedules its deletion.
    QSslSocket *socket = nullptr;
    bool remote = false;
    // Keeps the bytes of an unfinished message until the rest arrives.
    ProtoStream stream;
    QByteArray clientNumbers;   // the phone's modulus and exponent
};

TestAndroidTV::TestAndroidTV(Options options)
    : m_options(std::move(options))
    , m_pairingServer(std::make_unique<QSslServer>())
    , m_remoteServer(std::make_unique<QSslServer>())
{
    // The servers differ in one point here: m_refusesClient is honoured on the remote port alone,
    // so a phone that is refused there can still pair.
    for (bool remote : {false, true}) {
        QSslServer &server = remote ? *m_remoteServer : *m_pairingServer;
        configure(server);
        // Both run inside the handshake, so they decide whether the phone's certificate is taken.
        QObject::connect(&server, &QSslServer::handshakeInterruptedOnError, &server,
                         [this, remote](QSslSocket *socket, const QSslError &error) {
                             // The phone's certificate reached the set, whatever becomes of the
                             // handshake; once per handshake however many errors it raises.
                             if (!socket->property(certificateSeen).toBool()) {
                                 socket->setProperty(certificateSeen, true);
                                 m_handshakeCertificates << error.certificate().toDer();
                             }
                             if (!(remote && m_refusesClient))
                                 socket->continueInterruptedHandshake();
                             // Otherwise the handshake ends with an alert the phone reads.
                         });
        // Follows the same rule as the handler above; without ignoreSslErrors a self-signed phone
        // certificate would end the connection.
        QObject::connect(&server, &QSslServer::sslErrors, &server,
                         [this, remote](QSslSocket *socket, const QList<QSslError> &) {
                             if (!(remote && m_refusesClient))
                                 socket->ignoreSslErrors();
                         });
        QObject::connect(&server, &QSslServer::errorOccurred, &server,
                         [this](QSslSocket *, QAbstractSocket::SocketError) { ++m_failedHandshakes; });
        // A QSslServer makes a connection pending once its handshake is done, so accept can read
        // the phone's certificate straight away.
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server,
                         [this, &server, remote] { accept(server, remote); });
    }
}

TestAndroidTV::~TestAndroidTV()
{
    // Sockets that close during destruction would otherwise run the disconnected handler, which
    // changes m_sessions while the set is being taken apart.
    for (auto &session : m_sessions)
        QObject::disconnect(session->socket, nullptr, nullptr, nullptr);
}

// The configuration applies to connections made from now on; those already open keep the
// certificate they were set up with.
void TestAndroidTV::configure(QSslServer &server)
{
    const Identity &identity = Identity::get(m_identity);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    // A client certificate is required; it is self-signed, so every one raises an error that the
    // handlers above decide on.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Makes Qt stop inside the handshake and ask, so a refusal reaches the phone as a TLS alert
    // and not as a connection that opens and then closes.
    configuration.setHandshakeMustInterruptOnError(true);
    if (m_options.tls12Only)
        configuration.setProtocol(QSsl::TlsV1_2);
    server.setSslConfiguration(configuration);
}

// Both ports or none: if the second is taken, the first is released so that the caller can try
// another address.
bool TestAndroidTV::listen()
{
    if (!m_pairingServer->listen(m_options.listen, m_options.pairingPort))
        return false;
    if (!m_remoteServer->listen(m_options.listen, m_options.remotePort)) {
        m_pairingServer->close();
        return false;
    }
    return true;
}

std::unique_ptr<TestAndroidTV> TestAndroidTV::onFreshLoopback(Options options)
{
    return peers::listeningOnFreshLoopback<TestAndroidTV>(std::move(options));
}

// Belongs to the identity in use, so the result changes with swapCertificate.
QByteArray TestAndroidTV::certificateHash() const
{
    return Crypto::sha256(Identity::get(m_identity).certificate.toDer());
}

void TestAndroidTV::swapCertificate()
{
    // Switches between 0 and 1, so a second swap brings the first certificate back.
    m_identity = 1 - m_identity;
    configure(*m_pairingServer);
    configure(*m_remoteServer);
}

void TestAndroidTV::accept(QSslServer &server, bool remote)
{
    // Several connections may be waiting when the signal arrives, so the queue is emptied.
    while (server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(server.nextPendingConnection());
        if (!socket)
            continue;
        auto session = std::make_unique<Session>();
        session->socket = socket;
        session->remote = remote;
        const QByteArray client = socket->peerCertificate().toDer();
        // Kept with the session because the pairing code depends on which phone is asking. A key
        // that is not RSA leaves it empty.
        session->clientNumbers = certificateRSANumbers(client);
        m_clientCertificates << client;
        ++(remote ? m_remoteSessions : m_pairingSessions);
        // The Session lives on the heap, so this pointer stays good when the unique_ptr moves into
        // the vector and when the vector grows.
        Session *raw = session.get();
        m_sessions.push_back(std::move(session));
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
            // Looked up by socket at each signal, as a captured Session could be gone by then.
            if (Session *found = find(socket))
                read(*found);
        });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this, socket] {
            // The session goes first and the socket later: this runs inside a signal of the
            // socket, which must not be deleted on the spot.
            std::erase_if(m_sessions, [socket](const auto &s) { return s->socket == socket; });
            socket->deleteLater();
        });
        event({{u"port"_qs, remote ? u"remote"_qs : u"pairing"_qs}, {u"session"_qs, u"open"_qs}});
        // On the remote port the set speaks first, offering its features and device details. On
        // the pairing port it waits for the phone's request.
        if (remote) {
            QByteArray deviceInfo = varints({{3, 1}});
            deviceInfo = withField(withField(deviceInfo, 4, "1"), 5, "androidtv-remote");
            sendTo(*raw, withField({}, remoteConfigure,
                                   withField(varints({{1, m_options.features}}), 2, deviceInfo)));
        }
        // Bytes that came in before readyRead was connected raise no new signal, so they are
        // fetched here.
        read(*raw);   // the last use: reading may end the session
    }
}

TestAndroidTV::Session *TestAndroidTV::find(QSslSocket *socket)
{
    for (auto &session : m_sessions)
        if (session->socket == socket)
            return session.get();
    return nullptr;
}

// Returns a copy, so the caller can write to the sockets even if that ends sessions.
std::vector<QSslSocket *> TestAndroidTV::remoteSockets() const
{
    std::vector<QSslSocket *> sockets;
    for (const auto &session : m_sessions)
        if (session->remote)
            sockets.push_back(session->socket);
    return sockets;
}

void TestAndroidTV::read(Session &session)
{
    session.stream.append(session.socket->readAll());
    // One read may bring several messages or part of one. The loop handles the complete ones and
    // leaves the remainder in the stream.
    while (auto message = session.stream.next()) {
        if (session.remote)
            handleRemote(session, *message);
        else
            handlePairing(session, *message);
    }
    if (session.stream.isCorrupt()) {
        event({{u"port"_qs, session.remote ? u"remote"_qs : u"pairing"_qs}, {u"error"_qs, u"corrupt stream"_qs}});
        // Comes last because disconnecting may destroy the session at once.
        session.socket->disconnectFromHost();
    }
}

void TestAndroidTV::handlePairing(Session &session, const QByteArray &message)
{
    const auto fields = ProtoStream::parse(message);
    // Stays 0 for a message that cannot be parsed or holds none of these fields. Such a message is
    // recorded and reported but gets no reply. If several are present, the last in the list wins.
    quint64 kind = 0;
    for (quint64 field : {pairingRequest, pairingOption, pairingConfiguration, pairingSecret})
        if (fields && fields->bytesOf(field))
            kind = field;
    m_pairingMessages.push_back(kind);
    QJsonObject seen{{u"port"_qs, u"pairing"_qs}, {u"field"_qs, qint64(kind)}};
    // A status set by the test replaces the normal answer to a request, and no acknowledgement
    // follows.
    if (kind == pairingRequest && m_pairingStatus) {
        sendTo(session, varints({{1, 2}, {pairingStatus, *m_pairingStatus}}));
    } else if (kind == pairingRequest) {
        const auto request = ProtoStream::parse(*fields->bytesOf(pairingRequest));
        seen[u"client"_qs] = QString::fromUtf8(request && request->bytesOf(2) ? *request->bytesOf(2) : QByteArray());
        sendTo(session, pairingReply(pairingRequestAck, withField({}, 1, "Test Android TV")));
    } else if (kind == pairingOption) {
        sendTo(session, pairingReply(pairingOption, withField({}, 1, varints({{1, 3}, {2, 6}})) + varints({{3, 1}})));
    } else if (kind == pairingConfiguration) {
        // The code: a check byte from both keys and two random bytes, which the phone must reproduce.
        const QByteArray nonce = Crypto::randomBytes(2);
        // The order is fixed: the phone's modulus and exponent, the set's, then the nonce. The
        // phone has to hash the same sequence to arrive at this secret.
        m_expectedSecret =
            Crypto::sha256(session.clientNumbers + Identity::get(m_identity).rsaNumbers + nonce);
        // With a hash starting 7F and a nonce A1 B2 the code reads 7FA1B2. The phone can check the
        // first byte against its own hash and so notice a mistyped code before sending anything.
        m_code = QString::fromLatin1((m_expectedSecret.first(1) + nonce).toHex().toUpper());
        seen[u"code"_qs] = *m_code;
        sendTo(session, pairingReply(pairingConfigurationAck, {}));
    } else if (kind == pairingSecret) {
        const auto secret = ProtoStream::parse(*fields->bytesOf(pairingSecret));
        const QByteArray given = secret && secret->bytesOf(1) ? *secret->bytesOf(1) : QByteArray();
        // A secret that arrives before any configuration is refused because no code exists yet,
        // and m_rejectsSecrets refuses even the right one.
        const bool right = !m_rejectsSecrets && m_code && Crypto::equalConstantTime(given, m_expectedSecret);
        seen[u"accepted"_qs] = right;
        if (right) {
            ++m_secretsAccepted;
            // The acknowledgement returns the secret that was given, which equals the expected one
            // at this point.
            sendTo(session, pairingReply(pairingSecretAck, withField({}, 1, given)));
        } else {
            ++m_secretsRefused;
            sendTo(session, varints({{1, 2}, {pairingStatus, statusBadSecret}}));
        }
    }
    event(seen);
}

void TestAndroidTV::handleRemote(Session &session, const QByteArray &message)
{
    const auto fields = ProtoStream::parse(message);
    // Gives the nested message of a field, or nothing if the field is absent or its bytes do not
    // parse. The chain below handles the first match only, and a malformed message ends up in the
    // unknown branch.
    const auto inner = [&fields](quint64 field) -> std::optional<ProtoStream::Fields> {
        const QByteArray *bytes = fields ? fields->bytesOf(field) : nullptr;
        return bytes ? ProtoStream::parse(*bytes) : std::nullopt;
    };
    QJsonObject seen{{u"port"_qs, u"remote"_qs}};
    if (const auto configure = inner(remoteConfigure)) {
        m_configuredFeatures = configure->varint(1);
        seen[u"configure"_qs] = qint64(*m_configuredFeatures);
        // The opening exchange runs in steps: the phone's configure is answered with set-active,
        // and the phone's own set-active with start.
        sendTo(session, withField({}, remoteSetActive, varints({{1, tvActiveFeatures}})));
    } else if (const auto active = inner(remoteSetActive)) {
        m_activeFeatures = active->varint(1);
        seen[u"setActive"_qs] = qint64(*m_activeFeatures);
        // With this off, the session stays open but the phone is not told that the remote has
        // started.
        if (m_sendsStart)
            sendTo(session, withField({}, remoteStart, varints({{1, 1}})));
    } else if (const auto pong = inner(remotePingResponse)) {
        m_pingResponses.push_back(pong->varint(1));
        seen[u"pingResponse"_qs] = qint64(pong->varint(1));
    } else if (const auto key = inner(remoteKeyInject)) {
        // Key code and direction are stored as received, in order, so a test can compare whole
        // sequences of presses.
        m_keyInjects.push_back({key->varint(1), key->varint(2)});
        seen[u"keyInject"_qs] = qint64(key->varint(1));
        seen[u"direction"_qs] = qint64(key->varint(2));
    } else if (const auto edit = inner(remoteImeBatchEdit)) {
        // The two counters sit in the edit itself, the range and the text two levels down in field
        // 3 and then field 2. If that part is missing, the edit is still recorded, with range 0 to
        // 0 and an empty text.
        TextEdit text{edit->varint(1), edit->varint(2), 0, 0, {}};
        const auto info = edit->bytesOf(3) ? ProtoStream::parse(*edit->bytesOf(3)) : std::nullopt;
        const auto status = info && info->bytesOf(2) ? ProtoStream::parse(*info->bytesOf(2)) : std::nullopt;
        if (status) {
            text.start = status->varint(1);
            text.end = status->varint(2);
            text.text = QString::fromUtf8(status->bytesOf(3) ? *status->bytesOf(3) : QByteArray());
        }
        m_texts.push_back(text);
        seen[u"text"_qs] = text.text;
    } else if (const auto link = inner(remoteAppLink)) {
        m_appLinks << QString::fromUtf8(link->bytesOf(1) ? *link->bytesOf(1) : QByteArray());
        seen[u"appLink"_qs] = m_appLinks.last();
    } else {
        // Counted and shown in hex, with no reply, so a test can assert that the phone sent
        // nothing unexpected.
        ++m_unknownRemote;
        seen[u"unknown"_qs] = QString::fromLatin1(message.toHex());
    }
    event(seen);
}

// Adds the framing, so callers pass bare messages.
void TestAndroidTV::sendTo(Session &session, const QByteArray &message)
{
    session.socket->write(ProtoStream::frame(message));
}

void TestAndroidTV::sendPing(quint64 value)
{
    // Goes to each open remote session. The phone's answers are collected in m_pingResponses by
    // handleRemote.
    sendRemoteRaw(ProtoStream::frame(withField({}, remotePing, varints({{1, value}}))));
}

void TestAndroidTV::sendImeCounters(quint64 counter, quint64 field)
{
    // Uses the same envelope field as the phone's text edits but carries the counters alone,
    // without a text.
    sendRemoteRaw(ProtoStream::frame(withField({}, remoteImeBatchEdit, varints({{1, counter}, {2, field}}))));
}

// Writes the bytes without framing them, so a test can also send half a message or a corrupt one.
// With no remote session open it does nothing.
void TestAndroidTV::sendRemoteRaw(const QByteArray &bytes)
{
    for (QSslSocket *socket : remoteSockets())
        socket->write(bytes);
}

void TestAndroidTV::closeConnections()
{
    // Closing may end a session at once, so the sockets are collected first.
    std::vector<QSslSocket *> sockets;
    // Covers pairing and remote sessions alike; the servers keep listening, so the phone can
    // connect again.
    for (const auto &session : m_sessions)
        sockets.push_back(session->socket);
    for (QSslSocket *socket : sockets)
        socket->disconnectFromHost();
}

void TestAndroidTV::event(QJsonObject object)
{
    // The callback is optional; without it the set still records everything in its members.
    if (onEvent)
        onEvent(object);
}

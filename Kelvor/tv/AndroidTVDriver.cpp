#include "Kelvor/tv/AndroidTVDriver.h"

#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/TextRules.h"
#include "Kelvor/tv/AndroidTVMessages.h"
#include "Kelvor/tv/TVCursor.h"
#include "Kelvor/tv/TVSocket.h"
#include "platform/ConnectGuard.h"
#include "platform/MainQueue.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QSslSocket>

#include <algorithm>
#include <utility>

const QString AndroidTVDriver::clientName = QStringLiteral("Kelvor");
const QString AndroidTVDriver::identityUnavailableText = QStringLiteral("Nu pot crea certificatul telefonului.");

namespace {

const QString pairedKey = QStringLiteral("paired");
constexpr quint64 okKeyCode = 23;

// The socket errors that come from the TLS layer.
constexpr QAbstractSocket::SocketError tlsErrors[] = {
    QAbstractSocket::SslHandshakeFailedError,   // the handshake was refused or failed
    QAbstractSocket::SslInternalError,          // TLS 1.3: an alert read after the handshake
    QAbstractSocket::SslInvalidUserDataError,   // our certificate or key was not accepted by the library
};

TVState failed(TVError error)
{
    return TVStates::Failed{description(error)};
}

// Whether a certificate the TV presented may stand: any, before the TV is pinned; after, only
// the pinned one.
bool acceptsTVCertificate(const QSslCertificate &presented, const std::optional<QByteArray> &pinnedHash)
{
    if (!pinnedHash)
        return true;   // trust on first use: the hash is taken once the TV accepted the phone
    const auto hash = leafCertificateHash({presented});
    return hash && Crypto::equalConstantTime(*pinnedHash, *hash);
}

} // namespace

bool isTLSFailure(QAbstractSocket::SocketError error, bool fatalAlertReceived)
{
    return fatalAlertReceived || std::find(std::begin(tlsErrors), std::end(tlsErrors), error) != std::end(tlsErrors);
}

struct AndroidTVDriver::Connection {
    bool pairing = false;
    std::optional<QByteArray> pinnedHash;
    bool fatalAlert = false;
    bool encrypted = false;
    bool refused = false;   // the TV's certificate was refused inside the handshake
    std::shared_ptr<MainQueue::WorkItem> deadline;
};


std::shared_ptr<AndroidTVDriver> AndroidTVDriver::create(const TVDevice &tv, Keychain &identityKeychain)
{
    std::shared_ptr<AndroidTVDriver> driver(new AndroidTVDriver(tv, identityKeychain));
    // The pointer secret lives in the same keychain as the phone's identity.
    if ((driver->m_cursor = TVCursor::forTV(tv, identityKeychain))) {
        const std::weak_ptr<AndroidTVDriver> weak = driver;
        driver->m_cursor->onReady = [weak](bool ready) {
            if (const auto self = weak.lock())
                self->cursorReadyChanged(ready);
        };
        driver->m_cursor->onKey = [weak](quint32 code) {
            if (const auto self = weak.lock())
                self->cursorKey(code);
        };
        driver->m_cursor->onApp = [weak](const QString &name) {
            if (const auto self = weak.lock())
                self->cursorApp(name);
        };
    }
    return driver;
}

AndroidTVDriver::AndroidTVDriver(const TVDevice &tv, Keychain &identityKeychain)
    : m_tv(tv)
    , m_identityKeychain(identityKeychain)
{
}

AndroidTVDriver::~AndroidTVDriver()
{
    drop(m_connection);
}

void AndroidTVDriver::report(const TVState &state)
{
    if (!m_stopped)
        onState(state);
}

void AndroidTVDriver::connect()
{
    m_stopped = false;
    startCursor();
    report(TVStates::Connecting{});
    if (m_stopped)
        return;
    const auto credentials = loadTVCredentials(m_tv.id);
    if (credentials && credentials->key == pairedKey)
        open(remotePort, false);
    else
        open(pairingPort, true);
}

void AndroidTVDriver::disconnect()
{
    m_stopped = true;
    stopCursor();
    drop(m_connection);
    m_connected = false;
}

void AndroidTVDriver::open(quint16 port, bool pairing)
{
    const auto identity = androidTVIdentity(m_identityKeychain);
    const QSslCertificate certificate = identity ? QSslCertificate(identity->certificate, QSsl::Der) : QSslCertificate();
    const QSslKey key = identity ? QSslKey(identity->privateKey, QSsl::Rsa, QSsl::Der, QSsl::PrivateKey) : QSslKey();
    if (certificate.isNull() || key.isNull()) {
        report(TVStates::Failed{identityUnavailableText});
        return;
    }
    m_clientKey = identity->publicKey;
    m_pairing = pairing;
    m_certificateMismatch = false;
    m_stream.reset();

    // A connection left from before would only linger until the TV closes it.
    drop(m_connection);
    m_current = std::make_unique<Connection>();
    m_current->pairing = pairing;
    if (!pairing)
        if (const auto credentials = loadTVCredentials(m_tv.id))
            m_current->pinnedHash = credentials->certificateHash;

    // The TV's certificate is self-signed: the pin decides, not the platform's trust store. With no
    // authority trusted, every certificate raises an error inside the handshake, where the pin is
    // checked before the phone's own certificate goes out (see dial).
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setCaCertificates({});
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setHandshakeMustInterruptOnError(true);
    auto *socket = m_connection = new QSslSocket;
    socket->setSslConfiguration(configuration);
    dial(socket, port);
}

void AndroidTVDriver::dial(QSslSocket *socket, quint16 port)
{
    const std::weak_ptr<AndroidTVDriver> weak = weak_from_this();
    // Every handler acts only while its socket is still the current connection.
    const auto current = [weak, socket]() -> std::shared_ptr<AndroidTVDriver> {
        auto self = weak.lock();
        return self && self->m_connection == socket ? self : nullptr;
    };
    QObject::connect(socket, &QAbstractSocket::connected, socket,
                     [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    QObject::connect(socket, &QSslSocket::encrypted, socket, [current, socket] {
        if (auto self = current())
            self->ready(socket);
    });
    QObject::connect(socket, &QIODevice::readyRead, socket, [current, socket] {
        if (auto self = current())
            self->receive(socket);
    });
    // Runs inside the handshake, once for each error the TV's chain raises: a certificate that is
    // not the pinned one stops the handshake there, with an alert, before a byte of ours is sent.
    // Only the certificate an error names is known here, so a pinned TV must present its pinned
    // leaf alone, as sets do with their self-signed certificate.
    QObject::connect(socket, &QSslSocket::handshakeInterruptedOnError, socket,
                     [current, socket](const QSslError &error) {
                         const auto self = current();
                         if (!self || !acceptsTVCertificate(error.certificate(), self->m_current->pinnedHash)) {
                             if (self)
                                 self->m_current->refused = true;
                             return;
                         }
                         socket->continueInterruptedHandshake();
                     });
    // After the handshake the same errors come again, with the address the certificate does not
    // name: all of them were judged above.
    QObject::connect(socket, &QSslSocket::sslErrors, socket, [current, socket](const QList<QSslError> &) {
        if (auto self = current(); self && !self->m_current->refused)
            socket->ignoreSslErrors();
    });
    QObject::connect(socket, &QSslSocket::alertReceived, socket,
                     [current](QSsl::AlertLevel level, QSsl::AlertType, const QString &) {
                         if (auto self = current(); self && level == QSsl::AlertLevel::Fatal)
                             self->m_current->fatalAlert = true;
                     });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [current, socket](QAbstractSocket::SocketError error) {
                         if (auto self = current())
                             self->fail(socket, isTLSFailure(error, self->m_current->fatalAlert));
                     });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [current, socket] {
        if (auto self = current())
            self->fail(socket, self->m_current->fatalAlert);
    });
    m_current->deadline = MainQueue::after(connectTimeout, [current, socket] {
        if (auto self = current(); self && !self->m_current->encrypted)
            self->fail(socket, false);
    });
    // Dial from the event loop: whatever the socket reports must not reach the owner inside connect.
    QMetaObject::invokeMethod(
        socket, [current, socket, host = m_tv.host, port] {
            if (!current())
                return;
            // A reset while connecting is the network's answer, not TLS's: the pairing stays.
            ConnectGuard::connectToHostEncrypted(socket, host, port, [current, socket](const ConnectGuard::Failure &) {
                if (auto self = current())
                    self->fail(socket, false);
            });
        },
        Qt::QueuedConnection);
}

bool AndroidTVDriver::verifyServer(QSslSocket *socket, const std::optional<QByteArray> &pinnedHash)
{
    const QList<QSslCertificate> chain = socket->peerCertificateChain();
    const auto leafHash = leafCertificateHash(chain);
    if (!leafHash)
        return false;
    if (!pinnedHash || Crypto::equalConstantTime(*pinnedHash, *leafHash)) {
        m_serverKey = rsaPublicKeyOfCertificate(chain.first().toDer());
        m_serverHash = leafHash;
        return true;
    }
    m_certificateMismatch = true;
    report(failed(TVError::certificateChanged));
    return false;
}

void AndroidTVDriver::ready(QSslSocket *socket)
{
    m_current->encrypted = true;
    m_current->deadline->cancel();
    // Checked before anything is written: a TV with another certificate never sees a byte of ours.
    if (!verifyServer(socket, m_current->pinnedHash)) {
        if (m_connection == socket)
            fail(socket, true);
        return;
    }
    if (m_current->pairing)
        write(pairingRequestMessage(clientName));
    if (socket->bytesAvailable() > 0)
        receive(socket);
}

void AndroidTVDriver::receive(QSslSocket *socket)
{
    while (m_connection == socket && socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->read(receiveChunk);
        if (chunk.isEmpty())
            break;
        m_stream.append(chunk);
        while (m_connection == socket) {
            const auto message = m_stream.next();
            if (!message)
                break;
            handle(*message);
        }
        if (m_connection == socket && m_stream.isCorrupt()) {
            fail(socket, false);
            return;
        }
    }
}

void AndroidTVDriver::handle(const QByteArray &message)
{
    if (m_pairing)
        handlePairing(message);
    else
        handleRemote(message);
}

void AndroidTVDriver::handlePairing(const QByteArray &message)
{
    using namespace AndroidTVPairingReplies;
    const auto reply = parsePairingReply(message);
    if (!reply)
        return;
    if (const auto *error = std::get_if<Error>(&*reply)) {
        if (error->status == androidTVStatusBadSecret) {
            report(failed(TVError::wrongCode));
            report(TVStates::NeedsCode{});
        } else {
            report(failed(TVError::refused));
        }
    } else if (std::holds_alternative<PairingAck>(*reply)) {
        write(pairingOptionMessage());
    } else if (std::holds_alternative<Option>(*reply)) {
        write(pairingConfigurationMessage());
    } else if (std::holds_alternative<ConfigurationAck>(*reply)) {
        report(TVStates::NeedsCode{});
    } else if (std::holds_alternative<SecretAck>(*reply)) {
        // A hash pinned before this pairing belonged to the TV's old certificate: pin afresh.
        saveTVCredentials(TVCredentials{pairedKey, std::nullopt}, m_tv.id);
        drop(m_connection);
        open(remotePort, false);
    }
}

void AndroidTVDriver::handleRemote(const QByteArray &message)
{
    using namespace AndroidTVRemoteEvents;
    const auto event = parseRemoteMessage(message);
    if (!event)
        return;
    if (const auto *configure = std::get_if<Configure>(&*event)) {
        m_features = configure->features & supportedFeatures;
        write(remoteConfigureMessage(m_features));
    } else if (std::holds_alternative<SetActive>(*event)) {
        write(remoteSetActiveMessage(m_features));
        didConnect();
    } else if (const auto *ping = std::get_if<Ping>(&*event)) {
        write(remotePingResponseMessage(ping->value));
    } else if (std::holds_alternative<Start>(*event)) {
        didConnect();
    } else if (const auto *edit = std::get_if<ImeBatchEdit>(&*event)) {
        m_imeCounter = edit->counter;
        m_imeField = edit->field;
    }
}

void AndroidTVDriver::didConnect()
{
    if (m_connected)
        return;
    m_connected = true;
    const auto credentials = loadTVCredentials(m_tv.id);
    if ((!credentials || !credentials->certificateHash) && m_serverHash)
        saveTVCredentials(TVCredentials{credentials ? credentials->key : std::nullopt, m_serverHash}, m_tv.id);
    report(TVStates::Connected{});
    const std::vector<TVCommand> queued = std::exchange(m_queue, {});
    for (const TVCommand &command : queued)
        send(command);
}

void AndroidTVDriver::submitCode(const QString &code)
{
    if (!m_pairing || !m_clientKey || !m_serverKey)
        return;
    const auto secret = androidTVPairingSecret(TextRules::trimmedBlanks(code), *m_clientKey, *m_serverKey);
    if (!secret) {
        report(failed(TVError::wrongCode));
        report(TVStates::NeedsCode{});
        return;
    }
    write(pairingSecretMessage(*secret));
}

void AndroidTVDriver::send(const TVCommand &command)
{
    if (!m_connected || m_pairing) {
        if (m_queue.size() < std::size_t(queueLimit))
            m_queue.push_back(command);
        return;
    }
    std::visit(
        [this](const auto &c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, TVCommands::Key>) {
                injectKey(quint64(androidKeyCode(c.key)));
            } else if constexpr (std::is_same_v<T, TVCommands::Text>) {
                write(remoteImeBatchEditMessage(c.text, m_imeCounter, m_imeField));
            } else if constexpr (std::is_same_v<T, TVCommands::Launch>) {
                if (c.app.androidLink)
                    write(remoteAppLinkMessage(*c.app.androidLink));
            } else if constexpr (std::is_same_v<T, TVCommands::PointerMove>) {
                cursorMove(c.dx, c.dy);
            } else if constexpr (std::is_same_v<T, TVCommands::PointerScroll>) {
                cursorScroll(c.dx, c.dy);
            } else if constexpr (std::is_same_v<T, TVCommands::PointerButton>) {
                cursorButton(c.down);
            } else if constexpr (std::is_same_v<T, TVCommands::PointerClick>) {
                if (cursorReady())
                    cursorClick();
                else
                    injectKey(okKeyCode);
            }
        },
        command);
}

void AndroidTVDriver::injectKey(quint64 keyCode)
{
    write(remoteKeyInjectMessage(keyCode, AndroidKeyDirection::shortPress));
}

void AndroidTVDriver::write(const QByteArray &frame)
{
    // A write that fails shows up as the socket's error, which fails the connection.
    if (m_connection)
        m_connection->write(frame);
}

void AndroidTVDriver::fail(QSslSocket *socket, bool tlsFailure)
{
    const bool current = socket && socket == m_connection;
    const bool refused = current && m_current && m_current->refused;
    drop(socket);
    if (m_stopped || !current)
        return;
    m_connected = false;
    if (refused && !m_certificateMismatch) {
        // The handshake ended because we refused the TV's certificate: not a forgotten pairing.
        m_certificateMismatch = true;
        report(failed(TVError::certificateChanged));
        return;
    }
    if (m_certificateMismatch)
        return;   // its failure was reported when the certificate was seen
    if (!m_pairing && tlsFailure) {
        // The TV no longer takes our certificate: it forgot the pairing. Pair again, quietly; the
        // old pin stays until a new pairing succeeds.
        const auto credentials = loadTVCredentials(m_tv.id);
        saveTVCredentials(TVCredentials{std::nullopt, credentials ? credentials->certificateHash : std::nullopt},
                          m_tv.id);
        open(pairingPort, true);
        return;
    }
    report(failed(TVError::unreachable));
}

void AndroidTVDriver::drop(QSslSocket *socket)
{
    if (!socket)
        return;
    if (socket == m_connection) {
        m_connection = nullptr;
        if (m_current && m_current->deadline)
            m_current->deadline->cancel();
        m_current.reset();
    }
    // Nothing the socket says from now on reaches us; it may be inside its own signal right now.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

// Without a pointer link, moves, scrolls and buttons are dropped and a click goes as the ok key.

bool AndroidTVDriver::cursorReady() const
{
    return m_cursor && m_cursor->isReady();
}

void AndroidTVDriver::startCursor()
{
    if (m_cursor)
        m_cursor->start();
}

void AndroidTVDriver::stopCursor()
{
    if (m_cursor)
        m_cursor->stop();
}

void AndroidTVDriver::cursorMove(double dx, double dy)
{
    if (m_cursor)
        m_cursor->move(dx, dy);
}

void AndroidTVDriver::cursorScroll(double dx, double dy)
{
    if (m_cursor)
        m_cursor->scroll(dx, dy);
}

void AndroidTVDriver::cursorButton(bool down)
{
    if (m_cursor)
        m_cursor->sendFrame(down ? TVCursor::FrameType::buttonDown : TVCursor::FrameType::buttonUp);
}

void AndroidTVDriver::cursorClick()
{
    if (m_cursor)
        m_cursor->sendFrame(TVCursor::FrameType::click);
}

void AndroidTVDriver::cursorReadyChanged(bool ready)
{
    onCursorChange(ready);
}

void AndroidTVDriver::cursorKey(quint64 keyCode)
{
    // On the pairing connection a remote-control message reads as a malformed pairing request,
    // which can fail the pairing: keys from the pointer app wait for nothing and are dropped there.
    if (m_connection && !m_pairing)
        injectKey(keyCode);
}

void AndroidTVDriver::cursorApp(const QString &name)
{
    onForegroundApp(name);
}

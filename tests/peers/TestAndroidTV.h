#pragma once

// An Android TV set for tests, speaking the remote protocol (version 2) from the TV's side: TLS on the
// pairing port and the remote port, both requiring a client certificate. Pairing shows a code, made
// as a real set makes it from both certificates' keys, and accepts only the secret that code gives.
// The remote port answers configure, set active and pings, and records keys, texts and app links.
// It misbehaves on command: rejected secrets, a swapped certificate, a refused client certificate,
// closed connections.

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSslServer;
class QSslSocket;

class TestAndroidTV {
public:
    struct Options {
        QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
        quint16 remotePort = 6466;
        quint16 pairingPort = 6467;
        quint64 features = 0x27f;   // offered in the TV's configure
        bool tls12Only = false;     // a set without TLS 1.3 refuses certificates inside the handshake
    };

    struct KeyInject {
        quint64 code = 0;
        quint64 direction = 0;
        friend bool operator==(const KeyInject &, const KeyInject &) = default;
    };

    explicit TestAndroidTV(Options options);
    ~TestAndroidTV();
    TestAndroidTV(const TestAndroidTV &) = delete;
    TestAndroidTV &operator=(const TestAndroidTV &) = delete;

    // Binds both ports; false when either is taken.
    bool listen();
    // A set on a loopback address of its own (127.x.y.z), so parallel tests never share the fixed
    // ports; listening already.
    static std::unique_ptr<TestAndroidTV> onFreshLoopback(Options options);

    QString host() const { return m_options.listen.toString(); }
    // SHA-256 of the certificate the set presents now.
    QByteArray certificateHash() const;

    // The code on the screen since the last pairing configuration; none before.
    std::optional<QString> shownCode() const { return m_code; }

    // TLS sessions that stood, per port, and handshakes that failed (refused certificates included).
    int pairingSessions() const { return m_pairingSessions; }
    int remoteSessions() const { return m_remoteSessions; }
    int failedHandshakes() const { return m_failedHandshakes; }
    // Pairing messages by their field: 10 request, 20 option, 30 configuration, 40 secret; and
    // every frame on the pairing port that is none of them.
    const std::vector<quint64> &pairingMessages() const { return m_pairingMessages; }
    int secretsAccepted() const { return m_secretsAccepted; }
    int secretsRefused() const { return m_secretsRefused; }
    // The certificate (DER) of the client of every session, pairing and remote, in order.
    const QList<QByteArray> &clientCertificates() const { return m_clientCertificates; }
    // The client certificates that arrived inside handshakes, one per handshake that got as far,
    // whether or not the handshake then stood.
    const QList<QByteArray> &handshakeCertificates() const { return m_handshakeCertificates; }

    // What the phone sent on the remote port.
    std::optional<quint64> configuredFeatures() const { return m_configuredFeatures; }
    std::optional<quint64> activeFeatures() const { return m_activeFeatures; }
    const std::vector<quint64> &pingResponses() const { return m_pingResponses; }
    const std::vector<KeyInject> &keyInjects() const { return m_keyInjects; }
    struct TextEdit {
        quint64 counter = 0, field = 0, start = 0, end = 0;
        QString text;
    };
    const std::vector<TextEdit> &texts() const { return m_texts; }
    const QStringList &appLinks() const { return m_appLinks; }
    int unknownRemoteMessages() const { return m_unknownRemote; }

    // Behaviour switches.
    void setRejectsSecrets(bool rejects) { m_rejectsSecrets = rejects; }   // every secret gets 402
    void setPairingStatus(std::optional<quint64> status) { m_pairingStatus = status; }   // answers a request with it
    void setRefusesClientCertificate(bool refuses) { m_refusesClient = refuses; }   // on the remote port
    void setSendsStart(bool sends) { m_sendsStart = sends; }   // a remote start after set active
    // Presents another certificate from the next handshake on.
    void swapCertificate();

    // To every remote session.
    void sendPing(quint64 value);
    void sendImeCounters(quint64 counter, quint64 field);
    void sendRemoteRaw(const QByteArray &bytes);
    void closeConnections();

    // One JSON object per thing seen (for the command-line form).
    std::function<void(const QJsonObject &)> onEvent;

private:
    struct Session;
    struct Identity;

    void configure(QSslServer &server);
    void accept(QSslServer &server, bool remote);
    Session *find(QSslSocket *socket);
    std::vector<QSslSocket *> remoteSockets() const;
    void read(Session &session);
    void handlePairing(Session &session, const QByteArray &message);
    void handleRemote(Session &session, const QByteArray &message);
    void sendTo(Session &session, const QByteArray &message);
    void event(QJsonObject object);

    Options m_options;
    std::unique_ptr<QSslServer> m_pairingServer;
    std::unique_ptr<QSslServer> m_remoteServer;
    std::vector<std::unique_ptr<Session>> m_sessions;
    int m_identity = 0;   // which of the two certificates is presented

    std::optional<QString> m_code;
    QByteArray m_expectedSecret;
    int m_pairingSessions = 0;
    int m_remoteSessions = 0;
    int m_failedHandshakes = 0;
    std::vector<quint64> m_pairingMessages;
    int m_secretsAccepted = 0;
    int m_secretsRefused = 0;
    QList<QByteArray> m_clientCertificates;
    QList<QByteArray> m_handshakeCertificates;
    std::optional<quint64> m_configuredFeatures;
    std::optional<quint64> m_activeFeatures;
    std::vector<quint64> m_pingResponses;
    std::vector<KeyInject> m_keyInjects;
    std::vector<TextEdit> m_texts;
    QStringList m_appLinks;
    int m_unknownRemote = 0;

    bool m_rejectsSecrets = false;
    std::optional<quint64> m_pairingStatus;
    bool m_refusesClient = false;
    bool m_sendsStart = true;
};

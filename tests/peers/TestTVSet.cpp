/*
 * Runs up to two web-socket servers, one secure and one plain, and passes their upgraded
 * connections to the subclass's serve(), saying which port each came in on. The servers are made
 * in listen(), so before that call, or for a port that is off, the pointers are null and the
 * counts are 0.
 */
#include "peers/TestTVSet.h"

#include <QWebSocket>

TestTVSet::TestTVSet(const QHostAddress &listen, quint16 securePort, quint16 plainPort, Ports ports)
    : m_address(listen)
    , m_securePort(securePort)
    , m_plainPort(plainPort)
    , m_ports(ports)
    , m_identity(TestIdentity::make(u"kelvor-test-tv"_qs))
{
}

TestTVSet::~TestTVSet() = default;

std::unique_ptr<TestWebSocketServer> TestTVSet::makeServer(Port mode, bool secure)
{
    // A null server is how the rest of the class knows that a port is off.
    if (mode == Port::off)
        return nullptr;
    auto server = std::make_unique<TestWebSocketServer>(secure ? std::optional(m_identity) : std::nullopt);
    // A port that hangs up still gets a server and is bound, so its connections are accepted and
    // counted.
    server->setHangsUp(mode == Port::hangUp);
    server->onConnection = [this, secure](QWebSocket *socket, const QUrl &requestUrl) {
        serve(socket, requestUrl, secure);
    };
    return server;
}

bool TestTVSet::listen()
{
    // Made here rather than in the constructor, so a certificate swapped before listen() is the
    // one presented.
    m_secure = makeServer(m_ports.secure, true);
    m_plain = makeServer(m_ports.plain, false);
    if (m_secure && !m_secure->listen(m_address, m_securePort))
        return false;
    if (m_plain && !m_plain->listen(m_address, m_plainPort))
        return false;
    return true;
}

void TestTVSet::swapCertificate()
{
    m_identity = TestIdentity::make(u"kelvor-other-tv"_qs);
    // The server holds its own copy of the identity, so both must change for certificateHash() to
    // match what new handshakes show.
    if (m_secure)
        m_secure->setIdentity(m_identity);
}

QByteArray TestTVSet::certificateHash() const
{
    return m_identity.hash();
}

int TestTVSet::connections(bool secure) const
{
    const auto &server = secure ? m_secure : m_plain;
    return server ? server->connections() : 0;
}

int TestTVSet::upgradeRequests(bool secure) const
{
    const auto &server = secure ? m_secure : m_plain;
    return server ? server->upgradeRequests() : 0;
}

int TestTVSet::openConnections() const
{
    int open = 0;
    for (const auto *server : {m_secure.get(), m_plain.get()})
        if (server)
            open += server->openConnections();
    return open;
}

void TestTVSet::closeConnections()
{
    for (auto *server : {m_secure.get(), m_plain.get()})
        if (server)
            server->closeAll();
}

void TestTVSet::event(QJsonObject object, bool secure)
{
    // The object is taken by value, so adding the port leaves the caller's untouched.
    object.insert(u"port"_qs, port(secure));
    if (onEvent)
        onEvent(object);
}

QUrl TestTVSet::url(bool secure, const QString &path) const
{
    // Only asked for while serving a connection, so that port's server exists.
    return (secure ? m_secure : m_plain)->url(path);
}

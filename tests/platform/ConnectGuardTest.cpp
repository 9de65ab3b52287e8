// Guarded connections of a plain and a TLS socket on loopback: to a port that accepts and resets at
// once, in this process, so the reset lands before the socket looks at its connection (as when this
// thread is a few milliseconds late), and to host names of the test environment's hosts file whose
// addresses refuse, accept or reset in turn.
#include "TestSupport.h"
#include "peers/FreshLoopback.h"
#include "peers/ResettingPort.h"
#include "platform/ConnectGuard.h"

#include <QChildEvent>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <variant>

namespace {

constexpr quint16 port = 39217;

enum class Peer { refusing, accepting, resetting };

// One peer at the port of a fresh loopback address of its own.
struct PeerAt {
    explicit PeerAt(Peer kind)
    {
        address = peers::freshLoopbackAddress();
        for (int attempt = 0; attempt < 20 && kind != Peer::refusing && !listening(); ++attempt) {
            address = peers::freshLoopbackAddress();
            if (kind == Peer::resetting) {
                resetting = std::make_unique<peers::ResettingPort>(address, port);
            } else {
                accepting = std::make_unique<QTcpServer>();
                accepting->listen(address, port);
            }
        }
    }
    bool listening() const
    {
        return (resetting && resetting->isListening()) || (accepting && accepting->isListening());
    }
    // Connections taken so far (nobody listens at a refusing peer).
    int connections()
    {
        if (resetting)
            return resetting->connections();
        while (accepting && accepting->hasPendingConnections()) {
            delete accepting->nextPendingConnection();
            ++accepted;
        }
        return accepted;
    }

    QHostAddress address;
    std::unique_ptr<peers::ResettingPort> resetting;
    std::unique_ptr<QTcpServer> accepting;
    int accepted = 0;
};

// What the socket and the guard reported about one attempt.
struct Attempt {
    std::optional<ConnectGuard::Failure> failure;
    std::optional<QAbstractSocket::SocketError> error;
    std::optional<QHostAddress> connectedTo;
    int reports = 0;
    bool over() const { return failure || error || connectedTo; }
};

std::shared_ptr<Attempt> connect(QAbstractSocket *socket, bool tls, const QString &host)
{
    auto attempt = std::make_shared<Attempt>();
    QObject::connect(socket, &QAbstractSocket::connected, socket, [attempt, socket] {
        attempt->connectedTo = socket->peerAddress();
        ++attempt->reports;
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [attempt](QAbstractSocket::SocketError e) {
        if (!attempt->error)
            ++attempt->reports;
        attempt->error = e;
    });
    const auto failed = [attempt](const ConnectGuard::Failure &failure) {
        attempt->failure = failure;
        ++attempt->reports;
    };
    if (tls)
        ConnectGuard::connectToHostEncrypted(static_cast<QSslSocket *>(socket), host, port, failed);
    else
        ConnectGuard::connectToHost(socket, host, port, failed);
    EXPECT_FALSE(attempt->failure) << "never from inside the call";
    return attempt;
}

TEST(ConnectGuard, OneHostAndAHostNamesAddressesInTurn)
{
    struct Case {
        const char *name;
        std::vector<Peer> addresses;   // one is dialled by its address, several by a name of their own
        std::variant<Peer, QAbstractSocket::SocketError> outcome;   // the peer that took it, or Qt's error
        std::vector<int> connections;   // each peer's
    };
    const Case cases[] = {
        {"an address that resets: one connection, reached", {Peer::resetting}, Peer::resetting, {1}},
        {"an address that accepts", {Peer::accepting}, Peer::accepting, {1}},
        {"an address that refuses: Qt's refusal", {Peer::refusing}, QAbstractSocket::ConnectionRefusedError, {0}},
        {"a name whose first address refuses reaches the second", {Peer::refusing, Peer::accepting}, Peer::accepting,
         {0, 1}},
        {"past a refusal to a reset", {Peer::refusing, Peer::resetting}, Peer::resetting, {0, 1}},
        {"a reset ends the attempt: the next address is not dialled", {Peer::resetting, Peer::accepting},
         Peer::resetting, {1, 0}},
        {"every address refuses", {Peer::refusing, Peer::refusing}, QAbstractSocket::ConnectionRefusedError, {0, 0}},
    };
    for (const bool tls : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (tls ? " (TLS)" : " (plain)"));
            std::vector<std::unique_ptr<PeerAt>> peers;
            QList<QHostAddress> addresses;
            for (Peer kind : c.addresses) {
                peers.push_back(std::make_unique<PeerAt>(kind));
                ASSERT_TRUE(kind == Peer::refusing || peers.back()->listening());
                addresses << peers.back()->address;
            }
            QString host = addresses.first().toString();
            if (addresses.size() > 1) {
                if (!test::inTestEnvironment())
                    continue;   // names of our own live in the test environment's hosts file
                host = test::hostNameFor(addresses);
                ASSERT_FALSE(host.isEmpty());
                ASSERT_EQ(QHostInfo::fromName(host).addresses(), addresses) << "the name resolves in order";
            }

            std::unique_ptr<QAbstractSocket> socket(tls ? new QSslSocket : new QTcpSocket);
            const auto attempt = connect(socket.get(), tls, host);
            ASSERT_TRUE(test::waitFor([&] { return attempt->over(); }));
            test::drain();
            EXPECT_EQ(attempt->reports, 1) << "one outcome, once";

            if (const auto *error = std::get_if<QAbstractSocket::SocketError>(&c.outcome)) {
                EXPECT_EQ(attempt->error, *error);
            } else {
                const size_t taker = size_t(std::find(c.addresses.begin(), c.addresses.end(), std::get<Peer>(c.outcome))
                                            - c.addresses.begin());
                if (std::get<Peer>(c.outcome) == Peer::resetting) {
                    ASSERT_TRUE(attempt->failure);
                    EXPECT_TRUE(attempt->failure->reached) << "the host had taken the connection";
                    EXPECT_EQ(attempt->failure->error, u"Connection reset by peer"_qs);
                } else {
                    EXPECT_EQ(attempt->connectedTo, addresses[qsizetype(taker)]);
                }
            }
            for (size_t i = 0; i < peers.size(); ++i)
                EXPECT_EQ(peers[i]->connections(), c.connections[i]) << "peer " << i;
            socket->abort();
        }
    }
}

// A socket dialled again after its guard reported: the new attempt has a guard of its own.
TEST(ConnectGuard, ASocketDialledAgainIsGuardedAgain)
{
    PeerAt resetting(Peer::resetting), accepting(Peer::accepting);
    ASSERT_TRUE(resetting.listening() && accepting.listening());
    QTcpSocket socket;
    const auto first = connect(&socket, false, resetting.address.toString());
    ASSERT_TRUE(test::waitFor([&] { return first->over(); }));
    socket.abort();
    const auto second = connect(&socket, false, accepting.address.toString());
    ASSERT_TRUE(test::waitFor([&] { return second->over(); }));
    test::drain();
    EXPECT_EQ(second->connectedTo, accepting.address);
    EXPECT_FALSE(second->failure);
    EXPECT_EQ(resetting.connections(), 1);
    EXPECT_EQ(accepting.connections(), 1);
}

// Runs `step` once, when the socket's connection is made and the guard has looked at it, but before
// Qt looks. Qt runs an object's filters last installed first, and each filter installs itself on a
// new child when it sees it added: made before the guard, this filter sees the socket's engine added
// after the guard, so it sees the engine's notifier added first, and is installed on it before it.
class BetweenGuardAndQt final : public QObject {
public:
    BetweenGuardAndQt(QAbstractSocket *socket, std::function<void(qintptr descriptor)> step)
        : m_socket(socket)
        , m_step(std::move(step))
    {
        socket->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
        } else if (event->type() == QEvent::SockAct && m_step && m_socket->state() == QAbstractSocket::ConnectingState) {
            const auto *notifier = qobject_cast<QSocketNotifier *>(watched);
            if (notifier && notifier->type() == QSocketNotifier::Write)
                std::exchange(m_step, nullptr)(notifier->socket());
        }
        return false;
    }

private:
    QAbstractSocket *m_socket;
    std::function<void(qintptr)> m_step;
};

// The host resets the connection in the moment between the guard's look (it stood) and Qt's, so Qt
// takes the reset as its connect()'s answer: the guard still says the host had taken it.
TEST(ConnectGuard, AResetBetweenTheGuardsLookAndQtsIsAReachedHost)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        const QHostAddress address = peers::freshLoopbackAddress();
        peers::ResettingPort resetting(address, port, peers::ResettingPort::Resets::whenTold);
        ASSERT_TRUE(resetting.isListening());
        std::unique_ptr<QAbstractSocket> socket(tls ? new QSslSocket : new QTcpSocket);
        // A TLS socket's notifiers are a level further down, below its plain socket: its guard comes
        // first there so that, each level flipping the order, the guard still looks first.
        if (tls)
            ConnectGuard::watch(socket.get(), ConnectGuard::Failed{});
        bool landed = false;
        BetweenGuardAndQt between(socket.get(), [&](qintptr descriptor) {
            // Until the reset has reached the socket: the accepted connection may still be queueing.
            const QDeadlineTimer deadline(5000);
            while (!landed && !deadline.hasExpired()) {
                resetting.resetWaiting();
                tcp_info info{};
                socklen_t length = sizeof info;
                landed = ::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) == 0
                    && info.tcpi_state == 7 /* TCP_CLOSE */;
                sched_yield();
            }
        });
        const auto attempt = connect(socket.get(), tls, address.toString());
        ASSERT_TRUE(test::waitFor([&] { return attempt->over(); }));
        test::drain();
        ASSERT_TRUE(landed);
        EXPECT_EQ(attempt->reports, 1);
        ASSERT_TRUE(attempt->failure);
        EXPECT_TRUE(attempt->failure->reached);
        EXPECT_EQ(attempt->failure->error, u"Connection reset by peer"_qs);
        EXPECT_EQ(resetting.connections(), 1);
    }
}

} // namespace

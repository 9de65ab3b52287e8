#pragma once

// A misbehaving network between the app and a test peer, on loopback: it listens on an address of
// its own (a TCP port and, when asked, a UDP port) and forwards everything to the peer's, and on
// command delays, drops a share of datagrams, stalls, cuts a stream in the middle of what the peer
// sent, or refuses new connections. The kernel here has no netem, so faults on the wire come from
// here. Main thread only.

#include <QByteArray>
#include <QHostAddress>
#include <QRandomGenerator>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

class FaultProxy {
public:
    struct Options {
        QHostAddress listen;                 // the address the app dials
        quint16 tcpPort = 0;                 // 0 picks a free one
        std::optional<quint16> udpPort {};   // none: no datagrams
        QHostAddress target;                 // the peer's address and ports
        quint16 targetTcpPort = 0;
        quint16 targetUdpPort = 0;
    };

    // Which way data flows through a connection.
    enum class Direction { toPeer, toApp };

    explicit FaultProxy(Options options);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    // Binds the ports; false when one is taken.
    bool listen();
    QHostAddress address() const { return m_options.listen; }
    quint16 tcpPort() const;

    // Every chunk and datagram, both ways, waits this long (order is kept).
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }
    // Drops this share (0 to 1) of the datagrams toward the peer, drawn from a seeded generator so a
    // run can be repeated.
    void setDatagramDropShare(double share, quint32 seed);
    // While stalled nothing is forwarded either way: what arrives on a connection, its end included,
    // is held until the stall ends; datagrams are lost.
    void setStalled(bool stalled);
    // The next chunk flowing that way is forwarded only in part, and then every connection is cut.
    void cutNextChunk(Direction direction);
    // While refusing, new connections are refused (the port stops listening); open ones go on.
    void setRefusing(bool refusing);

    int connectionsAccepted() const { return m_accepted; }
    int datagramsForwarded() const { return m_forwarded; }
    int datagramsDropped() const { return m_dropped; }
    int cuts() const { return m_cuts; }

private:
    struct Pipe;
    struct Pending;

    void accept();
    void received(const std::shared_ptr<Pipe> &pipe, Direction direction, QByteArray bytes);
    void forward(const std::shared_ptr<Pipe> &pipe, Direction direction, const QByteArray &bytes);
    void readDatagrams();
    void later(std::function<void()> work);
    void runDue();
    void closePipe(const std::shared_ptr<Pipe> &pipe, bool abort);
    bool listenTcp();

    Options m_options;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QUdpSocket> m_udp;
    std::unique_ptr<QTimer> m_timer;
    std::vector<std::shared_ptr<Pipe>> m_pipes;
    std::vector<Pending> m_pending;
    QHostAddress m_appAddress;   // where the last datagram from the app came from
    quint16 m_appPort = 0;
    int m_delayMs = 0;
    double m_dropShare = 0;
    QRandomGenerator m_random;
    bool m_stalled = false;
    std::optional<Direction> m_cut;
    int m_accepted = 0, m_forwarded = 0, m_dropped = 0, m_cuts = 0;
};

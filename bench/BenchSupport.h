#pragma once

// What the loopback benchmarks share: blocking UDP sockets on loopback addresses, a wait on the event
// loop, the bare UDP floor every trip is measured against, and a main that runs Qt's event loop.

#include "Kelvor/core/MotionSealer.h"
#include "Kelvor/core/RemoteMessage.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace bench {

// The time of each iteration, reported as counters beside the benchmark's own mean: the median
// ("p50_us") and the 99th percentile ("p99_us"), in microseconds.
class Latencies {
public:
    using Clock = std::chrono::steady_clock;

    explicit Latencies(benchmark::State &state) : m_state(state)
    {
        m_samples.reserve(std::min<std::size_t>(std::size_t(state.max_iterations), 1u << 20));
    }
    ~Latencies()
    {
        if (m_samples.empty())
            return;
        std::sort(m_samples.begin(), m_samples.end());
        const auto at = [&](double q) {
            return std::chrono::duration<double, std::micro>(m_samples[std::size_t(q * double(m_samples.size() - 1))]).count();
        };
        m_state.counters["p50_us"] = at(0.50);
        m_state.counters["p99_us"] = at(0.99);
    }
    Latencies(const Latencies &) = delete;
    Latencies &operator=(const Latencies &) = delete;

    void start() { m_start = Clock::now(); }
    void stop() { m_samples.push_back(Clock::now() - m_start); }
    // A time measured elsewhere (on the media clock, say), in seconds.
    void add(double seconds)
    {
        m_samples.push_back(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    }

private:
    benchmark::State &m_state;
    std::vector<Clock::duration> m_samples;
    Clock::time_point m_start;
};

// A field of /proc/<process>/status ("self" for this one), in MB; -1 when it cannot be read.
inline double statusMB(const QString &process, const char *field)
{
    QFile status(u"/proc/"_qs + process + u"/status"_qs);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// A UDP socket bound to an address of loopback, blocking, for the receiving side of the trips.
inline int boundUdp(quint32 address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in in {};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&in), sizeof in) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

inline bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A datagram the size of a sealed moveTo, sent and received over loopback: the floor under every trip.
inline void bareUdpFloor(benchmark::State &state, const RemoteMessage &sample)
{
    const int receiver = boundUdp(INADDR_LOOPBACK, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to {};
    socklen_t length = sizeof to;
    ::getsockname(receiver, reinterpret_cast<sockaddr *>(&to), &length);
    ::connect(sender, reinterpret_cast<sockaddr *>(&to), length);
    const QByteArray payload(wireEncoder().encode(sample)->size() + MotionSealer::overhead, 'x');
    char buffer[2048];
    Latencies latencies(state);
    for (auto _ : state) {
        latencies.start();
        ::send(sender, payload.constData(), size_t(payload.size()), 0);
        benchmark::DoNotOptimize(::recv(receiver, buffer, sizeof buffer, 0));
        latencies.stop();
    }
    ::close(sender);
    ::close(receiver);
}

// The links and the hosts run on the event loop of this application object (a QGuiApplication
// for the benchmarks that drive a window).
template <typename Application = QCoreApplication>
inline int main(int argc, char **argv)
{
    Application app(argc, argv);
    const SerialQueue::ShutdownGuard queues;   // before the application object goes
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

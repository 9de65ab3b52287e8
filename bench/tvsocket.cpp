// How long a TV that answers the web socket's opening with bytes that never end holds up the main
// thread: a port that, once connected (after TLS on the secure one), sends filler with no line break,
// from a thread of its own, up to 1 GiB. The counters: the worst gap between turns of the main loop
// ("stall_ms"), the most processor time the main thread spent within one gap ("busy_ms"), how long until the socket gave up ("ended_s"; the opening limit is 8 s), how far the
// resident memory rose meanwhile ("rss_MiB") and what the port wrote ("sent_MiB").
// Run: build/bench/bench_tvsocket (no test environment needed).

#include "Kelvor/tv/TVSocket.h"
#include "peers/FloodingPort.h"
#include "peers/MainLoopWatch.h"

#include "BenchSupport.h"

#include <QDeadlineTimer>

#include <chrono>

namespace {

void BM_FloodedOpening(benchmark::State &state)
{
    const bool secure = state.range(0) != 0;
    peers::FloodingPort::Options options;
    if (secure)
        options.identity = TestIdentity::make(u"tv"_qs);
    peers::FloodingPort port(options);
    if (!port.isListening()) {
        state.SkipWithError("no port");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double stallMs = 0, busyMs = 0, endedSeconds = 0, rssMiB = 0;
    for (auto _ : state) {
        peers::MainLoopWatch watch;
        const auto socket = TVSocket::make(port.url(), std::nullopt);
        bool ended = false;
        socket->onClose = [&](const std::optional<TVSocketError> &) { ended = true; };
        const auto start = Clock::now();
        socket->connect();
        QDeadlineTimer limit(30000);
        while (!ended && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!ended) {
            state.SkipWithError("the socket never gave up");
            return;
        }
        endedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        stallMs = watch.worstStallMs();
        busyMs = watch.worstBusyMs();
        rssMiB = double(watch.rssGrowth()) / (1024 * 1024);
    }
    state.counters["stall_ms"] = stallMs;
    state.counters["busy_ms"] = busyMs;
    state.counters["ended_s"] = endedSeconds;
    state.counters["rss_MiB"] = rssMiB;
    state.counters["sent_MiB"] = double(port.bytesSent()) / (1024 * 1024);
}
BENCHMARK(BM_FloodedOpening)->ArgName("tls")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::main(argc, argv);
}

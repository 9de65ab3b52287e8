// A paired host that introduces itself by a huge name: how long the connection object's main thread
// stops answering while the hello arrives, is read, cut to the names' bound and stored. The host runs
// on a thread of its own, so its own encoding and sending are not counted. Each iteration dials a
// fresh host and reports, as its time, the longest gap between two turns of the main event loop
// from the start of the client until the cut name is stored; "longest_stall_ms" is the worst of
// all iterations. No limit is asserted: this only reports.
// Needs the keyring of scripts/test-env: scripts/test-env build/bench/bench_hello

#include "BenchSupport.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "peers/TestDesktopHost.h"
#include "platform/Defaults.h"

#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

const QString hostID = u"bench-hello-host"_qs;
const QString secret = u"a pairing secret for the benchmark, long enough"_qs;

// A test desktop host made, served and ended on a thread of its own.
class HostOnThread {
public:
    explicit HostOnThread(const QString &name)
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_anchor, [&] {
            m_host = TestDesktopHost::onFreshLoopback(
                {.secret = secret, .port = controlPort, .motion = false, .id = hostID, .name = name});
        }, Qt::BlockingQueuedConnection);
    }
    ~HostOnThread()
    {
        QMetaObject::invokeMethod(&m_anchor, [&] { m_host.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    HostOnThread(const HostOnThread &) = delete;
    HostOnThread &operator=(const HostOnThread &) = delete;

    // Set once before the thread serves it; read only.
    QString address() const { return m_host ? m_host->address().toString() : QString(); }

private:
    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<TestDesktopHost> m_host;
};

// The longest wait between two turns of the main event loop while it runs until done holds.
double longestStallUntil(const std::function<bool()> &done)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    turn.start();
    // The limit only guards against a hang.
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!done())
        return -1;
    return std::chrono::duration<double>(longest).count();
}

void BM_HugeHelloLongestMainThreadStall(benchmark::State &state)
{
    if (!qEnvironmentVariableIsSet("KELVOR_TEST_ENV")) {
        state.SkipWithError("run inside scripts/test-env (it needs its keyring)");
        return;
    }
    const QString name = QString(qsizetype(state.range(0)), u'x');
    QTemporaryDir home;
    qputenv("KELVOR_HOME", home.path().toUtf8());
    storeSecret(secret, hostID);
    double worst = 0;
    for (auto _ : state) {
        HostOnThread host(name);
        if (host.address().isEmpty()) {
            state.SkipWithError("no loopback address for the host");
            break;
        }
        savePairedComputers({Computer{hostID, u"Bench"_qs, HostPlatform::mac, {}, {host.address()}}});
        sharedDefaults().setString(selectedComputerIDKey, hostID);
        RemoteClient client;
        client.start();
        const double stall = longestStallUntil([] {
            const auto computers = loadPairedComputers();
            return !computers.empty() && computers.front().name != u"Bench"_qs;
        });
        client.stop();
        if (stall < 0) {
            state.SkipWithError("the host's name was not stored in time");
            break;
        }
        worst = std::max(worst, stall);
        state.SetIterationTime(stall);
    }
    state.counters["longest_stall_ms"] = worst * 1000;
    deleteSecret(hostID);
}
BENCHMARK(BM_HugeHelloLongestMainThreadStall)
    ->Arg(12 * 1000 * 1000)->Arg(4 * 1000 * 1000)->Arg(20)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::main(argc, argv);
}

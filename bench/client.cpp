// The road of one pointer move through the connection object: RemoteClient::send(move) adds it to the
// running sums, seals a moveTo and sends it on the active link's motion channel; the benchmark opens
// the datagram at the host's address. Beside it the bare UDP floor of the same size.
// Needs the keyring of scripts/test-env: scripts/test-env build/bench/bench_client
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for medians.

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "peers/TestDesktopHost.h"
#include "platform/Defaults.h"

#include "BenchSupport.h"

#include <QTemporaryDir>

namespace {

const QString kHostID = u"bench-host"_qs;
const QString kSecret = u"a pairing secret for the benchmark, long enough"_qs;

// One computer paired at a loopback address of its own, the client connected to it, and the host's
// motion port read by the benchmark itself (without the event loop).
struct Connected {
    QTemporaryDir home;
    std::unique_ptr<TestDesktopHost> host;
    std::unique_ptr<RemoteClient> client;
    MotionOpener opener;
    int motion = -1;
    QString failure;

    Connected()
    {
        qputenv("KELVOR_HOME", home.path().toUtf8());
        storeSecret(kSecret, kHostID);
        host = TestDesktopHost::onFreshLoopback(
            {.secret = kSecret, .port = controlPort, .motion = false, .id = kHostID, .name = u"Bench"_qs});
        if (!host) {
            failure = u"no loopback address for the host"_qs;
            return;
        }
        motion = bench::boundUdp(host->address().toIPv4Address(), motionPort);
        savePairedComputers({Computer{kHostID, u"Bench"_qs, HostPlatform::mac, {}, {host->address().toString()}}});
        sharedDefaults().setString(selectedComputerIDKey, kHostID);
        // No timers: no pings or keep-alives share the motion port with the moves measured.
        client = std::make_unique<RemoteClient>(RemoteClient::Timers::manual);
        client->start();
        if (!bench::spinUntil([&] { return client->activeID().has_value() && !host->received().empty(); })) {
            failure = u"the client did not connect"_qs;
            return;
        }
        const auto &key = std::get<Msg::MotionKey>(host->received().front().message);
        opener.addKey(key.id, key.key);
    }
    ~Connected()
    {
        if (motion >= 0)
            ::close(motion);
        deleteSecret(kHostID);
    }
};

void BM_ClientSendMoveToOpened(benchmark::State &state)
{
    if (!qEnvironmentVariableIsSet("KELVOR_TEST_ENV")) {
        state.SkipWithError("run inside scripts/test-env (it needs its keyring)");
        return;
    }
    Connected connected;
    if (!connected.failure.isEmpty()) {
        state.SkipWithError(connected.failure.toStdString().c_str());
        return;
    }
    char datagram[2048];
    double t = 0;
    for (auto _ : state) {
        connected.client->send(Msg::Move{1.5, -0.5, t += 0.004});
        const ssize_t size = ::recv(connected.motion, datagram, sizeof datagram, 0);
        const auto opened = connected.opener.open(QByteArrayView(datagram, size));
        if (!opened) {
            state.SkipWithError("a datagram did not open");
            break;
        }
        benchmark::DoNotOptimize(opened->seq);
    }
}
BENCHMARK(BM_ClientSendMoveToOpened)->UseRealTime();

void BM_LoopbackBareUdpFloor(benchmark::State &state)
{
    bench::bareUdpFloor(state, Msg::MoveTo{1234.5, -678.25, 81234.567});
}
BENCHMARK(BM_LoopbackBareUdpFloor)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::main(argc, argv);
}

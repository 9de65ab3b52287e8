// The road of one pointer move through the connection object: RemoteClient::send(move) adds it to the
// running sums, seals a moveTo and sends it on the active link's motion channel; the benchmark opens
// the datagram at the host's address. Beside it the bare UDP floor of the same size.
// Needs the keyring of scripts/test-env: scripts/test-env build/bench/bench_client
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for medians.

#include "ConnectedClient.h"

namespace {

void BM_ClientSendMoveToOpened(benchmark::State &state)
{
    bench::ConnectedClient connected;
    if (connected.skipped(state))
        return;
    double t = 0;
    for (auto _ : state) {
        connected.client->send(Msg::Move{1.5, -0.5, t += 0.004});
        const auto opened = connected.nextDatagram();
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

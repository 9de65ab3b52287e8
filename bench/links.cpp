// The cost of the road of one pointer move: sealing, framing, and a loopback trip from Link::sendMotion
// to the host's opened datagram, beside a bare UDP send over loopback as the floor.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for medians.

#include "Kelvor/core/FrameCipher.h"
#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/core/MotionSealer.h"
#include "peers/TestDesktopHost.h"

#include "BenchSupport.h"

namespace {

const RemoteMessage kMove = Msg::MoveTo{1234.5, -678.25, 81234.567};

void BM_SealMoveTo(benchmark::State &state)
{
    MotionSealer sealer;
    for (auto _ : state)
        benchmark::DoNotOptimize(sealer.seal(kMove));
}
BENCHMARK(BM_SealMoveTo);

void BM_SealMoveToJsonOnly(benchmark::State &state)
{
    MotionSealer sealer;
    const QByteArray json = *wireEncoder().encode(kMove);
    for (auto _ : state)
        benchmark::DoNotOptimize(sealer.sealJson(json));
}
BENCHMARK(BM_SealMoveToJsonOnly);

// On a Bluetooth link a move is a sealed frame on the stream: the counter nonce draws no randomness.
void BM_SealBluetoothMove(benchmark::State &state)
{
    const QByteArray key = Crypto::randomBytes(32);
    FrameCipher cipher(key, key);
    const QByteArray json = *wireEncoder().encode(Msg::Move{3.5, -1.25, 81234.567});
    for (auto _ : state)
        benchmark::DoNotOptimize(cipher.seal(json));
}
BENCHMARK(BM_SealBluetoothMove);

void BM_EncodeMoveTo(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(wireEncoder().encode(kMove));
}
BENCHMARK(BM_EncodeMoveTo);

void BM_FrameAndUnframe(benchmark::State &state)
{
    const QByteArray json = *wireEncoder().encode(Msg::Pong{812.5, true});
    FrameBuffer buffer;
    for (auto _ : state) {
        buffer.append(lengthPrefixed(json));
        benchmark::DoNotOptimize(buffer.next());
    }
}
BENCHMARK(BM_FrameAndUnframe);

void BM_LoopbackSendMotionToOpened(benchmark::State &state)
{
    // The host's control port only: the benchmark itself receives the motion port, without the event loop.
    auto host = TestDesktopHost::onFreshLoopback({.secret = u"bench"_qs, .motion = false});
    const int motion = host ? bench::boundUdp(host->address().toIPv4Address(), motionPort) : -1;
    if (motion < 0) {
        state.SkipWithError("no loopback address for the host");
        return;
    }
    auto link = Link::dial(u"bench"_qs, LinkKind::local, host->endpoint(), u"bench"_qs);
    if (!bench::spinUntil([&] { return link->isReady() && !host->received().empty(); })) {
        state.SkipWithError("the link did not become ready");
        ::close(motion);
        return;
    }
    const auto &key = std::get<Msg::MotionKey>(host->received().front().message);
    MotionOpener opener;
    opener.addKey(key.id, key.key);

    char datagram[2048];
    for (auto _ : state) {
        link->sendMotion(kMove);
        const ssize_t size = ::recv(motion, datagram, sizeof datagram, 0);
        const auto opened = opener.open(QByteArrayView(datagram, size));
        if (!opened) {
            state.SkipWithError("a datagram did not open");
            break;
        }
        benchmark::DoNotOptimize(opened->seq);
    }
    link->close();
    ::close(motion);
}
BENCHMARK(BM_LoopbackSendMotionToOpened)->UseRealTime();

void BM_LoopbackBareUdpFloor(benchmark::State &state)
{
    bench::bareUdpFloor(state, kMove);
}
BENCHMARK(BM_LoopbackBareUdpFloor)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::main(argc, argv);
}

// Encode and decode cost of the desktop-host messages: a pointer sample (the hot path), the
// introduction every link starts with, and the one large message, an application list with icons.

#include "Kelvor/core/RemoteMessage.h"

#include <benchmark/benchmark.h>

namespace {

// Each benchmark builds one fixed message and passes it to the shared encode or decode loop, which
// times only the codec call and the release of its result. The messages are built before the loop
// starts, so their construction stays out of the figures. Both loops report throughput in encoded
// bytes, which makes messages of very different sizes comparable.
RemoteMessage moveMessage()
{
    return Msg::Move{3.7215, -1.0625, 81234.567891};
}

RemoteMessage helloMessage()
{
    return Msg::Hello{u"Mac-ul lui Ion"_qs, {u"100.101.102.103"_qs, u"fd7a:115c:a1e0::1"_qs},
                      {u"192.168.1.24"_qs, u"fe80::1c2b:3a4d:5e6f:7081"_qs}, u"mac"_qs, u"3F2A9C1E-77B0-4C1D-9E55-0A1B2C3D4E5F"_qs};
}

RemoteMessage appsMessage()
{
    Msg::Apps apps;
    for (int i = 0; i < 50; ++i) {
        // Left uninitialized because the loop below writes all 4096 bytes; the 50 icons hold
        // 204,800 bytes before encoding.
        QByteArray icon(4096, Qt::Uninitialized);
        // The pattern is the same on every run, and the icons differ: icon 1 starts at 131, and
        // its byte 2 is 131 + 34 = 165.
        for (int j = 0; j < icon.size(); ++j)
            icon[j] = char((i * 131 + j * 17) & 0xFF);
        apps.apps.push_back({u"Application %1"_qs.arg(i), u"com.example.application%1"_qs.arg(i), icon});
    }
    return apps;
}

void encode(benchmark::State &state, const RemoteMessage &message)
{
    const WireEncoder &encoder = wireEncoder();
    for (auto _ : state) {
        auto json = encoder.encode(message);
        benchmark::DoNotOptimize(json);
    }
    // One more encode, after timing has ended, gives the size per iteration.
    state.SetBytesProcessed(state.iterations() * encoder.encode(message)->size());
}

void decode(benchmark::State &state, const RemoteMessage &message)
{
    // Encoded once up front, so the loop measures decoding alone; the dereference requires that
    // encoding succeeded.
    const QByteArray json = *wireEncoder().encode(message);
    const WireDecoder &decoder = wireDecoder();
    for (auto _ : state) {
        auto decoded = decoder.decode(json);
        if (!decoded)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * json.size());
}

void BM_EncodeMove(benchmark::State &state) { encode(state, moveMessage()); }
void BM_DecodeMove(benchmark::State &state) { decode(state, moveMessage()); }
void BM_EncodeHello(benchmark::State &state) { encode(state, helloMessage()); }
void BM_DecodeHello(benchmark::State &state) { decode(state, helloMessage()); }
void BM_EncodeApps50(benchmark::State &state) { encode(state, appsMessage()); }
void BM_DecodeApps50(benchmark::State &state) { decode(state, appsMessage()); }

BENCHMARK(BM_EncodeMove);
BENCHMARK(BM_DecodeMove);
BENCHMARK(BM_EncodeHello);
BENCHMARK(BM_DecodeHello);
// Reported in microseconds rather than the default nanoseconds; the measurement itself is
// unchanged.
BENCHMARK(BM_EncodeApps50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeApps50)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

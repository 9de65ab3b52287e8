// How long a host's application list holds up the main thread: the largest list a frame can carry
// (100,000 entries, each with a small icon, just under the 16 MiB frame limit), decoded and handed
// to the application catalogue, which is what one turn of the main loop does when the frame
// completes. The catalogue keeps 1,000 entries, writes their cache files and reads the list back.
// The counters split the time between the decoding ("decode_ms") and the catalogue ("handle_ms").
// Run: build/bench/bench_apps (no test environment needed; the cache goes to a temporary folder).

#include "Kelvor/client/AppCatalogue.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/LinkSupport.h"
#include "platform/MainQueue.h"

#include "BenchSupport.h"

#include <QTemporaryDir>

#include <chrono>

namespace {

QByteArray hugeAppList(int entries)
{
    Msg::Apps apps;
    apps.apps.reserve(std::size_t(entries));
    for (int i = 0; i < entries; ++i) {
        QByteArray icon(48, Qt::Uninitialized);
        for (int j = 0; j < icon.size(); ++j)
            icon[j] = char((i * 131 + j * 17) & 0xFF);
        apps.apps.push_back({u"Application %1"_qs.arg(i), u"com.example.application%1"_qs.arg(i), icon});
    }
    return *wireEncoder().encode(apps);
}

void BM_HugeAppListOnTheMainThread(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("KELVOR_HOME", home.path().toUtf8());
    MainQueue::Manual queue;   // the request's time-out never fires here
    const auto catalogue = std::make_shared<AppCatalogue>(ClientContext{});
    const QString computerID = u"bench-host"_qs;
    const QByteArray frame = hugeAppList(int(state.range(0)));
    if (frame.size() > qsizetype(maxFrameLength)) {
        state.SkipWithError("the list does not fit one frame");
        return;
    }

    using Clock = std::chrono::steady_clock;
    double decodeSeconds = 0, handleSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto message = wireDecoder().decode(frame);
        const auto decoded = Clock::now();
        const auto *apps = message ? std::get_if<Msg::Apps>(&*message) : nullptr;
        if (!apps) {
            state.SkipWithError("the list did not decode");
            return;
        }
        catalogue->handle(apps->apps, computerID);
        const auto handled = Clock::now();
        decodeSeconds += std::chrono::duration<double>(decoded - start).count();
        handleSeconds += std::chrono::duration<double>(handled - decoded).count();
        benchmark::DoNotOptimize(catalogue->apps().size());
    }
    if (catalogue->apps().size() != AppCatalogue::maximumApps)
        state.SkipWithError("the list was not cut to its bound");
    const double runs = double(state.iterations());
    state.counters["decode_ms"] = decodeSeconds * 1000 / runs;
    state.counters["handle_ms"] = handleSeconds * 1000 / runs;
    state.counters["frame_MiB"] = double(frame.size()) / (1024 * 1024);
}
BENCHMARK(BM_HugeAppListOnTheMainThread)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::main(argc, argv);
}

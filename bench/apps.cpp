// How long a host's application list holds up the main thread. A frame of a list is decoded where
// the link decodes frames that large, off the main thread, and handed to the application catalogue,
// which keeps 1,000 entries and has their cache files written and read back off the main thread
// too. What the main thread still does is the catalogue's call and the turn that shows the result:
// "stall_ms" is the longest of those per list, the figure a window's stall is made of. The decoding
// ("decode_ms") and the cache ("cache_ms", from the call to the result shown) run meanwhile, on
// their own threads.
// Run: build/bench/bench_apps (no test environment needed; the cache goes to a temporary folder).

#include "Kelvor/client/AppCatalogue.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/LinkSupport.h"
#include "platform/MainQueue.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>

namespace {

// entries applications, each with an icon of iconBytes, or none and the shortest real names.
QByteArray hugeAppList(int entries, int iconBytes)
{
    Msg::Apps apps;
    apps.apps.reserve(std::size_t(entries));
    for (int i = 0; i < entries; ++i) {
        if (iconBytes == 0) {
            apps.apps.push_back({u"App %1"_qs.arg(i), u"app.%1"_qs.arg(i), std::nullopt});
            continue;
        }
        QByteArray icon(iconBytes, Qt::Uninitialized);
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
    const QByteArray frame = hugeAppList(int(state.range(0)), int(state.range(1)));
    if (frame.size() > qsizetype(maxFrameLength)) {
        state.SkipWithError("the list does not fit one frame");
        return;
    }

    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    double decodeSeconds = 0, cacheSeconds = 0, stallSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        // A computer of its own each time: its list is shown once its cache is written.
        const QString computerID = u"bench-host-%1"_qs.arg(++round);
        catalogue->load(computerID);
        auto start = Clock::now();
        const auto message = wireDecoder().decode(frame);
        decodeSeconds += since(start);
        const auto *apps = message ? std::get_if<Msg::Apps>(&*message) : nullptr;
        if (!apps) {
            state.SkipWithError("the list did not decode");
            return;
        }
        start = Clock::now();
        catalogue->handle(apps->apps, computerID, apps->leftOut);
        double stall = since(start);
        while (catalogue->apps().size() != AppCatalogue::maximumApps) {
            const auto turn = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            stall = std::max(stall, since(turn));
        }
        cacheSeconds += since(start);
        stallSeconds += stall;
        benchmark::DoNotOptimize(catalogue->apps().size());
    }
    const double runs = double(state.iterations());
    state.counters["stall_ms"] = stallSeconds * 1000 / runs;
    state.counters["decode_ms"] = decodeSeconds * 1000 / runs;
    state.counters["cache_ms"] = cacheSeconds * 1000 / runs;
    state.counters["frame_MiB"] = double(frame.size()) / (1024 * 1024);
}
// 100,000 entries with small icons and 300,000 of the smallest entries each come close to the
// 16 MiB frame limit; 1,000 with icons is the most a list keeps.
BENCHMARK(BM_HugeAppListOnTheMainThread)
    ->Args({100000, 48})
    ->Args({300000, 0})
    ->Args({1000, 48})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::main(argc, argv);
}

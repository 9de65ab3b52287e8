// What the favourites a user keeps cost the applications sheet's opening, side by side with none:
// a computer's cached list of 1,000 applications, with 0 or 200 of them favourites, the sheet
// opened in this process at 390 × 844 from the flag that shows it to its first frame drawn, and
// closed again, several times. Beside the time: how much more of the heap is in use once that
// frame is drawn ("heap_MB", the most of any opening; the process's resident size says little
// here, since each closing hands its memory back to the allocator for the next opening). The
// first opening of each case is not counted: it compiles the sheet's files.
//   scripts/test-env build/bench/bench_appssheet

#include "WindowSupport.h"
#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/input/ContentView.h"
#include "platform/Defaults.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickView>
#include <QTemporaryDir>

#include <malloc.h>

#include <utility>

namespace {

constexpr int applications = 1000;

// Bytes of the heap in use now, small blocks and mapped ones.
double heapMB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024 * 1024);
}

// A computer with its cached list, selected, and that many favourites spread over the list.
void writeStores(const QString &computerID, int favourites)
{
    std::vector<MacApp> apps;
    for (int i = 0; i < applications; ++i)
        apps.push_back({u"Aplicația %1"_qs.arg(i), u"com.example.app%1"_qs.arg(i), std::nullopt});
    QStringList favouriteIDs;
    for (int i = 0; i < favourites; ++i)
        favouriteIDs << apps[std::size_t(i * applications / std::max(favourites, 1))].bundleID;
    savePairedComputers({{computerID, u"Birou"_qs, HostPlatform::mac, {}, {}}});
    saveAppsCache(apps, computerID);
    sharedDefaults().setString(selectedComputerIDKey, computerID);
    sharedDefaults().setStringList(u"favoriteApps."_qs + computerID, favouriteIDs);
}

void BM_AppsSheet(benchmark::State &state)
{
    const int favourites = int(state.range(0));
    QTemporaryDir home;
    qputenv("KELVOR_HOME", home.path().toUtf8());
    writeStores(u"bench-mac"_qs, favourites);
    {
        RemoteClient client;
        KelvorApp app([&client]() -> RemoteClient & { return client; });
        if (!app.show()) {
            state.SkipWithError("the window did not show");
            return;
        }
        QQuickWindow &window = *app.window();
        window.resize(390, 844);
        if (!bench::nextFrame(window) || !bench::spinUntil([&] { return client.apps().size() == std::size_t(applications); })) {
            state.SkipWithError("the window or the cached list did not show");
            return;
        }
        ContentView &screen = *app.mainScreen();
        const auto openAndClose = [&] {
            QElapsedTimer clock;
            clock.start();
            const double heapBefore = heapMB();
            screen.setShowApps(true);
            bench::nextFrame(window);
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            const double heap = heapMB() - heapBefore;
            screen.setShowApps(false);
            bench::nextFrame(window);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return std::pair{seconds, heap};
        };
        openAndClose();
        double slowest = 0, heap = 0;
        for (auto _ : state) {
            const auto [seconds, heapGrowth] = openAndClose();
            state.SetIterationTime(seconds);
            slowest = std::max(slowest, seconds);
            heap = std::max(heap, heapGrowth);
        }
        state.counters["favourites"] = favourites;
        state.counters["slowest_ms"] = slowest * 1000;
        state.counters["heap_MB"] = heap;
        client.stop();
    }
    qunsetenv("KELVOR_HOME");
}

} // namespace

BENCHMARK(BM_AppsSheet)->Arg(0)->Arg(200)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::main<QGuiApplication>(argc, argv);
}

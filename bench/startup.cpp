// What the paired devices a user keeps cost the app's start and its settings sheet, in one run
// against the start with nothing stored:
// - the kelvor program started offscreen over stores written beforehand (each case its own home),
//   timed from the start of the process to its window's first frame, with its peak resident
//   memory (VmHWM) by then;
// - the settings sheet opened over the same stores in this process, from the flag that shows it to
//   its first frame drawn, and closed again, several times.
//   scripts/test-env build/bench/bench_startup

#include "WindowSupport.h"
#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/input/ContentView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>

#include <array>
#include <csignal>

namespace {

struct Stored {
    int computers = 0;
    int tvs = 0;
    int nameLength = 0;   // UTF-16 code units
    bool someEmoji = false;   // every third name all emoji
};

// The cases, by the benchmark's argument.
constexpr std::array cases{
    Stored{},
    Stored{50, 10, 40, false},
    Stored{200, 10, 256, true},
    Stored{10000, 0, 40, false},
};

// A name of the given length as people and networks give them: Romanian letters with their marks,
// CJK, an emoji now and then; or all emoji. Numbered so no two are alike.
QString nameOf(int index, int length, bool emoji)
{
    static const QString mixed = u"Birou Ștefan 会议室的电脑 🖥️ Sufragerie țară 電視 📺 "_qs;
    static const QString pictures = u"📺🖥️💻🎧🎮🏠🌙⭐"_qs;
    const QString &source = emoji ? pictures : mixed;
    QString name = emoji ? QString() : QString::number(index) + u' ';
    while (name.size() < length + 8)
        name += source;
    return Names::bounded(name.left(length + 8)).left(length);
}

void writeStores(const Stored &stored)
{
    std::vector<Computer> computers;
    for (int i = 0; i < stored.computers; ++i)
        computers.push_back({u"c%1"_qs.arg(i), nameOf(i, stored.nameLength, stored.someEmoji && i % 3 == 2),
                             i % 2 ? HostPlatform::windows : HostPlatform::mac, {}, {u"10.9.%1.%2"_qs.arg(i / 250).arg(i % 250 + 1)}});
    std::vector<TVDevice> tvs;
    for (int i = 0; i < stored.tvs; ++i)
        tvs.push_back({u"t%1"_qs.arg(i), nameOf(i, stored.nameLength, stored.someEmoji && i % 3 == 2),
                       std::array{TVBrand::lg, TVBrand::samsung, TVBrand::androidTV}[i % 3], u"10.8.0.%1"_qs.arg(i + 1)});
    if (!computers.empty())
        savePairedComputers(computers);
    if (!tvs.empty())
        savePairedTVs(tvs);
}

void setCounters(benchmark::State &state, const Stored &stored)
{
    state.counters["computers"] = stored.computers;
    state.counters["tvs"] = stored.tvs;
    state.counters["name_units"] = stored.nameLength;
}

// The kelvor program from its start to its first frame drawn, as Qt's own timing of the render
// loop reports it on the standard error.
void BM_Start(benchmark::State &state)
{
    const Stored &stored = cases.at(std::size_t(state.range(0)));
    setCounters(state, stored);
    double total = 0, peak = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        qputenv("KELVOR_HOME", home.path().toUtf8());
        writeStores(stored);

        QProcess kelvor;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        environment.insert(u"QT_LOGGING_RULES"_qs, u"qt.scenegraph.time.renderloop.debug=true"_qs);
        kelvor.setProcessEnvironment(environment);
        kelvor.setReadChannel(QProcess::StandardError);
        QElapsedTimer clock;
        clock.start();
        kelvor.start(QStringLiteral(KELVOR_APP), {});
        QByteArray said;
        while (!said.contains("Frame rendered") && kelvor.waitForReadyRead(120000))
            said += kelvor.readAllStandardError();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!said.contains("Frame rendered")) {
            state.SkipWithError("kelvor drew no frame");
            return;
        }
        peak = std::max(peak, bench::statusMB(QString::number(kelvor.processId()), "VmHWM:"));
        total += seconds;
        state.SetIterationTime(seconds);
        ::kill(pid_t(kelvor.processId()), SIGTERM);
        kelvor.waitForFinished(30000);
        qunsetenv("KELVOR_HOME");
    }
    state.counters["first_frame_s"] = total / double(state.iterations());
    state.counters["peak_MB"] = peak;
}

// The settings sheet from the flag that shows it to its first frame, and the frame after it closes.
void BM_SettingsSheet(benchmark::State &state)
{
    const Stored &stored = cases.at(std::size_t(state.range(0)));
    setCounters(state, stored);
    QTemporaryDir home;
    qputenv("KELVOR_HOME", home.path().toUtf8());
    writeStores(stored);
    {
        RemoteClient client;
        KelvorApp app([&client]() -> RemoteClient & { return client; });
        if (!app.show() || !bench::nextFrame(*app.window())) {
            state.SkipWithError("the window did not show");
            return;
        }
        ContentView &screen = *app.mainScreen();
        double slowest = 0;
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            screen.setShowSettings(true);
            bench::nextFrame(*app.window());
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            state.SetIterationTime(seconds);
            slowest = std::max(slowest, seconds);
            screen.setShowSettings(false);
            bench::nextFrame(*app.window());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state.counters["slowest_ms"] = slowest * 1000;
    }
    qunsetenv("KELVOR_HOME");
}

} // namespace

BENCHMARK(BM_Start)->DenseRange(0, int(cases.size()) - 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsSheet)->DenseRange(0, int(cases.size()) - 1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::main<QGuiApplication>(argc, argv);
}

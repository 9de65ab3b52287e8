// What a misbehaving screen host costs the phone in memory, as the app's connection object runs
// the stream (no window): one run each, its figures as counters, in MB of the process's resident
// memory (VmRSS, and VmHWM for the peaks).
// - a host (the test desktop host as its own process) that sends nothing but new parameter sets,
//   alternating two, as fast as the connection takes them, for 15 s: resident memory at 1, 5, 10
//   and 15 s and its peak, then the seconds from the user's retry (stop, then start) to the first
//   picture of the same host streaming normally;
// - an 8192 x 8192 and a 12288 x 1024 stream announced as 320 x 240: the peak while each is
//   received and refused, and whether it ended with the sentence for a stream that broke off.
//   scripts/test-env build/bench/bench_screenmemory

#include "BenchSupport.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "peers/FreshLoopback.h"
#include "peers/ScreenFixture.h"
#include "peers/TestScreenHost.h"
#include "platform/Defaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kSecret = u"bench-screen-memory-secret-0123456789"_qs;
const QString kHostID = u"bench-screen-memory-host"_qs;

// From here on VmHWM counts anew.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_qs);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void spinFor(int milliseconds, const std::function<void()> &sample = {})
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (sample)
            sample();
    }
}

bool showing(const RemoteClient &client)
{
    const auto &state = client.screenState();
    return state && std::holds_alternative<ScreenClient::Showing>(*state);
}

void BM_ScreenFormatFlood15s(benchmark::State &state)
{
    if (!qEnvironmentVariableIsSet("KELVOR_TEST_ENV")) {
        state.SkipWithError("run inside scripts/test-env (it needs its keyring)");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir home;
        qputenv("KELVOR_HOME", home.path().toUtf8());
        storeSecret(kSecret, kHostID);
        const QHostAddress address = peers::freshLoopbackAddress();
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"KELVOR_SECRET"_qs, kSecret);
        host.setProcessEnvironment(environment);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QStringLiteral(KELVOR_DESKTOP_HOST_PEER),
                   {u"--listen"_qs, address.toString(), u"--id"_qs, kHostID, u"--screen"_qs, u"--screen-flood"_qs,
                    u"15"_qs});
        QByteArray printed;
        QObject::connect(&host, &QProcess::readyReadStandardOutput, [&] { printed += host.readAllStandardOutput(); });
        if (!host.waitForStarted()) {
            state.SkipWithError("the host did not start");
            return;
        }
        savePairedComputers({Computer{kHostID, u"Bench"_qs, HostPlatform::mac, {}, {address.toString()}}});
        sharedDefaults().setString(selectedComputerIDKey, kHostID);
        auto client = std::make_unique<RemoteClient>();
        client->start();
        if (!bench::spinUntil([&] { return client->activeID().has_value(); })) {
            state.SkipWithError("the client did not connect");
            return;
        }
        const double before = bench::statusMB(u"self"_qs, "VmRSS:");
        resetPeak();
        client->toggleScreen();
        if (!bench::spinUntil([&] { return printed.contains("screenStart"); })) {
            state.SkipWithError("the stream did not start");
            return;
        }
        for (int second : {1, 5, 10, 15}) {
            spinFor(second == 1 ? 1000 : (second == 5 ? 4000 : 5000));
            state.counters["rss_" + std::to_string(second) + "s_MB"] = bench::statusMB(u"self"_qs, "VmRSS:");
        }
        if (!bench::spinUntil([&] { return printed.contains("\"flood\":\"over\""); })) {
            state.SkipWithError("the flood did not end");
            return;
        }
        const qsizetype at = printed.indexOf("\"formats\":");
        state.counters["formats_sent_M"] = printed.mid(at + 10).split('}').first().toDouble() / 1e6;
        state.counters["rss_before_MB"] = before;
        state.counters["rss_peak_MB"] = bench::statusMB(u"self"_qs, "VmHWM:");
        // The user's retry, against the same host now streaming its picture.
        QElapsedTimer retry;
        retry.start();
        client->stopScreen();
        client->updateScreen();
        QDeadlineTimer limit(120000);
        while (!showing(*client) && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.counters["first_picture_after_retry_s"] = showing(*client) ? double(retry.elapsed()) / 1000 : -1;
        client.reset();
        host.kill();
        host.waitForFinished();
        deleteSecret(kHostID);
    }
}
BENCHMARK(BM_ScreenFormatFlood15s)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_ScreenOversizedStreams(benchmark::State &state)
{
    for (auto _ : state) {
        for (const auto &[name, fixture] :
             {std::pair{"8192x8192", &ScreenFixture::huge()}, std::pair{"12288x1024", &ScreenFixture::wide()}}) {
            auto host = peers::listeningOnFreshLoopback<TestScreenHost>(
                {.secret = kSecret, .frameIntervalMs = -1, .sendsFormat = false});
            if (!host) {
                state.SkipWithError("no loopback address for the host");
                return;
            }
            ScreenClient client;
            std::optional<ScreenClient::State> last;
            client.onState = [&](const ScreenClient::State &s) { last = s; };
            const QSize announced = host->fixture().size;
            resetPeak();
            client.start(host->address().toString(), kSecret, 2556, 1179);
            if (!bench::spinUntil([&] { return host->screenStarts() == 1; })) {
                state.SkipWithError("the stream did not start");
                return;
            }
            host->sendFormat(announced, fixture->sps, fixture->pps);
            for (const auto &unit : fixture->units)
                host->sendFrame(unit.keyframe, unit.data);
            const bool ended = bench::spinUntil([&] { return last && std::holds_alternative<ScreenClient::Failed>(*last); });
            state.counters[std::string("peak_") + name + "_MB"] = bench::statusMB(u"self"_qs, "VmHWM:");
            state.counters[std::string("ended_as_corrupt_") + name] =
                ended && std::get<ScreenClient::Failed>(*last).text == ScreenClient::nothingShownText;
        }
    }
}
BENCHMARK(BM_ScreenOversizedStreams)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::main<QGuiApplication>(argc, argv);
}

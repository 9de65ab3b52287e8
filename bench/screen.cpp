// The screen stream at 1920 x 1080 (a fixture ffmpeg made: everything moving, 60 pictures a
// second, a keyframe every 60):
// - decoding and converting one access unit on one thread, as the decoding thread does: its rate
//   in pictures per second (items_per_second) and the time per picture;
// - the stream from the test host over TLS on loopback, as fast as it goes: every picture decoded
//   and handed to the layer, in pictures per second;
// - one picture at a time from its arrival (the read that completed its frame) to its hand-over to
//   the scene graph (the screen view's paint-node update in an offscreen window of 390 x 844).
// Latencies are reported as p50_us and p99_us. Real time at 60 pictures a second is 60 items/s.
//   scripts/test-env build/bench/bench_screen

#include "BenchSupport.h"
#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/client/ScreenDecoder.h"
#include "Kelvor/client/ScreenLayer.h"
#include "Kelvor/input/ScreenUIView.h"
#include "peers/ScreenFixture.h"
#include "peers/FreshLoopback.h"
#include "peers/TestScreenHost.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kelvor_InputPlugin)

namespace {

const QString kSecret = u"bench-screen-secret-0123456789abcdef"_qs;

void BM_ScreenDecodeAndConvert1080p(benchmark::State &state)
{
    const ScreenFixture &fixture = ScreenFixture::busy();
    ScreenDecoder decoder;
    if (!decoder.open(*ScreenDecoder::formatDescription(fixture.sps, fixture.pps))) {
        state.SkipWithError("the decoder did not open");
        return;
    }
    bench::Latencies latencies(state);
    std::size_t next = 0;
    for (auto _ : state) {
        QImage image;
        latencies.start();
        const auto outcome = decoder.decode(fixture.units[next].data, image);
        latencies.stop();
        if (outcome != ScreenDecoder::Outcome::picture) {
            state.SkipWithError("a picture did not decode");
            break;
        }
        next = (next + 1) % fixture.units.size();   // back to the first keyframe at the end
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScreenDecodeAndConvert1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Streaming {
    Streaming()
    {
        host = peers::listeningOnFreshLoopback<TestScreenHost>(
            {.secret = kSecret, .fixture = &ScreenFixture::busy(), .frameIntervalMs = -1});
        if (!host)
            return;
        client.onState = [this](const ScreenClient::State &s) { failed = std::holds_alternative<ScreenClient::Failed>(s); };
        client.start(host->address().toString(), kSecret, 2556, 1179);
        ready = bench::spinUntil([&] { return host->screenStarts() == 1 || failed; }) && !failed;
    }

    std::unique_ptr<TestScreenHost> host;
    ScreenClient client;
    bool failed = false;
    bool ready = false;
};

void BM_ScreenStreamDecoded1080p(benchmark::State &state)
{
    Streaming s;
    if (!s.ready) {
        state.SkipWithError("the stream did not start");
        return;
    }
    const auto &layer = *s.client.layer();
    const std::size_t batch = s.host->fixture().units.size();
    for (auto _ : state) {
        const quint64 before = layer.current().serial;
        for (std::size_t i = 0; i < batch; ++i)
            s.host->sendNextFrame();
        if (!bench::spinUntil([&] { return layer.current().serial >= before + batch || s.failed; }) || s.failed) {
            state.SkipWithError("the pictures did not all arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(batch));
}
BENCHMARK(BM_ScreenStreamDecoded1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ScreenArrivalToSceneGraph1080p(benchmark::State &state)
{
    Streaming s;
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(u"qrc:/Kelvor/Input/ScreenSurface.qml"_qs));
    view.resize(390, 844);
    auto *screen = qobject_cast<ScreenUIView *>(view.rootObject());
    if (!s.ready || !screen) {
        state.SkipWithError("the stream or the view did not start");
        return;
    }
    screen->setLayer(s.client.layer());
    screen->setVideoSize({1920, 1080});
    view.show();
    if (!bench::spinUntil([&] { return view.isExposed(); })) {
        state.SkipWithError("the window did not come up");
        return;
    }
    bench::Latencies latencies(state);
    for (auto _ : state) {
        const quint64 before = screen->shown().serial;
        s.host->sendNextFrame();
        if (!bench::spinUntil([&] { return screen->shown().serial > before || s.failed; }) || s.failed) {
            state.SkipWithError("a picture was not shown");
            break;
        }
        const ScreenUIView::Shown shown = screen->shown();
        latencies.add(shown.at - shown.arrival);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScreenArrivalToSceneGraph1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::main<QGuiApplication>(argc, argv);
}

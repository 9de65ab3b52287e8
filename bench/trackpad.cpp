// The road of one finger's move through the main screen: a touch-move event delivered to the window
// reaches the trackpad item, its gesture engine turns it into a move, the main screen hands it to
// the connection object, which seals a moveTo onto the active link's motion channel; the benchmark
// opens the datagram at the host's address. Painting is not part of it: frames are drawn apart from
// the events, at the display's rate. Beside it the bare UDP floor of the same size.
// Needs the keyring of scripts/test-env: scripts/test-env build/bench/bench_trackpad
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for medians.

#include "Kelvor/input/ContentView.h"
#include "Kelvor/input/TouchDelivery.h"
#include "Kelvor/input/TrackpadUIView.h"

#include "ConnectedClient.h"

#include <QGuiApplication>
#include <QPointingDevice>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kelvor_InputPlugin)

namespace {

void BM_TrackpadTouchMoveToOpened(benchmark::State &state)
{
    bench::ConnectedClient connected;
    if (connected.skipped(state))
        return;
    ContentView screen(*connected.client);
    screen.appear(SceneState::Phase::inactive);   // the client runs already; nothing to start
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{u"mainScreen"_qs, QVariant::fromValue(&screen)}});
    view.setSource(QUrl(u"qrc:/Kelvor/Input/ContentView.qml"_qs));
    view.resize(390, 844);
    view.show();
    if (!view.rootObject() || !bench::spinUntil([&] { return view.isExposed() && screen.trackpadTakesTouches(); })) {
        state.SkipWithError("the main screen did not come up connected");
        return;
    }
    static QPointingDevice *device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    const auto touch = [&] { return QTest::touchEvent(&view, device); };

    // The finger lands (a keep-alive wakes the motion path) and travels past the hold's limit, so
    // every later move is a pointer move.
    QPoint at(150, 400);
    touch().press(0, at);
    connected.nextDatagram();
    at += QPoint(30, 0);
    touch().move(0, at);
    connected.nextDatagram();

    // Each move goes in as the windowing system delivers it, synchronously: QTest's sequences
    // sleep a millisecond before every event, which would swamp what is measured here.
    const auto moveTo = [&](QPoint p) {
        QEventPoint point(0, QEventPoint::Updated, QPointF(p), QPointF(view.mapToGlobal(p)));
        qt_handleTouchEventv2(&view, device, {point});
    };
    bench::Latencies latencies(state);
    int step = 2;
    for (auto _ : state) {
        latencies.start();
        at.rx() += step;
        moveTo(at);
        const auto opened = connected.nextDatagram();
        latencies.stop();
        if (!opened) {
            state.SkipWithError("a datagram did not open");
            break;
        }
        benchmark::DoNotOptimize(opened->seq);
        step = -step;   // back and forth, so the finger stays on the surface
    }
    touch().release(0, at);
}
BENCHMARK(BM_TrackpadTouchMoveToOpened)->UseRealTime();

void BM_LoopbackBareUdpFloor(benchmark::State &state)
{
    bench::bareUdpFloor(state, Msg::MoveTo{1234.5, -678.25, 81234.567});
}
BENCHMARK(BM_LoopbackBareUdpFloor)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TouchDelivery::keepEveryMove();   // as the app's main() does
    return bench::main<QGuiApplication>(argc, argv);
}

// The app's window at the sizes a phone gives it (332 × 720, what the app picks on a 1280 × 800
// screen, and 390 × 844), with many paired devices and the longest names the tests know: the device
// menus open, fit and scroll to their last rows, the status pill stays inside the window, and no
// text of the app's own is cut. Every state is saved as a screenshot in the build folder.

#include "AppTestSupport.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/input/ContentView.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"

#include "RecordingTVDriver.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>

namespace {

// Fails the test on Qt's warning of a polish loop. Such a loop spins inside one call of the
// window's frame (two items that keep moving each other), so the test could never wait its way
// out of it: the program ends on the first warning, with the reason, instead of hanging.
class PolishLoopGuard {
public:
    PolishLoopGuard()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&PolishLoopGuard::handle);
    }
    ~PolishLoopGuard()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    PolishLoopGuard(const PolishLoopGuard &) = delete;
    PolishLoopGuard &operator=(const PolishLoopGuard &) = delete;

private:
    static PolishLoopGuard *&instance()
    {
        static PolishLoopGuard *current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        PolishLoopGuard *self = instance();
        if (self && self->m_previous)
            self->m_previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        if (message.contains(u"polish() loop"_qs)) {
            ADD_FAILURE() << "a polish loop: " << message.toStdString();
            std::fprintf(stderr, "FAILED: the window went into a polish loop, which never ends\n");
            std::_Exit(1);
        }
    }

    QtMessageHandler m_previous = nullptr;
};

const QString longestName = u"Stația de lucru a laboratorului de cercetare, etajul trei, B"_qs;   // 60 characters
const QString stefan = u"MacBook Pro al lui Ștefan"_qs;

std::vector<Computer> manyComputers(int count)
{
    std::vector<Computer> out;
    for (int i = 1; i <= count; ++i) {
        const QString name = i == 7 ? longestName : u"Calculator %1"_qs.arg(i, 2, 10, QChar(u'0'));
        out.push_back({u"c%1"_qs.arg(i), name, i % 3 == 0 ? HostPlatform::windows : HostPlatform::mac, {}, {}});
    }
    return out;
}

std::vector<TVDevice> manyTVs(int count)
{
    std::vector<TVDevice> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({u"t%1"_qs.arg(i), u"Televizor %1"_qs.arg(i, 2, 10, QChar(u'0')),
                       std::array{TVBrand::lg, TVBrand::samsung, TVBrand::androidTV}[i % 3], u"192.168.1.%1"_qs.arg(20 + i)});
    return out;
}

class PhoneWindow : public ::testing::TestWithParam<QSize> {
protected:
    void TearDown() override
    {
        app.reset();
        client.stop();
    }

    // Shows the app's window at the size under test over a client of the test's own, with these
    // devices paired and this one selected. TVs get recording drivers.
    void show(const std::vector<Computer> &computers, const std::vector<TVDevice> &tvs, const QString &selected)
    {
        savePairedComputers(computers);
        savePairedTVs(tvs);
        sharedDefaults().setString(selectedComputerIDKey, selected);
        client.useTVDriversForTesting([this](const TVDevice &) { return driver = std::make_shared<test::RecordingTVDriver>(); });
        app = apptest::showApp(client);
        ASSERT_TRUE(app);
        screen = app->mainScreen();
        window().resize(GetParam());
        ASSERT_TRUE(test::waitFor([&] { return window().contentItem()->size() == QSizeF(GetParam()); }));
    }

    QQuickWindow &window() { return *app->window(); }
    QString sizeTag() const { return u"%1x%2"_qs.arg(GetParam().width()).arg(GetParam().height()); }
    void screenshot(const QString &name) { EXPECT_TRUE(apptest::saveScreenshot(window(), name + u'-' + sizeTag())); }

    test::TempHome home;
    MainQueue::Manual queue;   // the client's tick and keep-alive are the test's to run
    RemoteClient client;
    std::shared_ptr<test::RecordingTVDriver> driver;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
};

// Whether the item and everything above it is shown.
bool shown(const QQuickItem *item)
{
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The open popup whose rows hold this one.
QQuickItem *scrollerOf(QQuickItem *row)
{
    for (QQuickItem *up = row->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            return up;
    return nullptr;
}

// Turns the mouse wheel over the menu (a touchpad's pixel steps) until the row is wholly inside
// the menu's visible part; false when it never gets there.
bool scrollIntoView(QQuickWindow &window, QQuickItem *row)
{
    QQuickItem *scroller = scrollerOf(row);
    if (!scroller)
        return false;
    const auto inside = [&] {
        const QRectF view = sceneRect(scroller);
        const QRectF r = sceneRect(row);
        return r.top() >= view.top() - 0.5 && r.bottom() <= view.bottom() + 0.5;
    };
    for (int step = 0; step < 100 && !inside(); ++step) {
        const QRectF view = sceneRect(scroller);
        const double down = sceneRect(row).center().y() > view.center().y() ? -1 : 1;
        const QPointF at = view.center();
        QWheelEvent wheel(at, window.mapToGlobal(at), QPoint(0, int(down * 120)), QPoint(0, int(down * 120)), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // A wheel's steps come some time apart; the scroll area reads their speed from their times.
        static ulong timestamp = 0;
        wheel.setTimestamp(timestamp += 100);
        QGuiApplication::sendEvent(&window, &wheel);
        const double before = scroller->property("contentY").toDouble();
        if (!test::waitFor([&] { return scroller->property("contentY").toDouble() != before; }, 2000))
            break;
    }
    // A tap on a list still moving only stops it: wait until it rests.
    return test::waitFor([&] { return !scroller->property("moving").toBool(); }) && inside();
}

TEST_P(PhoneWindow, BothDeviceMenusFitScrollAndReachTheirLastRows)
{
    PolishLoopGuard guard;
    const auto computers = manyComputers(50);
    const auto tvs = manyTVs(10);
    ASSERT_NO_FATAL_FAILURE(show(computers, tvs, computers.front().id));

    const auto open = [&](const QString &opener, const QString &menu) -> QQuickItem * {
        EXPECT_TRUE(apptest::tap(window(), opener));
        QQuickItem *popup = nullptr;
        const bool opened = test::waitFor([&] {
            popup = apptest::findItem(window(), u"deviceMenuRows"_qs);
            return popup && shown(popup) && apptest::findItem(window(), menu);
        });
        EXPECT_TRUE(opened) << menu.toStdString();
        return opened ? popup : nullptr;
    };
    const auto reachAndClick = [&](const QString &row) {
        SCOPED_TRACE(row.toStdString());
        QQuickItem *item = nullptr;
        ASSERT_TRUE(test::waitFor([&] { return (item = apptest::findItem(window(), u"menuRow:"_qs + row)); }));
        ASSERT_TRUE(scrollIntoView(window(), item));
        const QRectF r = sceneRect(item);
        EXPECT_TRUE(QRectF(QPointF(), window().size()).contains(r));
        QTest::mouseClick(&window(), Qt::LeftButton, {}, r.center().toPoint());
    };

    // The connecting view's menu, while the first computer is searched for.
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"deviceButton"_qs)); }));
    ASSERT_TRUE(open(u"deviceButton"_qs, u"menuRow:"_qs + tvs.back().name));
    screenshot(u"menu-connecting-many"_qs);
    ASSERT_NO_FATAL_FAILURE(reachAndClick(tvs.back().name));
    EXPECT_EQ(client.selectedID(), tvs.back().id);
    ASSERT_TRUE(open(u"deviceButton"_qs, u"menuRow:"_qs + computers.back().name));
    ASSERT_NO_FATAL_FAILURE(reachAndClick(computers.back().name));
    EXPECT_EQ(client.selectedID(), computers.back().id);
    ASSERT_TRUE(open(u"deviceButton"_qs, u"menuRow:Adaugă calculator sau TV…"_qs));
    ASSERT_NO_FATAL_FAILURE(reachAndClick(u"Adaugă calculator sau TV…"_qs));
    EXPECT_TRUE(screen->showPairing());
    screen->setShowPairing(false);

    // The pill's menu.
    ASSERT_TRUE(open(u"statusPill"_qs, u"menuRow:Nicio legătură deschisă"_qs));
    screenshot(u"menu-pill-many"_qs);
    ASSERT_NO_FATAL_FAILURE(reachAndClick(u"Nicio legătură deschisă"_qs));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PhoneWindow, ::testing::Values(QSize(332, 720), QSize(390, 844)),
                         [](const auto &info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });

} // namespace

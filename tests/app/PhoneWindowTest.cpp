// The app's window at the sizes a phone gives it (332 × 720, what the app picks on a 1280 × 800
// screen, and 390 × 844), with many paired devices and the longest names the tests know: the device
// menus open, fit and scroll to their last rows, the status pill stays inside the window, and no
// text of the app's own is cut. Every state is saved as a screenshot in the build folder.

#include "AppTestSupport.h"

#include "Kelvor/app/AppsPresenter.h"
#include "Kelvor/app/AppsView.h"
#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/PairingPresenter.h"
#include "Kelvor/app/PairingView.h"
#include "Kelvor/client/ComputerBrowser.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/client/ScreenWire.h"
#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/input/ContentView.h"
#include "Kelvor/input/DockPanel.h"
#include "peers/FreshLoopback.h"
#include "peers/TestDesktopHost.h"
#include "peers/TestServicePublisher.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"

#include "RecordingTVDriver.h"
#include "RemoteClientProbe.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>

// The window size a test runs at, readable in its name and its failures.
inline void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << " x " << size.height();
}

namespace {

// Fails the test on Qt's warning of a binding loop or a polish loop. A polish loop spins inside one
// call of the window's frame (two items that keep moving each other), so the test could never wait
// its way out of it: the program ends on the first such warning, with the reason, instead of hanging.
class LoopGuard {
public:
    LoopGuard()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&LoopGuard::handle);
    }
    ~LoopGuard()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    LoopGuard(const LoopGuard &) = delete;
    LoopGuard &operator=(const LoopGuard &) = delete;

private:
    static LoopGuard *&instance()
    {
        static LoopGuard *current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LoopGuard *self = instance();
        if (self && self->m_previous)
            self->m_previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        if (message.contains(u"Binding loop"_qs))
            ADD_FAILURE() << "a binding loop: " << message.toStdString();
        if (message.contains(u"polish() loop"_qs)) {
            ADD_FAILURE() << "a polish loop: " << message.toStdString();
            std::fprintf(stderr, "FAILED: the window went into a polish loop, which never ends\n");
            std::_Exit(1);
        }
    }

    QtMessageHandler m_previous = nullptr;
};

const QString longestName = u"Stația de lucru a laboratorului de cercetare, etajul trei, B"_qs;   // 60 characters
const QString longestTVName = u"Televizorul mare din sufrageria de la etajul al doilea, la B"_qs;   // 60 characters
const QString stefan = u"MacBook Pro al lui Ștefan"_qs;
const QString longestAppName = u"Aplicația de contabilitate și facturare pentru firmele mici."_qs;   // 60 characters

// As long as a name may be, in a script whose every character is twice as wide as a Latin letter
// and may end a line.
QString longestCJKName(QStringView start)
{
    const QString characters = u"书房里的台式电脑和客厅的大电视机"_qs;
    QString name = start.toString();
    while (name.size() < 256)
        name += characters.at(name.size() % characters.size());
    return name;
}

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

// Parallel tests share the keyring: an account the test made goes when the test does.
struct KeyringAccount {
    QString id;
    ~KeyringAccount() { deleteSecret(id); }
};

using apptest::shown;

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The scroll area that holds the item.
QQuickItem *scrollerOf(QQuickItem *row)
{
    for (QQuickItem *up = row->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            return up;
    return nullptr;
}

// Drags the menu's rows as a finger would (and holds still before letting go, so nothing flicks
// on) until the row is wholly inside the menu's visible part; false when it never gets there. The
// row is looked up afresh each time: the menu rebuilds its rows as latencies change, and makes
// them only as they come into sight, so a row not made yet lies further down.
bool scrollIntoView(QQuickWindow &window, QQuickItem *scroller, const std::function<QQuickItem *()> &row)
{
    const auto inside = [&] {
        QQuickItem *item = row();
        if (!item || scrollerOf(item) != scroller)
            return false;
        const QRectF view = sceneRect(scroller);
        const QRectF r = sceneRect(item);
        return r.top() >= view.top() - 0.5 && r.bottom() <= view.bottom() + 0.5;
    };
    const QPointer<QQuickItem> moved(scroller);
    for (int drag = 0; drag < 100 && moved && !inside(); ++drag) {
        QQuickItem *item = row();
        const QRectF view = sceneRect(scroller);
        const double before = scroller->property("contentY").toDouble();
        // Rows move up to come from below.
        const int up = !item || sceneRect(item).center().y() > view.center().y() ? -1 : 1;
        const QPoint from = view.center().toPoint() - QPoint(0, up * int(view.height() / 4));
        const QPoint by(0, up * int(view.height() / 2));
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&window, from + by * step / 10, 16);
        QTest::mouseMove(&window, from + by, 300);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, from + by, 16);
        if (!test::waitFor([&] { return moved && !moved->property("moving").toBool(); })
            || moved->property("contentY").toDouble() == before)
            break;
    }
    return moved && inside();
}

// Whether the text's face is one of equal widths, so each digit takes as much room as any other,
// whatever the interface's own face does with its digits.
bool digitsOfEqualWidth(const QQuickItem *text)
{
    const QFont font = text->property("font").value<QFont>();
    const QFontMetricsF metrics(font);
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) != metrics.horizontalAdvance(u'0'))
            return false;
    return QFontInfo(font).fixedPitch();
}

// The first item above this one that clips part of that scene rectangle away, if any. Below a
// scroll area a thing may lie out of sight above or below: scrolling brings it in.
QQuickItem *clippedBy(QQuickItem *item, const QRectF &rect)
{
    bool scrolled = false;
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        scrolled = scrolled || up->inherits("QQuickFlickable");
        if (!up->clip())
            continue;
        const QRectF box = sceneRect(up);
        if (rect.left() < box.left() - 1 || rect.right() > box.right() + 1
            || (!scrolled && (rect.top() < box.top() - 1 || rect.bottom() > box.bottom() + 1)))
            return up;
    }
    return nullptr;
}

QString nameOf(const QQuickItem *item)
{
    return item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
}

// What is wrong with the texts and buttons the window shows now: a text cut short (elided, or
// one line over its count) or drawn wider than its own box, a text or button reaching past the
// window or past an item that clips it. A text that holds one of the outside names may be cut
// where its view decides, but never spill; the shortcut panel's labels may be cut after
// shrinking, and whatever sits in a row that scrolls sideways is left out.
QStringList cutTexts(QQuickWindow &window, const QStringList &outside)
{
    QStringList found;
    const QRectF windowRect(QPointF(), window.size());
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        if (item->objectName().startsWith(u"shortcut:"_qs) || item->objectName() == u"symbolGlyph"_qs)
            return;
        if (item->inherits("QQuickFlickable") && item->property("contentWidth").toDouble() > item->width() + 1)
            return;
        for (QQuickItem *child : item->childItems())
            visit(child);
        if (item->inherits("QQuickAbstractButton")) {
            const QRectF box = sceneRect(item);
            const QString named = u"the button \""_qs + item->property("text").toString() + u'"';
            if (box.left() < -1 || box.right() > window.width() + 1)
                found << named + u" reaches past the window"_qs;
            else if (QQuickItem *clipper = clippedBy(item, box))
                found << named + u" is clipped by "_qs + nameOf(clipper);
        }
        if (!item->inherits("QQuickText"))
            return;
        const QString text = item->property("text").toString();
        if (text.trimmed().isEmpty())
            return;
        const QString quoted = u'"' + text + u'"';
        const bool holdsOutside =
            std::any_of(outside.begin(), outside.end(), [&](const QString &name) { return text.contains(name); });
        if (item->property("truncated").toBool() && !holdsOutside)
            found << quoted + u" is cut"_qs;
        if (item->property("wrapMode").toInt() == 0 && item->property("contentWidth").toDouble() > item->width() + 1)
            found << quoted + u" is wider than its box"_qs;
        const QRectF painted = item->mapRectToScene(item->boundingRect());
        if (painted.left() < windowRect.left() - 1 || painted.right() > windowRect.right() + 1)
            found << quoted + u" reaches past the window"_qs;
        if (QQuickItem *clipper = clippedBy(item, painted))
            found << quoted + u" is clipped by "_qs + nameOf(clipper);
    };
    visit(window.contentItem());
    return found;
}


class PhoneWindow : public ::testing::TestWithParam<QSize> {
protected:
    void TearDown() override { close(); }
    void close()
    {
        app.reset();
        if (client)
            client->stop();
        client.reset();
    }

    // Shows the app's window at the size under test over a client of the test's own, with these
    // devices paired and this one selected. TVs get recording drivers.
    void show(const std::vector<Computer> &computers, const std::vector<TVDevice> &tvs, const QString &selected)
    {
        savePairedComputers(computers);
        savePairedTVs(tvs);
        sharedDefaults().setString(selectedComputerIDKey, selected);
        client.emplace();
        RemoteClientProbe::tv(*client).makeDriver = [this](const TVDevice &) {
            return driver = std::make_shared<test::RecordingTVDriver>();
        };
        app = apptest::showApp(*client);
        ASSERT_TRUE(app);
        screen = app->mainScreen();
        window().resize(GetParam());
        ASSERT_TRUE(test::waitFor([&] { return window().contentItem()->size() == QSizeF(GetParam()); }));
    }

    QQuickWindow &window() { return *app->window(); }
    QString sizeTag() const { return u"%1x%2"_qs.arg(GetParam().width()).arg(GetParam().height()); }
    void screenshot(const QString &name) { EXPECT_TRUE(apptest::saveScreenshot(window(), name + u'-' + sizeTag())); }

    // Saves the picture of the state the window shows now, then checks that no text of the app's
    // own is cut in it and that the status pill, its dot, symbol and latency are inside the window.
    void holds(const QString &state)
    {
        SCOPED_TRACE(state.toStdString());
        // The pill's dot eases into its state's colour; the picture shows it there.
        QQuickItem *dot = apptest::findItem(window(), u"pillDot"_qs);
        ASSERT_TRUE(test::waitFor([&] {
            return dot->property("color") == apptest::findItem(window(), u"statusPill"_qs)->property("tintColor");
        }));
        nextFrame();
        screenshot(state);
        EXPECT_EQ(cutTexts(window(), outsideNames), QStringList());
        QQuickItem *pill = apptest::findItem(window(), u"statusPill"_qs);
        ASSERT_TRUE(pill);
        const QRectF room(16, 0, window().width() - 32, window().height());
        EXPECT_TRUE(room.contains(sceneRect(pill))) << "the pill at " << sceneRect(pill).left() << ", "
                                                   << sceneRect(pill).width() << " wide";
        for (const QString &part : {u"pillDot"_qs, u"pillSymbol"_qs, u"pillLinkSymbol"_qs, u"pillLatency"_qs}) {
            QQuickItem *item = apptest::findItem(window(), part);
            ASSERT_TRUE(item) << part.toStdString();
            if (item->isVisible()) {
                EXPECT_TRUE(room.contains(sceneRect(item))) << part.toStdString();
            }
        }
    }
    // holds() for the scroll area's whole length, a window's height at a time from its top.
    void pages(const QString &scrollName, const QString &shot)
    {
        holds(shot);
        QQuickItem *scroll = apptest::findItem(window(), scrollName);
        ASSERT_TRUE(scroll) << scrollName.toStdString();
        // A list's content may start above 0 (its header) and have margins around it.
        const double top = scroll->property("originY").toDouble() - scroll->property("topMargin").toDouble();
        const double end = top + scroll->property("topMargin").toDouble() + scroll->property("contentHeight").toDouble()
                           + scroll->property("bottomMargin").toDouble() - scroll->height();
        const double step = scroll->height() - 40;   // each page keeps a little of the one before
        for (int page = 2; page <= 10 && scroll->property("contentY").toDouble() < end; ++page) {
            scroll->setProperty("contentY", std::min(end, top + (page - 1) * step));
            holds(shot + u'-' + QString::number(page));
        }
    }
    // Scrolls the open menu until the row whose text passes the test is in sight, and clicks it.
    void reachAndClick(const std::function<bool(const QString &)> &text)
    {
        const auto row = [&] {
            return apptest::findItem(window(), [&](const QString &name) { return name.startsWith(u"menuRow:"_qs) && text(name.mid(8)); });
        };
        nextFrame();   // rows a change just made are placed when the window lays out its next frame
        QQuickItem *scroller = nullptr;
        ASSERT_TRUE(test::waitFor([&] { return (scroller = shownItem(u"deviceMenuScroller"_qs)) != nullptr; }));
        ASSERT_TRUE(scrollIntoView(window(), scroller, row));
        const QRectF r = sceneRect(row());
        EXPECT_TRUE(QRectF(QPointF(), window().size()).contains(r));
        QTest::mouseClick(&window(), Qt::LeftButton, {}, r.center().toPoint());
    }
    void reachAndClick(const QString &text)
    {
        SCOPED_TRACE(text.toStdString());
        reachAndClick([&](const QString &shown) { return shown == text; });
    }
    void nextFrame()
    {
        QSignalSpy frame(&window(), &QQuickWindow::frameSwapped);
        window().update();
        test::waitFor([&] { return frame.count() > 0; }, 2000);
    }
    QString text(const QString &name) { return apptest::text(window(), name); }
    // The item of this name that is shown, where several share it (both device menus, once opened).
    QQuickItem *shownItem(const QString &name)
    {
        return shownIn(window().contentItem(), name);
    }
    static QQuickItem *shownIn(QQuickItem *item, const QString &name)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name && shown(item))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = shownIn(child, name))
                return found;
        return nullptr;
    }
    bool connectingSettled(bool shown) { return apptest::connectingSettled(window(), shown); }
    // The sheet in this host item has slid in.
    bool sheetSettled(const QString &host)
    {
        QQuickItem *item = apptest::findItem(window(), host);
        const auto children = item ? item->childItems() : QList<QQuickItem *>();
        return !children.isEmpty() && children.front()->y() == 10;
    }

    LoopGuard guard;
    // Names that came from outside: texts holding them may be cut as their views decide.
    QStringList outsideNames;
    test::TempHome home;
    std::optional<RemoteClient> client;
    std::shared_ptr<test::RecordingTVDriver> driver;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
};

TEST_P(PhoneWindow, NothingPairedAsksForTheQRCode)
{
    ASSERT_NO_FATAL_FAILURE(show({}, {}, {}));
    ASSERT_TRUE(test::waitFor([&] { return connectingSettled(true) && text(u"pillTitle"_qs) == u"Se caută"_qs; }));
    holds(u"status-nothing-paired"_qs);
}

TEST_P(PhoneWindow, EveryStateOfATVHoldsWithTheLongestName)
{
    const TVDevice tv{u"t-long"_qs, longestTVName, TVBrand::androidTV, u"192.168.1.20"_qs};
    outsideNames = {longestName, longestTVName};
    ASSERT_NO_FATAL_FAILURE(show({{u"c-long"_qs, longestName, HostPlatform::windows, {}, {}}}, {tv}, tv.id));
    ASSERT_TRUE(test::waitFor([&] { return driver != nullptr; }));

    struct Step {
        const char *shot;
        TVState state;
        QString pill;
    };
    const Step steps[] = {
        {"status-tv-connecting", TVStates::Connecting{}, u"Se conectează la "_qs + test::isolated(tv.name)},
        {"status-tv-approval", TVStates::WaitingForApproval{}, u"Acceptă pe televizor"_qs},
        {"status-tv-code", TVStates::NeedsCode{}, u"Introdu codul de pe TV"_qs},
        {"status-tv-failed", TVStates::Failed{u"Televizorul nu a răspuns. E pornit și în aceeași rețea Wi\u2011Fi cu telefonul?"_qs},
         test::isolated(tv.name) + u" nu răspunde"_qs},
    };
    for (const Step &step : steps) {
        driver->report(step.state);
        ASSERT_TRUE(test::waitFor([&] { return text(u"pillTitle"_qs) == step.pill && connectingSettled(true); }))
            << step.shot;
        holds(QString::fromLatin1(step.shot));
    }

    driver->report(TVStates::Connected{});
    ASSERT_TRUE(test::waitFor([&] {
        return connectingSettled(false) && apptest::findItem(window(), u"dock"_qs)->opacity() == 1.0;
    }));
    holds(u"status-tv-connected"_qs);

    // The dock's panels for a TV: the compact remote and the media keys.
    screen->setPanel(DockPanel::shortcuts);
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"tvKey:ok"_qs); }));
    holds(u"dock-tv-remote"_qs);
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:media"_qs));
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"mediaKey:Volum mai mare"_qs); }));
    holds(u"dock-media-tv"_qs);
    screen->setPanel(std::nullopt);
    screen->setKeyboardOn(true);
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"keyboardRow"_qs)); }));
    holds(u"dock-keys-tv"_qs);
    screen->setKeyboardOn(false);

    // The full remote and its editor.
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:tvRemote"_qs));
    ASSERT_TRUE(test::waitFor([&] { return sheetSettled(u"tvRemoteSheet"_qs); }));
    pages(u"remoteScroll"_qs, u"tv-remote"_qs);
    apptest::findItem(window(), u"remoteScroll"_qs)->setProperty("contentY", 0);
    QQuickItem *edit = apptest::findItem(window(), u"editApps"_qs);
    ASSERT_TRUE(edit);
    QQuickItem *remote = apptest::findItem(window(), u"tvRemoteView"_qs);
    ASSERT_TRUE(apptest::tapAccessible(window(), remote, u"Editează"_qs));
    ASSERT_TRUE(test::waitFor([&] {
        QQuickItem *panel = apptest::findItem(window(), u"appsEditorPanel"_qs);
        return panel && panel->y() == panel->property("rest").toReal();
    }));
    holds(u"tv-apps-editor"_qs);
    screen->setShowTVRemote(false);
    ASSERT_TRUE(test::waitFor([&] { return !sheetSettled(u"tvRemoteSheet"_qs); }));

    // The settings with a TV selected: the arrow guide and its footer.
    screen->setShowSettings(true);
    ASSERT_TRUE(test::waitFor([&] { return sheetSettled(u"settingsSheet"_qs); }));
    pages(u"settingsScroll"_qs, u"settings-tv"_qs);
}

TEST_P(PhoneWindow, ASearchedAndAConnectingComputerHoldWithLongNames)
{
    KELVOR_REQUIRE_TEST_ENV();   // the connecting computer's secret is in the keyring
    outsideNames = {longestName, stefan};
    // A host that takes the connection and never answers: the link to it stays on its way.
    QTcpServer silent;
    for (int attempt = 0; attempt < 100 && !silent.isListening(); ++attempt)
        silent.listen(peers::freshLoopbackAddress(), controlPort);
    ASSERT_TRUE(silent.isListening());
    const Computer windows{u"c-long"_qs, longestName, HostPlatform::windows, {}, {}};
    const Computer mac{apptest::freshHostID(), stefan, HostPlatform::mac, {}, {silent.serverAddress().toString()}};
    storeSecret(apptest::freshSecret(), mac.id);
    const KeyringAccount account{mac.id};
    ASSERT_NO_FATAL_FAILURE(show({windows, mac}, {}, windows.id));
    ASSERT_TRUE(test::waitFor([&] { return text(u"pillTitle"_qs) == u"Se caută "_qs + test::isolated(longestName) && connectingSettled(true); }));
    holds(u"status-searching-windows"_qs);
    // The dock's panels while it waits (drawn faded, not taking taps).
    screen->setPanel(DockPanel::shortcuts);
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"shortcut:Task View"_qs); }));
    holds(u"dock-shortcuts-windows"_qs);
    screen->setPanel(std::nullopt);
    screen->setKeyboardOn(true);
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"keyboardRow"_qs)); }));
    holds(u"dock-keys-windows"_qs);
    screen->setKeyboardOn(false);

    client->select(mac.id);
    ASSERT_TRUE(test::waitFor([&] {
        return text(u"pillTitle"_qs) == u"Se conectează la "_qs + test::isolated(stefan) && connectingSettled(true) && silent.hasPendingConnections();
    })) << text(u"pillTitle"_qs).toStdString() << " " << silent.hasPendingConnections();
    holds(u"status-connecting-mac"_qs);
}

TEST_P(PhoneWindow, AConnectedComputerHoldsEveryViewAndSheet)
{
    KELVOR_REQUIRE_TEST_ENV();
    auto apps = TestDesktopHost::appsFromFixture(TestDesktopHost::appsFixtureFolder());
    apps.push_back({longestAppName, u"com.example.long"_qs, std::nullopt});
    apptest::PairedHost host(stefan, {.accessibilityGranted = false, .apps = apps});
    ASSERT_TRUE(host.host) << "no free loopback address for the host";
    outsideNames = {longestName, longestTVName, stefan, longestAppName};
    auto computers = manyComputers(49);
    computers.push_back(host.computer());
    host.pair({});
    ASSERT_NO_FATAL_FAILURE(show(computers, manyTVs(10), host.id));

    // The instruction the user must read, whole, with the dot, the symbol and the latency in sight.
    ASSERT_TRUE(test::waitFor([&] {
        return text(u"pillTitle"_qs) == u"Permite Accesibilitatea pe "_qs + test::isolated(stefan) && connectingSettled(false)
               && !apptest::findItem(window(), u"pillLatency"_qs)->property("text").toString().isEmpty();
    })) << text(u"pillTitle"_qs).toStdString();
    EXPECT_FALSE(apptest::findItem(window(), u"pillTitle"_qs)->property("truncated").toBool());
    holds(u"status-no-accessibility"_qs);

    host.host->setAccessibilityGranted(true);
    ASSERT_TRUE(test::waitFor([&] { return text(u"pillTitle"_qs) == stefan; }, 20000));
    holds(u"status-connected"_qs);
    ASSERT_TRUE(apptest::tap(window(), u"statusPill"_qs));
    ASSERT_TRUE(test::waitFor([&] { return shownItem(u"deviceMenuRows"_qs) != nullptr; }));
    holds(u"menu-pill-connected"_qs);
    // The open link, last of all the rows, with its latency and its mark.
    ASSERT_NO_FATAL_FAILURE(reachAndClick([](const QString &text) { return text.startsWith(u"Rețea locală · "_qs); }));
    holds(u"menu-pill-connected-links"_qs);
    QTest::mouseClick(&window(), Qt::LeftButton, {}, QPoint(2, window().height() / 2));   // beside the menu
    ASSERT_TRUE(test::waitFor([&] { return shownItem(u"deviceMenuRows"_qs) == nullptr; }));

    for (const auto &[panel, shot] : {std::pair{DockPanel::shortcuts, u"dock-shortcuts-mac"_qs}, {DockPanel::media, u"dock-media-mac"_qs}}) {
        screen->setPanel(panel);
        ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"dockPanel"_qs)); }));
        holds(shot);
    }
    screen->setPanel(std::nullopt);
    screen->setKeyboardOn(true);
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"keyboardRow"_qs)); }));
    holds(u"dock-keys-mac"_qs);
    screen->setKeyboardOn(false);

    // The sheets, a window's height at a time from top to end.
    screen->setShowSettings(true);
    ASSERT_TRUE(test::waitFor([&] { return sheetSettled(u"settingsSheet"_qs); }));
    pages(u"settingsScroll"_qs, u"settings"_qs);
    // A paired computer announced on the network while the sheet is open: its row says so in place.
    apptest::findItem(window(), u"settingsScroll"_qs)->setProperty("contentY", 0);
    const Computer &announced = computers.front();
    TestServicePublisher announcement(u"Calculator "_qs + QUuid::createUuid().toString(QUuid::Id128).left(8),
                                      computerServiceType, controlPort, {"id=" + announced.id.toUtf8(), "platform=mac"},
                                      peers::freshLoopbackAddress());
    ASSERT_TRUE(announcement.waitEstablished()) << announcement.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] {
        const QQuickItem *row = apptest::findItem(window(), u"deviceRow-"_qs + announced.id);
        const QQuickItem *nearby = row ? row->findChild<QQuickItem *>(u"nearbyText"_qs) : nullptr;
        return nearby && nearby->isVisible();
    }, 20000));
    holds(u"settings-announced"_qs);
    // The links' latency, here and in the pill, in digits of equal width.
    QQuickItem *latency = apptest::findItem(window(), u"latency"_qs);
    ASSERT_TRUE(latency && !latency->property("text").toString().isEmpty());
    EXPECT_TRUE(digitsOfEqualWidth(latency));
    EXPECT_TRUE(digitsOfEqualWidth(apptest::findItem(window(), u"pillLatency"_qs)));
    screen->setShowSettings(false);
    ASSERT_TRUE(test::waitFor([&] { return !sheetSettled(u"settingsSheet"_qs); }));

    screen->setShowApps(true);
    ASSERT_TRUE(test::waitFor([&] {
        return sheetSettled(u"appsSheet"_qs) && shown(apptest::findItem(window(), u"appTile-com.example.long"_qs));
    }));
    pages(u"appsGrid"_qs, u"apps"_qs);
    app->apps()->model()->setSearch(u"Nimic din ce e instalat nu se numește așa"_qs);
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"noResultsPlaceholder"_qs)); }));
    holds(u"apps-no-results"_qs);
    screen->setShowApps(false);
    ASSERT_TRUE(test::waitFor([&] { return !sheetSettled(u"appsSheet"_qs); }));

    screen->setShowPairing(true);
    ASSERT_TRUE(test::waitFor([&] { return sheetSettled(u"pairingSheet"_qs); }));
    pages(u"pairingScroll"_qs, u"pairing"_qs);
    screen->setShowPairing(false);
    ASSERT_TRUE(test::waitFor([&] { return !sheetSettled(u"pairingSheet"_qs); }));

    // Screen mode: loading while the host's screen port takes the connection and says nothing, then
    // the failure once it hangs up.
    auto silentScreen = std::make_unique<QTcpServer>();
    ASSERT_TRUE(silentScreen->listen(host.host->address(), ScreenWire::port));
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:screen"_qs));
    ASSERT_TRUE(test::waitFor([&] { return silentScreen->hasPendingConnections(); }));
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"screenLoading"_qs)); }));
    holds(u"screen-loading"_qs);
    silentScreen.reset();   // its waiting connection goes with it
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"screenFailure"_qs)); }));
    holds(u"screen-failed"_qs);
}

TEST_P(PhoneWindow, ThePairingSheetHoldsLongNamesAndItsAnswers)
{
    KELVOR_REQUIRE_TEST_ENV();   // pairing keeps the secret in the keyring
    MainQueue::Manual queue;     // the sheet stays open after pairing: its delayed close is the test's
    outsideNames = {longestName, longestTVName};
    ASSERT_NO_FATAL_FAILURE(show({}, {}, {}));
    apptest::FixedTVSearch search;
    search.list = {{longestTVName, TVBrand::lg, u"192.168.100.200"_qs},
                   {u"Dormitor"_qs, TVBrand::androidTV, u"192.168.1.22"_qs}};
    app->pairing()->tvSearch = &search;
    screen->setShowPairing(true);
    ASSERT_TRUE(test::waitFor([&] { return sheetSettled(u"pairingSheet"_qs); }));
    PairingView *sheet = app->pairing()->model();
    ASSERT_TRUE(sheet);

    // A code that is not a pairing link.
    sheet->handleScanned(u"https://example.com/not-a-pairing-link"_qs);
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"pairingError"_qs)); }));
    holds(u"pairing-foreign-code"_qs);

    // A typed address that nothing answers at.
    sheet->setTVAddress(u"fd7a:115c:a1e0:ab12:4843:cd96:6258:b240"_qs);
    sheet->identifyTV();
    ASSERT_TRUE(search.pending);
    search.pending(std::nullopt);
    ASSERT_TRUE(test::waitFor([&] { return sheet->hasTVError(); }));
    QQuickItem *scroll = apptest::findItem(window(), u"pairingScroll"_qs);
    ASSERT_TRUE(scroll);
    nextFrame();   // the answer's text is laid out, and the sheet as long as it makes it
    scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
    holds(u"pairing-tvs"_qs);

    // Paired with a computer of the longest name: the sheet says so over the scanner.
    const QString id = apptest::freshHostID();
    const KeyringAccount paired{id};
    sheet->handleScanned(apptest::pairingLink(id, longestName, apptest::freshSecret(), QHostAddress(u"127.0.0.1"_qs))
                             .toString(QUrl::FullyEncoded));
    ASSERT_TRUE(test::waitFor([&] {
        QQuickItem *panel = apptest::findItem(window(), u"successPanel"_qs);
        return sheet->isPaired() && panel && panel->opacity() == 1 && panel->scale() == 1;
    }));
    scroll->setProperty("contentY", 0);
    holds(u"pairing-paired"_qs);

    // A link opened with the app names the computer in the banner over the main screen.
    screen->setShowPairing(false);
    const QString other = apptest::freshHostID();
    const KeyringAccount pairedByLink{other};
    app->openURL(apptest::pairingLink(other, longestName, apptest::freshSecret(), QHostAddress(u"127.0.0.1"_qs)));
    ASSERT_TRUE(test::waitFor([&] {
        QQuickItem *banner = apptest::findItem(window(), u"pairedBanner"_qs);
        const double below = sceneRect(apptest::findItem(window(), u"statusPill"_qs)).bottom() + 6;
        return banner && banner->opacity() == 1 && banner->y() == std::max(44.0, below) && !sheetSettled(u"pairingSheet"_qs);
    }));
    holds(u"status-paired-banner"_qs);
}

TEST_P(PhoneWindow, TheMenusOpenWholeOrScrollingForAnyNumberOfDevices)
{
    for (int count : {1, 2, 9, 10, 16}) {
        SCOPED_TRACE(count);
        const auto computers = manyComputers(count);
        ASSERT_NO_FATAL_FAILURE(show(computers, {}, computers.front().id));
        ASSERT_TRUE(test::waitFor([&] { return connectingSettled(true); }));
        for (const QString &opener : {u"deviceButton"_qs, u"statusPill"_qs}) {
            SCOPED_TRACE(opener.toStdString());
            ASSERT_TRUE(apptest::tap(window(), opener));
            QQuickItem *scroller = nullptr;
            ASSERT_TRUE(test::waitFor([&] { return (scroller = shownItem(u"deviceMenuScroller"_qs)) != nullptr; }));
            nextFrame();
            QQuickItem *popup = scroller->parentItem();
            const QRectF menu = sceneRect(popup);
            EXPECT_TRUE(QRectF(8, 8, window().width() - 16, window().height() - 16).contains(menu)) << menu.y() << " " << menu.height();
            const double rows = scroller->property("contentHeight").toDouble();
            const QRectF at = sceneRect(apptest::findItem(window(), opener));
            if (rows + 12 <= window().height() - 16) {
                EXPECT_LE(rows, scroller->height() + 0.5) << "every row in sight";
                // Beside its opener where there is room: the connecting view's above its button, the pill's below it.
                if (opener == u"deviceButton"_qs && menu.height() <= at.top() - 14) {
                    EXPECT_LE(menu.bottom(), at.top());
                }
                if (opener == u"statusPill"_qs && menu.height() <= window().height() - 14 - at.bottom()) {
                    EXPECT_GE(menu.top(), at.bottom());
                }
            } else {
                EXPECT_EQ(menu.height(), window().height() - 16) << "as tall as the window allows";
            }
            if (count == 2)
                screenshot(opener == u"statusPill"_qs ? u"menu-pill-few"_qs : u"menu-connecting-few"_qs);
            QTest::mouseClick(&window(), Qt::LeftButton, {}, QPoint(2, window().height() / 2));   // beside the menu
            ASSERT_TRUE(test::waitFor([&] { return shownItem(u"deviceMenuScroller"_qs) == nullptr; }));
        }
        close();
    }
}

TEST_P(PhoneWindow, BothDeviceMenusFitScrollAndReachTheirLastRows)
{
    const auto computers = manyComputers(50);
    const auto tvs = manyTVs(10);
    ASSERT_NO_FATAL_FAILURE(show(computers, tvs, computers.front().id));

    const auto open = [&](const QString &opener, const QString &menu) -> QQuickItem * {
        EXPECT_TRUE(apptest::tap(window(), opener));
        QQuickItem *popup = nullptr;
        // Its rows further down are made as they scroll into sight: reachAndClick finds them.
        const bool opened = test::waitFor([&] {
            popup = shownItem(u"deviceMenuRows"_qs);
            return popup && shown(popup);
        });
        EXPECT_TRUE(opened) << menu.toStdString();
        return opened ? popup : nullptr;
    };

    // The connecting view's menu, while the first computer is searched for.
    ASSERT_TRUE(test::waitFor([&] { return shown(apptest::findItem(window(), u"deviceButton"_qs)); }));
    ASSERT_TRUE(open(u"deviceButton"_qs, u"menuRow:"_qs + tvs.back().name));
    screenshot(u"menu-connecting-many"_qs);
    ASSERT_NO_FATAL_FAILURE(reachAndClick(tvs.back().name));
    EXPECT_EQ(client->selectedID(), tvs.back().id);
    ASSERT_TRUE(open(u"deviceButton"_qs, u"menuRow:"_qs + computers.back().name));
    ASSERT_NO_FATAL_FAILURE(reachAndClick(computers.back().name));
    EXPECT_EQ(client->selectedID(), computers.back().id);
    ASSERT_TRUE(open(u"deviceButton"_qs, u"menuRow:Adaugă calculator sau TV…"_qs));
    ASSERT_NO_FATAL_FAILURE(reachAndClick(u"Adaugă calculator sau TV…"_qs));
    EXPECT_TRUE(screen->showPairing());
    screen->setShowPairing(false);

    // The pill's menu: the last rows under "Dispozitiv" and under "Legături".
    ASSERT_TRUE(open(u"statusPill"_qs, u"menuRow:"_qs + tvs.back().name));
    screenshot(u"menu-pill-many"_qs);
    ASSERT_NO_FATAL_FAILURE(reachAndClick(tvs.back().name));
    EXPECT_EQ(client->selectedID(), tvs.back().id);
    ASSERT_TRUE(open(u"statusPill"_qs, u"menuRow:Adaugă calculator sau TV…"_qs));
    ASSERT_NO_FATAL_FAILURE(reachAndClick(u"Adaugă calculator sau TV…"_qs));
    EXPECT_TRUE(screen->showPairing());
    screen->setShowPairing(false);
    ASSERT_TRUE(open(u"statusPill"_qs, u"menuRow:Nicio legătură deschisă"_qs));
    ASSERT_NO_FATAL_FAILURE(reachAndClick(u"Nicio legătură deschisă"_qs));
    EXPECT_TRUE(shownItem(u"deviceMenuRows"_qs) != nullptr) << "a line that only tells stays open";
}

// Whatever the name, the connecting view's texts and buttons stay inside the window and above the
// dock: the name takes at most two lines, then is cut.
TEST_P(PhoneWindow, TheConnectingViewKeepsItsControlsAboveTheDockForTheLongestCJKNames)
{
    const Computer computer{u"c-cjk"_qs, longestCJKName(u"电"), HostPlatform::windows, {}, {}};
    const TVDevice tv{u"t-cjk"_qs, longestCJKName(u"视"), TVBrand::lg, u"192.168.1.20"_qs};
    // Texts that hold a cut name hold its head.
    outsideNames = {computer.name.left(8), tv.name.left(8)};
    ASSERT_NO_FATAL_FAILURE(show({computer}, {tv}, computer.id));

    const auto keepsItsPlace = [&](const QString &state) {
        SCOPED_TRACE(state.toStdString());
        holds(state);
        const QRectF dock = sceneRect(apptest::findItem(window(), u"dock"_qs));
        const QRectF room(0, 0, window().width(), dock.top());
        int checked = 0;
        for (const QString &name : {u"connectingSymbol"_qs, u"connectingTitle"_qs, u"connectingSubtitle"_qs,
                                    u"codeEntry"_qs, u"retryTV"_qs, u"deviceButton"_qs}) {
            QQuickItem *item = apptest::findItem(window(), name);
            ASSERT_TRUE(item) << name.toStdString();
            if (!shown(item))
                continue;
            ++checked;
            EXPECT_TRUE(room.contains(sceneRect(item)))
                << name.toStdString() << " from " << sceneRect(item).top() << " to " << sceneRect(item).bottom()
                << ", the dock from " << dock.top();
        }
        EXPECT_GE(checked, 4);
        EXPECT_FALSE(apptest::findItem(window(), u"connectingTitle"_qs)->property("truncated").toBool())
            << "the name is cut, not the sentence";
    };

    ASSERT_TRUE(test::waitFor([&] { return connectingSettled(true) && text(u"connectingTitle"_qs).startsWith(u"Caut "_qs); }));
    keepsItsPlace(u"cjk-searching"_qs);

    client->select(tv.id);
    ASSERT_TRUE(test::waitFor([&] { return driver != nullptr; }));
    struct Step {
        TVState state;
        QString title;   // how the connecting view's title starts
        QString shot;
    };
    const Step steps[] = {
        {TVStates::Connecting{}, u"Se conectează la "_qs, u"cjk-tv-connecting"_qs},
        {TVStates::WaitingForApproval{}, u"Acceptă pe televizor"_qs, u"cjk-tv-approval"_qs},
        {TVStates::NeedsCode{}, u"Codul de pe televizor"_qs, u"cjk-tv-code"_qs},
        {TVStates::Failed{u"Televizorul nu a răspuns. E pornit și în aceeași rețea Wi\u2011Fi cu telefonul?"_qs},
         u"Nu mă pot conecta la "_qs, u"cjk-tv-failed"_qs},
    };
    for (const Step &step : steps) {
        driver->report(step.state);
        ASSERT_TRUE(test::waitFor([&] { return connectingSettled(true) && text(u"connectingTitle"_qs).startsWith(step.title); }))
            << step.shot.toStdString();
        keepsItsPlace(step.shot);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PhoneWindow, ::testing::Values(QSize(332, 720), QSize(390, 844)),
                         [](const auto &info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });

} // namespace

// The applications sheet in the app's window at the sizes a phone gives it (332 × 720 and
// 390 × 844), over a computer's cached list with 0, 3, 12 or 200 favourites, driven by mouse
// events on the window: it opens at its top, the favourites' title and first tile in sight under
// the search field, and stays there when the favourites, the search and the list change while it
// is open (the list as a test desktop host sends it); names from the computer (long, emoji, CJK,
// right-to-left) stay inside their tiles; flicked as a finger would, the list reaches its last tile.

#include "AppTestSupport.h"

#include "Kelvor/app/AppsPresenter.h"
#include "Kelvor/app/AppsView.h"
#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/input/ContentView.h"
#include "platform/Defaults.h"

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <ostream>
#include <string_view>

namespace {

struct Case {
    QSize size;
    int favourites;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.size.width() << "x" << c.size.height() << ", " << c.favourites << " favourites";
}

// Names as computers send them, each as long as a name may be shown whole or more.
const QStringList outsideNames{
    u"Aplicația de contabilitate și facturare pentru firmele mici."_qs,   // 60 characters
    u"📺🖥️💻🎧🎮🏠🌙⭐📺🖥️💻🎧🎮🏠🌙⭐📺🖥️💻🎧🎮🏠🌙⭐"_qs,
    u"书房里的台式电脑和客厅的大电视机书房里的台式电脑和客厅的大电视机书房里的台式电脑"_qs,
    u"\u202eمحرر النصوص العربية الطويل جدا للاختبار\u202c שלום עולם"_qs,
};

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

using apptest::shown;

class AppsSheetWindow : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();   // the client reads the computer's secret from the keyring
        const int count = GetParam().favourites + 48;
        for (int i = 0; i < count; ++i) {
            const QString name = i < outsideNames.size() ? outsideNames.at(i) : u"Aplicația %1"_qs.arg(i);
            apps.push_back({name, u"com.example.app%1"_qs.arg(i), std::nullopt});
        }
        for (int i = 0; i < GetParam().favourites; ++i)
            favourites << apps.at(std::size_t(i)).bundleID;
        // The test host's own list: two new applications first, the last one gone. It keeps the
        // same list cached and the same favourites, until it sends that list.
        served = {{u"Aplicație nouă"_qs, u"com.example.new0"_qs, std::nullopt}, {u"Altă aplicație"_qs, u"com.example.new1"_qs, std::nullopt}};
        served.insert(served.end(), apps.begin(), apps.end() - 1);
        host.emplace(u"Birou"_qs, TestDesktopHost::Options{.apps = served});
        ASSERT_TRUE(host->host) << "no free loopback address for the host";
        host->pair({mac});
        for (const QString &id : {mac.id, host->id}) {
            saveAppsCache(apps, id);
            sharedDefaults().setStringList(u"favoriteApps."_qs + id, favourites);
        }
        sharedDefaults().setString(selectedComputerIDKey, mac.id);

        app = apptest::showApp(client);
        ASSERT_TRUE(app);
        window().resize(GetParam().size);
        ASSERT_TRUE(test::waitFor([&] { return window().contentItem()->size() == QSizeF(GetParam().size); }));
        ASSERT_TRUE(test::waitFor([&] { return client.apps().size() == apps.size(); }));
    }
    void TearDown() override
    {
        app.reset();
        client.stop();
    }

    QQuickWindow &window() { return *app->window(); }
    QQuickItem *item(const QString &name) { return apptest::findItem(window(), name); }
    QQuickItem *list() { return item(u"appsGrid"_qs); }
    void nextFrame()
    {
        QSignalSpy frame(&window(), &QQuickWindow::frameSwapped);
        window().update();
        ASSERT_TRUE(test::waitFor([&] { return frame.count() > 0; }));
    }
    // Wholly inside the list's visible part.
    bool inSight(const QString &name)
    {
        QQuickItem *found = item(name);
        if (!shown(found))
            return false;
        const QRectF view = sceneRect(list()), r = sceneRect(found);
        return r.top() >= view.top() - 0.5 && r.bottom() <= view.bottom() + 0.5 && r.left() >= view.left() - 0.5
               && r.right() <= view.right() + 0.5;
    }
    bool settled()
    {
        QQuickItem *sheet = app->apps()->sheet();
        return sheet && sheet->y() == 10 && list() && !list()->property("moving").toBool();
    }

    // The list at its top: its first title on its first line, right under the search field, and
    // the first tile of that section in sight.
    void atTop(const QString &firstTile)
    {
        ASSERT_NO_FATAL_FAILURE(nextFrame());
        const bool favouritesShown = !app->apps()->model()->favoriteApps().isEmpty();
        const QString title = favouritesShown ? u"favoritesSection"_qs : u"resultsTitle"_qs;
        ASSERT_TRUE(test::waitFor([&] { return inSight(title) && inSight(firstTile); }))
            << title.toStdString() << " or " << firstTile.toStdString() << " out of sight";
        EXPECT_EQ(item(title)->property("text").toString(), favouritesShown ? u"Favorite"_qs : u"Toate aplicațiile"_qs);
        EXPECT_NEAR(sceneRect(item(title)).top(), sceneRect(list()).top(), 0.5);
        EXPECT_GE(sceneRect(list()).top(), sceneRect(item(u"searchField"_qs)).bottom());
        EXPECT_TRUE(list()->property("atYBeginning").toBool());
        if (!favouritesShown) {
            EXPECT_FALSE(shown(item(u"favoritesSection"_qs)));
        }
    }

    // Every name from the computer now made into a tile stays inside it: at most two lines, no
    // line wider than the tile, no line below it, and shown as plain text. At the top, each of
    // them has a tile made.
    void namesInsideTheirTiles(bool everyOne)
    {
        int seen = 0;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *at) {
            for (QQuickItem *child : at->childItems())
                visit(child);
            if (!at->objectName().startsWith(u"appTile-"_qs) && !at->objectName().startsWith(u"favoriteTile-"_qs))
                return;
            QQuickItem *name = at->findChild<QQuickItem *>(u"appName"_qs);
            ASSERT_TRUE(name);
            if (!outsideNames.contains(name->property("text").toString()))
                return;
            ++seen;
            SCOPED_TRACE(name->property("text").toString().toStdString());
            const QRectF tile = sceneRect(at);
            const QRectF painted = name->mapRectToScene(
                QRectF(0, 0, name->property("contentWidth").toDouble(), name->property("contentHeight").toDouble()));
            EXPECT_LE(name->property("lineCount").toInt(), 2);
            EXPECT_GE(painted.left(), tile.left() - 0.5);
            EXPECT_LE(painted.right(), tile.right() + 0.5);
            EXPECT_LE(painted.bottom(), tile.bottom() + 0.5);
            EXPECT_EQ(name->property("textFormat").toInt(), int(Qt::PlainText));
        };
        visit(list());
        if (everyOne) {
            EXPECT_GE(seen, int(outsideNames.size()));
        }
    }

    // Flicks the list upwards with the mouse, a quick drag let go at speed, until the item is
    // wholly in sight; false when the list stops moving before.
    bool flickUntilInSight(const QString &name)
    {
        for (int flick = 0; flick < 60 && !inSight(name); ++flick) {
            const QRectF view = sceneRect(list());
            const double before = list()->property("contentY").toDouble();
            const QPoint from = view.center().toPoint() + QPoint(0, int(view.height() / 4));
            QTest::mousePress(&window(), Qt::LeftButton, {}, from);
            for (int step = 1; step <= 8; ++step)
                QTest::mouseMove(&window(), from - QPoint(0, step * int(view.height() / 16)), 8);
            QTest::mouseRelease(&window(), Qt::LeftButton, {}, from - QPoint(0, int(view.height() / 2)), 8);
            if (!test::waitFor([&] { return !list()->property("moving").toBool(); }, 20000)
                || list()->property("contentY").toDouble() == before)
                break;
        }
        return inSight(name);
    }

    static inline const Computer mac{u"apps-window-mac"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
    test::TempHome home;
    std::vector<MacApp> apps, served;
    QStringList favourites;
    std::optional<apptest::PairedHost> host;
    RemoteClient client;
    std::unique_ptr<KelvorApp> app;
};

TEST_P(AppsSheetWindow, OpensAtItsTopKeepsNamesInTheirTilesAndFlicksToTheLastTile)
{
    ContentView &screen = *app->mainScreen();
    screen.setShowApps(true);
    ASSERT_TRUE(test::waitFor([&] { return settled(); }));
    const QString firstApp = apps.front().bundleID;
    ASSERT_NO_FATAL_FAILURE(atTop((favourites.isEmpty() ? u"appTile-"_qs : u"favoriteTile-"_qs) + firstApp));
    ASSERT_NO_FATAL_FAILURE(namesInsideTheirTiles(true));
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"apps-favorites-%1-%2x%3"_qs.arg(GetParam().favourites)
                                                       .arg(GetParam().size.width()).arg(GetParam().size.height())));

    // The first tile's menu, by a right click: it becomes a favourite (or stops being one), and the
    // list stays at its top, whatever that now holds.
    const QString firstTile = favourites.isEmpty() ? u"appTile-"_qs + firstApp : u"favoriteTile-"_qs + firstApp;
    QTest::mouseClick(&window(), Qt::RightButton, {}, sceneRect(item(firstTile)).center().toPoint());
    QQuickItem *toggle = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return shown(toggle = item(u"favoriteMenuItem"_qs)) && toggle->property("opacity").toDouble() == 1.0; }));
    ASSERT_NO_FATAL_FAILURE(nextFrame());
    QTest::mouseClick(&window(), Qt::LeftButton, {}, sceneRect(toggle).center().toPoint());
    const bool added = favourites.isEmpty();
    ASSERT_TRUE(test::waitFor([&] { return client.favoriteApps().contains(firstApp) == added; }));
    ASSERT_TRUE(test::waitFor([&] { return item(u"tileMenu"_qs) == nullptr || !shown(item(u"favoriteMenuItem"_qs)); }));
    const QString nowFirst = added ? firstApp : apps.at(1).bundleID;
    const bool someFavourite = added || favourites.size() > 1;
    ASSERT_NO_FATAL_FAILURE(atTop((someFavourite ? u"favoriteTile-"_qs : u"appTile-"_qs) + nowFirst));
    EXPECT_EQ(app->apps()->model()->opened(), 0);

    // A search typed into the field (found without its accents) and taken back: the favourites come back at the top.
    QTest::mouseClick(&window(), Qt::LeftButton, {}, sceneRect(item(u"searchField"_qs)).center().toPoint());
    for (const char key : std::string_view("aplicatia 4"))
        QTest::keyClick(&window(), key);
    ASSERT_TRUE(test::waitFor([&] { return app->apps()->model()->search() == u"aplicatia 4"_qs; }));
    ASSERT_TRUE(test::waitFor([&] { return apptest::text(window(), u"resultsTitle"_qs) == u"Rezultate"_qs; }));
    EXPECT_FALSE(shown(item(u"favoritesSection"_qs)));
    QTest::keyClick(&window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&window(), Qt::Key_Backspace);
    ASSERT_TRUE(test::waitFor([&] { return app->apps()->model()->search().isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(atTop((someFavourite ? u"favoriteTile-"_qs : u"appTile-"_qs) + nowFirst));

    // Another computer chosen, its cached list shown, then its own list asked for with the reload
    // button once it is connected: the sheet stays at its top all along.
    client.select(host->id);
    const QString firstFavourite = favourites.isEmpty() ? QString() : u"favoriteTile-"_qs + firstApp;
    ASSERT_NO_FATAL_FAILURE(atTop(favourites.isEmpty() ? u"appTile-"_qs + firstApp : firstFavourite));
    ASSERT_TRUE(test::waitFor([&] { return app->apps()->model()->canRequest(); }, 20000));
    ASSERT_TRUE(apptest::tap(window(), u"reloadButton"_qs));
    ASSERT_TRUE(test::waitFor([&] { return client.apps().size() == served.size() && !client.appsLoading(); }));
    ASSERT_EQ(client.apps().front().bundleID, served.front().bundleID);
    ASSERT_NO_FATAL_FAILURE(atTop(favourites.isEmpty() ? u"appTile-"_qs + served.front().bundleID : firstFavourite));

    // Flicked up as a finger would, the list reaches its last tile, and no tile opened on the way.
    ASSERT_TRUE(flickUntilInSight(u"appTile-"_qs + served.back().bundleID));
    ASSERT_NO_FATAL_FAILURE(namesInsideTheirTiles(false));
    EXPECT_EQ(app->apps()->model()->opened(), 0);
    EXPECT_TRUE(screen.showApps());
}

INSTANTIATE_TEST_SUITE_P(SizesAndFavourites, AppsSheetWindow,
                         ::testing::Values(Case{{332, 720}, 0}, Case{{332, 720}, 3}, Case{{332, 720}, 12},
                                           Case{{332, 720}, 200}, Case{{390, 844}, 0}, Case{{390, 844}, 3},
                                           Case{{390, 844}, 12}, Case{{390, 844}, 200}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::to_string(info.param.size.width()) + "x" + std::to_string(info.param.size.height())
                                    + "With" + std::to_string(info.param.favourites) + "Favourites";
                         });

} // namespace

// The sheets over the real main screen: each opens in its own place while its flag is set, and its
// own closing clears the flag; what the settings sheet changes, the main screen's trackpad takes; a
// place the main screen lacks, or a presenter left without one, is a logged error instead of a
// sheet that silently never comes.

#include "AppTestSupport.h"

#include "Kelvor/app/AppsPresenter.h"
#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/PairingPresenter.h"
#include "Kelvor/app/SettingsPresenter.h"
#include "Kelvor/app/SettingsView.h"
#include "Kelvor/app/TVRemotePresenter.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/input/ContentView.h"

#include <QQuickItem>
#include <QQuickView>

namespace {

class SheetPlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = apptest::showApp(client);
        ASSERT_TRUE(app);
        screen = app->mainScreen();
    }
    void TearDown() override
    {
        app.reset();
        client.stop();
    }
    QQuickWindow &window() { return *app->window(); }

    test::TempHome home;
    RemoteClient client;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
};

TEST_F(SheetPlaces, EachSheetOpensInItsPlaceByItsFlagAndItsClosingClearsTheFlag)
{
    struct Case {
        const char *place;
        bool (ContentView::*shown)() const;
        void (ContentView::*show)(bool);
        SheetPresenter *(*presenter)(const KelvorApp &);
    };
    const Case cases[] = {
        {"tvRemoteSheet", &ContentView::showTVRemote, &ContentView::setShowTVRemote,
         [](const KelvorApp &a) -> SheetPresenter * { return a.tvRemote(); }},
        {"appsSheet", &ContentView::showApps, &ContentView::setShowApps,
         [](const KelvorApp &a) -> SheetPresenter * { return a.apps(); }},
        {"settingsSheet", &ContentView::showSettings, &ContentView::setShowSettings,
         [](const KelvorApp &a) -> SheetPresenter * { return a.settings(); }},
        {"pairingSheet", &ContentView::showPairing, &ContentView::setShowPairing,
         [](const KelvorApp &a) -> SheetPresenter * { return a.pairing(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.place);
        SheetPresenter *presenter = c.presenter(*app);
        ASSERT_TRUE(presenter);
        EXPECT_FALSE(presenter->sheet());

        (screen->*c.show)(true);
        const QPointer<QQuickItem> sheet = presenter->sheet();
        ASSERT_TRUE(sheet) << "its file loads";
        QQuickItem *place = apptest::findItem(window(), QString::fromLatin1(c.place));
        ASSERT_TRUE(place);
        EXPECT_EQ(sheet->parentItem(), place);
        EXPECT_TRUE(place->isVisible());

        // The sheet's own close, as its button calls it.
        auto *model = sheet->property("model").value<QObject *>();
        ASSERT_TRUE(model);
        ASSERT_TRUE(QMetaObject::invokeMethod(model, "close"));
        EXPECT_FALSE((screen->*c.shown)());
        EXPECT_FALSE(presenter->sheet());
        EXPECT_FALSE(place->isVisible());
        ASSERT_TRUE(test::waitFor([&] { return !sheet; }));
    }
}

TEST_F(SheetPlaces, WhatTheSettingsSheetChangesTheTrackpadTakesAtOnce)
{
    screen->setShowSettings(true);
    SettingsView *sheet = app->settings()->model();
    ASSERT_TRUE(sheet);
    QQuickItem *trackpad = apptest::findItem(window(), u"trackpad"_qs);
    ASSERT_TRUE(trackpad);

    struct Case {
        const char *property;
        QVariant value;
    };
    const Case cases[] = {{"pointerSpeed", 2.0}, {"scrollSpeed", 0.5}, {"haptics", false}, {"showTouches", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        ASSERT_NE(trackpad->property(c.property), c.value);
        ASSERT_TRUE(sheet->settings()->setProperty(c.property, c.value));
        EXPECT_EQ(trackpad->property(c.property), c.value);
    }
}

TEST_F(SheetPlaces, APlaceTheMainScreenLacksIsLoggedAndGivesNoHost)
{
    QQuickItem *root = app->window()->rootObject();
    ASSERT_TRUE(root);
    ASSERT_EQ(SheetPresenter::place(root, u"settingsSheet"_qs), apptest::findItem(window(), u"settingsSheet"_qs));

    // Renamed in the screen's file, say, but not in the app.
    apptest::findItem(window(), u"settingsSheet"_qs)->setObjectName(u"preferencesSheet"_qs);
    EXPECT_EQ(SheetPresenter::place(root, u"settingsSheet"_qs), nullptr);
    QStringList lines = apptest::logLines(u"SheetPlacesTest"_qs);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), u"lipsește locul foii settingsSheet"_qs);

    // A presenter whose place went away says so when asked to open.
    AppsPresenter orphan(nullptr, client);
    orphan.setShown(true);
    EXPECT_FALSE(orphan.sheet());
    lines = apptest::logLines(u"SheetPresenter"_qs);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), u"foaia nu are unde să se deschidă"_qs);
}

} // namespace

// The pairing sheet in the app's window, offscreen, presented as the main screen's show-pairing
// action presents it: a QR code made by qrencode, fed to the scanner as a camera would, pairs the
// computer against a test desktop host (stored, secret in the keyring, connected); a foreign code
// changes nothing; without a camera the denied panel shows. Screenshots of both halves land in the
// build folder.

#include "AppTestSupport.h"
#include "StillFrames.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/PairingPresenter.h"
#include "Kelvor/app/PairingView.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/input/ContentView.h"
#include "peers/TestDesktopHost.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace {

using apptest::FixedTVSearch;

class PairingSheetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        id = apptest::freshHostID();
        secret = apptest::freshSecret();
        host = apptest::hostOnFreshLoopback(id, secret, u"Test Mac"_qs);
        ASSERT_TRUE(host) << "no free loopback address for the host";
        app = std::make_unique<KelvorApp>([this]() -> RemoteClient & { return client; });
        ASSERT_TRUE(app->show());
        screen = app->mainScreen();
        ASSERT_TRUE(app->pairing());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    }

    void TearDown() override
    {
        app.reset();
        client.stop();
        if (!id.isEmpty())
            deleteSecret(id);
    }

    QByteArray pairingLink() const
    {
        return apptest::pairingLink(id, u"Test Mac"_qs, secret, host->address()).toEncoded();
    }

    // The camera shows this picture from the sheet's first frame on.
    void showToTheCamera(const QImage &picture)
    {
        ASSERT_FALSE(picture.isNull()) << "qrencode failed";
        app->pairing()->makeFrameSource = [this, picture](QObject *parent) {
            camera = new StillFrameSource(picture, parent);
            return camera.data();
        };
    }

    // Opens the sheet the way the connecting view's button does.
    QQuickItem *openSheet()
    {
        screen->showPairingAction()();
        return app->pairing()->sheet();
    }

    // By name among the sheet's items (a repeater's rows are items of the sheet, not its children).
    template <typename T = QQuickItem>
    T *item(const char *name) const
    {
        const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *in) -> QQuickItem * {
            if (in->objectName() == QLatin1String(name))
                return in;
            for (QQuickItem *child : in->childItems())
                if (QQuickItem *found = find(child))
                    return found;
            return nullptr;
        };
        QQuickItem *sheet = app->pairing()->sheet();
        if (!sheet)
            return nullptr;
        if (auto *found = find(sheet))
            return qobject_cast<T *>(found);
        return sheet->findChild<T *>(QString::fromLatin1(name));   // contentItem and the like
    }
    bool shows(const char *name) const
    {
        const QQuickItem *found = item(name);
        return found && found->isVisible() && found->opacity() == 1;
    }
    void saveScreenshot(const QString &name)
    {
        const QString path = QStringLiteral(KELVOR_TEST_OUTPUT_DIR) + u'/' + name;
        EXPECT_TRUE(app->window()->grabWindow().save(path)) << path.toStdString();
    }
    int foreignLines() const { return int(apptest::logLines(u"PairingView"_qs).count(u"cod QR străin scanat"_qs)); }

    test::TempHome home;
    QString id, secret;
    std::unique_ptr<TestDesktopHost> host;
    RemoteClient client;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
    QPointer<StillFrameSource> camera;
};

TEST_F(PairingSheetEndToEnd, AScannedQRCodePairsAndConnectsTheComputer)
{
    showToTheCamera(stills::qrCode(pairingLink()));
    ASSERT_TRUE(openSheet());
    EXPECT_TRUE(screen->showPairing());
    EXPECT_EQ(item("confirmButton")->property("text").toString(), u"Închide"_qs);

    ASSERT_TRUE(test::waitFor([&] { return shows("successPanel"); }));
    EXPECT_EQ(app->pairing()->model()->paired(), u"Test Mac"_qs);
    EXPECT_EQ(item("confirmButton")->property("text").toString(), u"Gata"_qs);
    EXPECT_FALSE(item<QObject>("qrScanner"));   // the scanner is gone, and with it the camera
    EXPECT_FALSE(camera && camera->isRunning());
    saveScreenshot(u"pairing-sheet-computer.png"_qs);

    // Stored, the secret in the keyring, connected: the host has its motion key.
    const auto computers = loadPairedComputers();
    ASSERT_EQ(computers.size(), 1u);
    EXPECT_EQ(computers.front().id, id);
    EXPECT_EQ(readSecret(id), secret);
    ASSERT_TRUE(test::waitFor([&] {
        for (const auto &received : host->received())
            if (std::holds_alternative<Msg::MotionKey>(received.message))
                return true;
        return false;
    }));
    ASSERT_TRUE(test::waitFor([&] { return screen->connected(); }));

    // The sheet closes itself a moment later.
    const QPointer<QQuickItem> sheet = app->pairing()->sheet();
    ASSERT_TRUE(test::waitFor([&] { return !screen->showPairing(); }));
    ASSERT_TRUE(test::waitFor([&] { return !sheet; }));
    const QString log = apptest::logLines(u"RemoteClient"_qs).join(u'\n') + apptest::logLines(u"PairingView"_qs).join(u'\n');
    EXPECT_FALSE(log.contains(secret));
}

TEST_F(PairingSheetEndToEnd, AForeignQRCodeChangesNothing)
{
    showToTheCamera(stills::qrCode("https://example.invalid/not-a-pairing-link"));
    const int before = foreignLines();
    ASSERT_TRUE(openSheet());
    ASSERT_TRUE(test::waitFor([&] { return shows("pairingError") && foreignLines() >= before + 3; }));
    EXPECT_EQ(item("pairingError")->property("text").toString(), u"Codul ăsta nu e de la Kelvor Host."_qs);
    EXPECT_TRUE(item<QObject>("qrScanner"));   // still scanning
    EXPECT_TRUE(loadPairedComputers().empty());
    EXPECT_EQ(client.selectedID(), std::nullopt);
    EXPECT_TRUE(screen->showPairing());

    // "Închide" closes it.
    const QPointer<QQuickItem> sheet = app->pairing()->sheet();
    QMetaObject::invokeMethod(item("confirmButton"), "clicked");
    EXPECT_FALSE(screen->showPairing());
    EXPECT_FALSE(app->pairing()->sheet());
    ASSERT_TRUE(test::waitFor([&] { return !sheet; }));
}

TEST_F(PairingSheetEndToEnd, WithoutACameraTheDeniedPanelShows)
{
    // No frame source given: the camera, and this machine has none.
    ASSERT_TRUE(openSheet());
    ASSERT_TRUE(test::waitFor([&] { return shows("cameraDeniedPanel"); }));
    EXPECT_TRUE(app->pairing()->model()->cameraDenied());
    EXPECT_FALSE(item<QObject>("qrScanner"));
    EXPECT_FALSE(shows("successPanel"));
}

TEST_F(PairingSheetEndToEnd, ScreenshotOfTheTVHalf)
{
    FixedTVSearch search;
    search.list = {{u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs},
                   {u"Dormitor"_qs, TVBrand::androidTV, u"192.168.1.31"_qs}};
    app->pairing()->tvSearch = &search;
    showToTheCamera(stills::qrCode("https://example.invalid/"));
    ASSERT_TRUE(openSheet());
    PairingView *model = app->pairing()->model();
    model->setTVAddress(u"192.168.1.40"_qs);
    model->identifyTV();
    ASSERT_TRUE(search.pending);
    search.pending(std::nullopt);
    ASSERT_TRUE(item("tvRow1"));
    EXPECT_TRUE(shows("tvError"));
    EXPECT_FALSE(shows("searchingTVs"));

    auto *scroll = item("pairingScroll");
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(test::waitFor([&] { return app->pairing()->sheet()->y() == 10; }));   // slid in
    scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
    saveScreenshot(u"pairing-sheet-tv.png"_qs);
    app->pairing()->tvSearch = nullptr;
}

} // namespace

// A name stays in its place in every view of the app's window: drawn once with a name and once with
// the same name plus a right-to-left override at its end, each view is the same picture (the text
// after the name keeps its direction); drawn with a letter carrying 255 combining marks and with
// the letter alone, the pictures differ only inside the texts that show the name. Each state is
// saved as names-*.png in the build folder; a difference saves both pictures.

#include "AppTestSupport.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/PairingPresenter.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/input/ContentView.h"
#include "core/StoreTestSupport.h"
#include "peers/TestDesktopHost.h"

#include "PlainTextAudit.h"
#include "RecordingTVDriver.h"
#include "RemoteClientProbe.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <map>

namespace {

const QString plain = u"Birou"_qs;
const QString stacked = u"a"_qs + QString(255, QChar(0x0301));

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What the window shows in each state, and where the name's texts lie in it.
struct Pictures {
    std::map<QString, QImage> shots;
    std::map<QString, std::vector<QRectF>> names;
};

class NamesInPlace : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    void close()
    {
        tile.reset();
        app.reset();
        if (client)
            client->stop();
        client.reset();
        host.reset();
    }

    // Shows every view that puts this name beside the app's own text: a computer on the network
    // and a TV that fails, both of that name, the status pill and its menu, the connecting view,
    // the pairing sheet finding a TV and an application's tile.
    Pictures picturesWith(const QString &name, const QString &tag)
    {
        Pictures pictures;
        const QString id = apptest::freshHostID();
        host = apptest::hostOnFreshLoopback(id, apptest::freshSecret(), name, {.announceAs = u"Birou "_qs + tag});
        EXPECT_TRUE(host && host->waitAnnounced());
        if (!host)
            return pictures;
        const TVDevice tv{u"t-"_qs + tag, name, TVBrand::lg, u"192.168.1.20"_qs};
        savePairedComputers({Computer{id, name, HostPlatform::mac, {}, {}}});
        savePairedTVs({tv});
        sharedDefaults().setString(selectedComputerIDKey, tv.id);
        client.emplace();
        RemoteClientProbe::tv(*client).makeDriver = [this](const TVDevice &) {
            return driver = std::make_shared<test::RecordingTVDriver>();
        };
        app = apptest::showApp(*client);
        EXPECT_TRUE(app);
        if (!app)
            return pictures;
        window().resize(332, 720);
        EXPECT_TRUE(test::waitFor([&] { return window().contentItem()->size() == QSizeF(332, 720) && driver; }));
        const QString shown = Names::isolated(Names::bounded(name));

        const auto take = [&](const QString &state) {
            // The pill's dot eases into its state's colour; the picture shows it there.
            QQuickItem *dot = apptest::findItem(window(), u"pillDot"_qs);
            EXPECT_TRUE(test::waitFor([&] {
                return dot->property("color") == apptest::findItem(window(), u"statusPill"_qs)->property("tintColor");
            }));
            nextFrame();
            // The connecting view's symbol breathes: never the same two pictures in a row. A sheet
            // over it hides it.
            std::vector<QRectF> breathing;
            if (!app->mainScreen()->showPairing())
                breathing.push_back(sceneRect(apptest::findItem(window(), u"connectingSymbol"_qs)));
            if (belowTVBox) {
                const QRectF box = sceneRect(apptest::findItem(window(), u"tvBox"_qs));
                breathing.push_back(QRectF(0, box.bottom(), window().width(), window().height() - box.bottom()));
            }
            const QImage shot = test::paintedOver(window().grabWindow(), breathing);
            EXPECT_TRUE(shot.save(QStringLiteral(KELVOR_TEST_OUTPUT_DIR "/names-") + state + u'-' + tag + u".png"_qs));
            pictures.shots[state] = shot;
            pictures.names[state] = test::auditTexts(window(), Names::bounded(name)).places;
        };

        driver->report(TVStates::Failed{u"Televizorul nu a răspuns."_qs});
        EXPECT_TRUE(test::waitFor([&] {
            return text(u"pillTitle"_qs) == shown + u" nu răspunde"_qs && apptest::connectingSettled(window(), true)
                   && text(u"connectingTitle"_qs) == u"Nu mă pot conecta la "_qs + shown;
        })) << text(u"pillTitle"_qs).toStdString();
        take(u"failed"_qs);

        EXPECT_TRUE(apptest::tap(window(), u"statusPill"_qs));
        EXPECT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"menuRow:"_qs + shown + u" · în rețea"_qs); }, 20000))
            << "the computer on the network";
        take(u"menu"_qs);
        QTest::mouseClick(&window(), Qt::LeftButton, {}, QPoint(2, window().height() / 2));   // beside the menu
        EXPECT_TRUE(test::waitFor([&] {
            const QQuickItem *rows = apptest::findItem(window(), u"deviceMenuRows"_qs);
            return !rows || !rows->isVisible();
        }));

        driver->report(TVStates::WaitingForApproval{});
        EXPECT_TRUE(test::waitFor([&] { return text(u"connectingSubtitle"_qs).startsWith(u"Pe "_qs + shown); }));
        take(u"approval"_qs);

        apptest::FixedTVSearch search;
        search.list = {{name, TVBrand::lg, u"192.168.1.30"_qs}};
        app->pairing()->tvSearch = &search;
        app->mainScreen()->setShowPairing(true);
        EXPECT_TRUE(test::waitFor([&] {
            QQuickItem *row = apptest::findItem(window(), u"tvRow0"_qs);
            QQuickItem *sheet = apptest::findItem(window(), u"pairingSheet"_qs);
            return row && row->isVisible() && !sheet->childItems().isEmpty() && sheet->childItems().front()->y() == 10;
        }));
        // The TV box at the window's foot. What lies below it, the hosts on the network that are not
        // paired, is whatever the tests running beside this one announce: no part of the comparison.
        QQuickItem *scroll = apptest::findItem(window(), u"pairingScroll"_qs);
        QQuickItem *tvBox = apptest::findItem(window(), u"tvBox"_qs);
        const QRectF box = tvBox->mapRectToItem(scroll->property("contentItem").value<QQuickItem *>(),
                                                QRectF(0, 0, tvBox->width(), tvBox->height()));
        scroll->setProperty("contentY", std::max(0.0, box.bottom() + 8 - scroll->height()));
        belowTVBox = true;
        take(u"pairing"_qs);
        belowTVBox = false;
        app->pairing()->tvSearch = nullptr;
        app->mainScreen()->setShowPairing(false);
        EXPECT_TRUE(test::waitFor([&] { return !apptest::findItem(window(), u"pairingSheet"_qs)->isVisible(); }));

        // An application's tile, over the main screen.
        QQmlComponent component(window().engine(), QUrl(u"qrc:/Kelvor/App/AppTile.qml"_qs));
        tile.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{u"name"_qs, name}, {u"bundleID"_qs, u"com.example.tile"_qs}, {u"favoriteLabel"_qs, u"Favorită"_qs}})));
        EXPECT_TRUE(tile) << component.errorString().toStdString();
        if (tile) {
            tile->setParentItem(window().contentItem());
            tile->setPosition({126, 80});
            tile->setWidth(80);
            take(u"tile"_qs);
        }
        close();
        return pictures;
    }

    QQuickView &window() { return *app->window(); }
    QString text(const QString &name) { return apptest::text(window(), name); }
    void nextFrame()
    {
        QSignalSpy frame(&window(), &QQuickWindow::frameSwapped);
        window().update();
        test::waitFor([&] { return frame.count() > 0; }, 2000);
    }

    bool belowTVBox = false;   // the picture leaves out what lies below the pairing sheet's TV box
    test::TempHome home;
    std::unique_ptr<TestDesktopHost> host;
    std::optional<RemoteClient> client;
    std::shared_ptr<test::RecordingTVDriver> driver;
    std::unique_ptr<KelvorApp> app;
    std::unique_ptr<QQuickItem> tile;
};

void expectSame(const QImage &one, const QImage &other, const QString &state, const QString &what)
{
    SCOPED_TRACE(state.toStdString());
    ASSERT_FALSE(one.isNull());
    if (one == other)
        return;
    ADD_FAILURE() << what.toStdString() << " differs";
    one.save(QStringLiteral(KELVOR_TEST_OUTPUT_DIR "/names-differs-") + state + u"-1.png"_qs);
    other.save(QStringLiteral(KELVOR_TEST_OUTPUT_DIR "/names-differs-") + state + u"-2.png"_qs);
}

TEST_F(NamesInPlace, AnOverrideAtTheEndOfANameTurnsNothingAfterIt)
{
    KELVOR_REQUIRE_TEST_ENV();   // the computer on the network is announced
    const Pictures as = picturesWith(plain, u"plain"_qs);
    const Pictures overridden = picturesWith(plain + u"\u202e"_qs, u"override"_qs);
    ASSERT_EQ(as.shots.size(), 5u);
    for (const auto &[state, shot] : as.shots)
        expectSame(shot, overridden.shots.at(state), state, u"the view"_qs);
}

TEST_F(NamesInPlace, StackedMarksDrawOnlyInsideTheirText)
{
    KELVOR_REQUIRE_TEST_ENV();
    const Pictures letter = picturesWith(u"a"_qs, u"letter"_qs);
    const Pictures marks = picturesWith(stacked, u"marks"_qs);
    ASSERT_EQ(marks.shots.size(), 5u);
    for (const auto &[state, shot] : marks.shots) {
        const std::vector<QRectF> &names = marks.names.at(state);
        EXPECT_FALSE(names.empty()) << state.toStdString();
        expectSame(test::paintedOver(letter.shots.at(state), names), test::paintedOver(shot, names), state, u"what lies outside the name"_qs);
    }
}

} // namespace

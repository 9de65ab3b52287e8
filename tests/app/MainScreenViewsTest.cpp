// The status pill, the connecting view, the device menu and the dock on the app's window, offscreen,
// driven by taps. A TV stands in through a recording driver (the real drivers and their sets are
// tested with the TV work); each distinct state is saved as a screenshot in the build folder.

#include "AppTestSupport.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/input/ContentView.h"
#include "Kelvor/input/StatusViews.h"

#include "Kelvor/tv/AndroidTVDriver.h"
#include "peers/TestAndroidTV.h"
#include "platform/MainQueue.h"
#include "platform/MemoryKeychain.h"

#include "RecordingTVDriver.h"
#include "RemoteClientProbe.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QUuid>

namespace {

const Computer mac{u"m1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
const TVDevice lg{u"t1"_qs, u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs};

class MainScreenViews : public ::testing::Test {
protected:
    // Shows the app's window over a client of the test's own, with these devices paired.
    void show(const std::vector<Computer> &computers, const std::vector<TVDevice> &tvs)
    {
        savePairedComputers(computers);
        savePairedTVs(tvs);
        app = apptest::showApp(client);
        ASSERT_TRUE(app);
        screen = app->mainScreen();
        // What the dock and the main screen send, on its way to the connection object.
        screen->send = [this](const RemoteMessage &m) {
            sent << apptest::json(m);
            client.send(m);
        };
    }

    void TearDown() override
    {
        app.reset();
        client.stop();
    }

    QQuickWindow &window() { return *app->window(); }
    void type(const char *characters)
    {
        for (const char *c = characters; *c; ++c)
            QTest::keyClick(&window(), *c);
    }
    QString text(const QString &name) { return apptest::text(window(), name); }
    bool connectingSettled(bool shown) { return apptest::connectingSettled(window(), shown); }
    // The pill's dot has taken the colour of the state's tint.
    bool dotSettled()
    {
        static const QHash<QString, QColor> colours{{u"secondary"_qs, QColor(u"#8e8e93"_qs)},
                                                   {u"yellow"_qs, QColor(u"#ffd60a"_qs)},
                                                   {u"green"_qs, QColor(u"#30d158"_qs)},
                                                   {u"orange"_qs, QColor(u"#ff9f0a"_qs)}};
        QQuickItem *dot = apptest::findItem(window(), u"pillDot"_qs);
        return dot && dot->property("color").value<QColor>() == colours.value(screen->statusPill()->tint());
    }
    // Waits until the pill and the connecting view say these, then keeps the picture.
    void expectStatus(const QString &pill, const QString &title, const QString &shot)
    {
        EXPECT_TRUE(test::waitFor([&] {
            return text(u"pillTitle"_qs) == pill && text(u"connectingTitle"_qs) == title && connectingSettled(true)
                   && dotSettled();
        })) << text(u"pillTitle"_qs).toStdString() << " / " << text(u"connectingTitle"_qs).toStdString();
        EXPECT_TRUE(apptest::saveScreenshot(window(), shot));
    }

    test::TempHome home;
    MainQueue::Manual queue;   // the client's tick and keep-alive are the test's to run
    RemoteClient client;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
    QStringList sent;
};

TEST_F(MainScreenViews, NothingPairedAsksForTheQRCode)
{
    ASSERT_NO_FATAL_FAILURE(show({}, {}));
    expectStatus(u"Se caută"_qs, u"Asociază un calculator sau un TV"_qs, u"status-nothing-paired"_qs);
    EXPECT_EQ(text(u"deviceButton"_qs), u"Scanează codul QR"_qs);
    EXPECT_EQ(apptest::findItem(window(), u"dock"_qs)->opacity(), 0.45);
    ASSERT_TRUE(apptest::tap(window(), u"deviceButton"_qs));
    EXPECT_TRUE(screen->showPairing());
}

TEST_F(MainScreenViews, FromSearchingThroughATVsPairingToConnected)
{
    ASSERT_NO_FATAL_FAILURE(show({mac}, {lg}));
    expectStatus(u"Se caută "_qs + test::isolated(u"Birou"), u"Caut "_qs + test::isolated(u"Birou") + u"…"_qs, u"status-searching"_qs);
    EXPECT_EQ(text(u"connectingSubtitle"_qs),
              u"Pornește Kelvor Host pe Mac. Telefonul se conectează singur pe cea mai rapidă cale: rețea locală, "
              u"Tailscale sau Bluetooth."_qs);

    // The compact menu switches to the TV.
    EXPECT_EQ(text(u"deviceButton"_qs), u"Alt dispozitiv"_qs);
    ASSERT_TRUE(apptest::tap(window(), u"deviceButton"_qs));
    ASSERT_TRUE(test::waitFor([&] { return apptest::tap(window(), u"menuRow:Sufragerie"_qs); }));
    EXPECT_EQ(client.selectedID(), lg.id);

    auto driver = std::make_shared<test::RecordingTVDriver>();
    RemoteClientProbe::tv(client).useDriver(driver);
    driver->report(TVStates::Connecting{});
    expectStatus(u"Se conectează la "_qs + test::isolated(u"Sufragerie"), u"Se conectează la "_qs + test::isolated(u"Sufragerie") + u"…"_qs, u"status-tv-connecting"_qs);
    EXPECT_EQ(text(u"connectingSubtitle"_qs),
              u"LG webOS · 192.168.1.20. Televizorul trebuie să fie pornit și în aceeași rețea Wi\u2011Fi."_qs);
    driver->report(TVStates::WaitingForApproval{});
    expectStatus(u"Acceptă pe televizor"_qs, u"Acceptă pe televizor"_qs, u"status-tv-approval"_qs);

    // The code: the button waits for six characters, and the field empties once they went.
    QStringList codes;
    screen->connectingView()->submitToDriver = [&](const QString &code) { codes << code; };
    driver->report(TVStates::NeedsCode{});
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"codeField"_qs)->isVisible(); }));
    ASSERT_TRUE(apptest::tap(window(), u"codeField"_qs));
    type("ab12c");
    EXPECT_EQ(screen->connectingView()->code(), u"ab12c"_qs);
    EXPECT_FALSE(apptest::findItem(window(), u"submitCode"_qs)->isEnabled());
    expectStatus(u"Introdu codul de pe TV"_qs, u"Codul de pe televizor"_qs, u"status-tv-code"_qs);
    QTest::keyClick(&window(), Qt::Key_Return);   // five characters: nothing goes
    EXPECT_TRUE(codes.isEmpty());
    type("d");
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"submitCode"_qs)->isEnabled(); }));
    ASSERT_TRUE(apptest::tap(window(), u"submitCode"_qs));
    EXPECT_EQ(codes, QStringList{u"ab12cd"_qs});
    EXPECT_EQ(text(u"codeField"_qs), QString());

    driver->report(TVStates::Failed{u"Televizorul nu a răspuns."_qs});
    expectStatus(test::isolated(u"Sufragerie") + u" nu răspunde"_qs, u"Nu mă pot conecta la "_qs + test::isolated(u"Sufragerie"), u"status-tv-failed"_qs);
    EXPECT_EQ(text(u"connectingSubtitle"_qs), u"Televizorul nu a răspuns."_qs);
    // The retry releases the driver and connects a new one.
    std::shared_ptr<test::RecordingTVDriver> retried;
    RemoteClientProbe::tv(client).makeDriver = [&](const TVDevice &) {
        return retried = std::make_shared<test::RecordingTVDriver>();
    };
    EXPECT_TRUE(apptest::tap(window(), u"retryTV"_qs));
    ASSERT_TRUE(retried);
    EXPECT_EQ(driver->disconnects, 1);
    EXPECT_EQ(retried->connects, 1);

    retried->report(TVStates::Connected{});
    ASSERT_TRUE(test::waitFor(
        [&] { return text(u"pillTitle"_qs) == u"Sufragerie"_qs && connectingSettled(false) && dotSettled(); }));
    EXPECT_EQ(apptest::findItem(window(), u"dock"_qs)->opacity(), 1.0);
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"status-connected-tv"_qs));
}

TEST_F(MainScreenViews, TheTVRemotesOKGoesToTheDriverAndTheMediaKeysThroughSend)
{
    ASSERT_NO_FATAL_FAILURE(show({}, {lg}));
    auto driver = std::make_shared<test::RecordingTVDriver>();
    RemoteClientProbe::tv(client).useDriver(driver);
    driver->report(TVStates::Connected{});
    ASSERT_TRUE(test::waitFor([&] { return connectingSettled(false); }));

    // The TV's slot 2 opens the remote screen; a shortcuts panel left open shows the compact remote.
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:tvRemote"_qs));
    EXPECT_TRUE(screen->showTVRemote());
    screen->setShowTVRemote(false);
    screen->setPanel(DockPanel::shortcuts);
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"tvKey:ok"_qs); }));
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"dock-tv-remote"_qs));
    ASSERT_TRUE(apptest::tap(window(), u"tvKey:ok"_qs));
    ASSERT_EQ(driver->commands.size(), 1u);
    EXPECT_EQ(driver->commands.front(), TVCommand(TVCommands::Key{TVKey::ok}));
    EXPECT_TRUE(sent.isEmpty());

    ASSERT_TRUE(apptest::tap(window(), u"dockButton:media"_qs));
    ASSERT_TRUE(test::waitFor([&] { return apptest::tap(window(), u"mediaKey:Volum mai mare"_qs); }));
    EXPECT_EQ(sent, QStringList{uR"({"key":{"_0":"volumeUp","_1":0}})"_qs});
    EXPECT_FALSE(apptest::findItem(window(), u"mediaKey:Luminozitate mai mare"_qs));   // no brightness on a TV
}

// The code entry and the compact remote with the real Android TV driver, against the test set.
TEST_F(MainScreenViews, AnAndroidTVPairsWithTheTypedCodeAndTakesTheRemotesOK)
{
    KELVOR_REQUIRE_TEST_ENV();
    auto set = TestAndroidTV::onFreshLoopback({});
    ASSERT_TRUE(set) << "no free loopback address for the TV";
    // Parallel tests share the keyring: a TV id of our own for its credentials.
    const TVDevice tv{u"atv-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces), u"Dormitor"_qs,
                      TVBrand::androidTV, set->host()};
    ASSERT_NO_FATAL_FAILURE(show({}, {tv}));
    MemoryKeychain identity;   // the phone's own identity, made afresh for this test
    auto driver = AndroidTVDriver::create(tv, identity);
    RemoteClientProbe::tv(client).useDriver(driver);
    driver->connect();

    ASSERT_TRUE(test::waitFor([&] { return set->shownCode() && text(u"connectingTitle"_qs) == u"Codul de pe televizor"_qs; }));
    ASSERT_TRUE(apptest::tap(window(), u"codeField"_qs));
    type(set->shownCode()->toLower().toLatin1().constData());   // the driver upper-cases it
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"submitCode"_qs)->isEnabled(); }));
    ASSERT_TRUE(apptest::tap(window(), u"submitCode"_qs));
    ASSERT_TRUE(test::waitFor([&] { return text(u"pillTitle"_qs) == u"Dormitor"_qs; }))
        << text(u"pillTitle"_qs).toStdString();
    EXPECT_EQ(set->secretsAccepted(), 1);

    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"dock"_qs)->opacity() == 1.0; }));
    screen->setPanel(DockPanel::shortcuts);
    ASSERT_TRUE(test::waitFor([&] { return apptest::tap(window(), u"tvKey:ok"_qs); }));
    ASSERT_TRUE(test::waitFor([&] { return !set->keyInjects().empty(); }));
    EXPECT_EQ(set->keyInjects().front().code, 23u);   // the D-pad's centre
    driver->disconnect();
    forgetTV(tv.id);   // and its credentials
}

TEST_F(MainScreenViews, ANameWithMarkupIsShownAsWritten)
{
    // A name comes from a pairing link or a host's hello: anyone can write one.
    const Computer odd{u"m2"_qs, u"<img src=\"http://127.0.0.1:1/x.png\"><b>Birou</b>"_qs, HostPlatform::mac, {}, {}};
    ASSERT_NO_FATAL_FAILURE(show({odd, mac}, {}));
    ASSERT_TRUE(test::waitFor([&] { return text(u"pillTitle"_qs) == u"Se caută "_qs + test::isolated(odd.name); }));
    for (const QString &name : {u"pillTitle"_qs, u"connectingTitle"_qs}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(apptest::findItem(window(), name)->property("textFormat").toInt(), int(Qt::PlainText));
    }
    ASSERT_TRUE(apptest::tap(window(), u"statusPill"_qs));
    QQuickItem *row = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (row = apptest::findItem(window(), u"menuRow:"_qs + odd.name)); }));
    int plain = 0;
    for (QQuickItem *child : row->childItems())
        if (child->property("text").toString() == odd.name)
            plain += child->property("textFormat").toInt() == int(Qt::PlainText);
    EXPECT_EQ(plain, 1);
}

} // namespace

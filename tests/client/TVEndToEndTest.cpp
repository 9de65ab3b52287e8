// The connection object driving fake TV sets on loopback through the real drivers, inside the test
// environment.
#include "ClientTestSupport.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/PairedComputers.h"
#include "peers/FreshLoopback.h"
#include "platform/Defaults.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/tv/TVCursor.h"
#include "peers/TestAndroidTV.h"
#include "peers/TestLGSet.h"
#include "peers/TestTVCursorApp.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

using namespace clienttest;

// An Android TV and its pointer app on a loopback address of their own, paired and selected; the
// TV is forgotten again at the end.
struct PairedAndroidTV {
    PairedAndroidTV(const QString &id, const QString &name)
        : set(TestAndroidTV::onFreshLoopback({}))
    {
        if (!set)
            return;
        const QByteArray secret = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        app = std::make_unique<TestTVCursorApp>(TestTVCursorApp::Options{.secret = secret, .listen = QHostAddress(set->host())});
        if (!app->listen())
            return;
        tv = TVDevice{id, name, TVBrand::androidTV, set->host()};
        rememberTV(tv);
        saveTVCredentials(TVCredentials{u"paired"_qs, std::nullopt}, tv.id);
        storeSecret(u"ABEiM0RVZneImaq7zN3u_w"_qs, TVCursor::secretAccount(tv.id));
        sharedDefaults().setString(selectedComputerIDKey, tv.id);
        listening = true;
    }
    ~PairedAndroidTV()
    {
        if (!listening)
            return;
        deleteSecret(TVCursor::secretAccount(tv.id));
        forgetTV(tv.id);
    }

    std::unique_ptr<TestAndroidTV> set;
    std::unique_ptr<TestTVCursorApp> app;
    TVDevice tv;
    bool listening = false;
};

TEST(TVEndToEnd, ASelectedLGSetConnectsAndTakesTrackpadMoves)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    auto set = peers::listeningOnFreshLoopback<TestLGSet>(TestLGSet::Options{.promptDelayMs = 0});
    ASSERT_TRUE(set);
    const TVDevice tv{u"TV-E2E-LG"_qs, u"Sufragerie"_qs, TVBrand::lg, set->host()};
    rememberTV(tv);
    sharedDefaults().setString(selectedComputerIDKey, tv.id);

    RemoteClient client;
    RemoteClientProbe::tv(client).browses = false;
    client.start();
    ASSERT_TRUE(test::waitFor([&] { return client.state() == RemoteClient::State(RemoteClient::Connected{tv.name}); }));

    client.send(Msg::Move{-2, 1, 0});
    ASSERT_TRUE(test::waitFor([&] { return !set->pointerFrames().isEmpty(); }));
    EXPECT_EQ(set->pointerFrames(), QStringList{u"type:move\ndx:-2\ndy:1\ndown:0\n\n"_qs});
    EXPECT_TRUE(RemoteClientProbe::links(client).empty());
    client.stop();
    EXPECT_EQ(RemoteClientProbe::tv(client).driver(), nullptr);
}

// With the pointer app on the TV, moves go to the pointer link; once the user chose arrow keys for
// the app in front, moves and arrow keys go to the remote connection as key presses.
TEST(TVEndToEnd, AnAndroidTVMovesThePointerUnlessItsAppTakesArrows)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    PairedAndroidTV paired(u"TV-E2E-ATV"_qs, u"Bucătărie"_qs);
    ASSERT_TRUE(paired.listening);
    TestAndroidTV *const set = paired.set.get();
    TestTVCursorApp &app = *paired.app;
    const TVDevice &tv = paired.tv;

    RemoteClient client;
    RemoteClientProbe::tv(client).browses = false;
    client.start();
    ASSERT_TRUE(test::waitFor([&] { return client.state() == RemoteClient::State(RemoteClient::Connected{tv.name}); }));
    ASSERT_TRUE(test::waitFor([&] { return client.tvCursorReady(); }));
    EXPECT_EQ(client.targetKind(), (TargetKind{TargetKind::Device::androidTV, true}));

    client.send(Msg::Move{3, -4.5, 0});
    ASSERT_TRUE(test::waitFor([&] { return app.frames().size() == 1; }));
    EXPECT_EQ(std::pair(app.frames()[0].x, app.frames()[0].y), std::pair(3.0, -4.5));

    app.sendApp("com.netflix.ninja");
    ASSERT_TRUE(test::waitFor([&] { return client.tvApp() == u"com.netflix.ninja"_qs; }));
    client.toggleTVArrows();
    client.send(Msg::Move{80, 0, 0});
    client.send(Msg::Key{SpecialKey::up, {}});
    ASSERT_TRUE(test::waitFor([&] { return set->keyInjects().size() == 2; }));
    EXPECT_EQ(set->keyInjects()[0].code, 22u);   // right
    EXPECT_EQ(set->keyInjects()[1].code, 19u);   // up
    EXPECT_EQ(app.frames().size(), 1u);

    client.stop();
}

// The pointer app names the app in front as it likes: 2,000 different names of 30,000 characters
// each must not fill the day's log (each a line of its own, whole, was 60 MB).
TEST(TVEndToEnd, HugeAppNamesFromThePointerAppAreBoundedInTheLog)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    PairedAndroidTV paired(u"TV-E2E-ATV-NAMES"_qs, u"Hol"_qs);
    ASSERT_TRUE(paired.listening);
    TestTVCursorApp &app = *paired.app;

    RemoteClient client;
    RemoteClientProbe::tv(client).browses = false;
    client.start();
    ASSERT_TRUE(test::waitFor([&] { return client.tvCursorReady(); }));
    const auto logBytes = [] {
        AppLog::runOnQueue([] {});
        qint64 bytes = 0;
        for (const QFileInfo &file : QDir(AppLog::directory()).entryInfoList({u"*.log"_qs}, QDir::Files))
            bytes += file.size();
        return bytes;
    };
    const qint64 before = logBytes();

    constexpr int frames = 2000;
    QByteArray last;
    for (int i = 0; i < frames; ++i) {
        // Each differs from the one before in its head, a line break in it too.
        last = "app." + QByteArray::number(i) + "\n" + QByteArray(30'000, 'x');
        app.sendApp(last);
    }
    ASSERT_TRUE(test::waitFor([&] { return client.tvApp().startsWith(u"app.1999\n"_qs); }, 60000));
    const qint64 grown = logBytes() - before;
    std::printf("log grew by %lld bytes for %d names\n", static_cast<long long>(grown), frames);
    EXPECT_LT(grown, 1024 * 1024);
    const QString expected = Names::bounded(QString::fromUtf8(last));
    EXPECT_EQ(expected.size(), Names::maximumLength);
    EXPECT_EQ(client.tvApp(), expected);
    const QStringList lines = clientLogStartingWith(u"TV app: "_qs);
    ASSERT_FALSE(lines.isEmpty());
    // Escaped as every line of the connection object is.
    EXPECT_EQ(lines.last(), AppLog::escaped(u"TV app: "_qs + expected));

    // The same name again logs nothing.
    app.sendApp(last);
    app.sendApp(last + "same head, another tail");
    app.sendApp("com.netflix.ninja");
    ASSERT_TRUE(test::waitFor([&] { return client.tvApp() == u"com.netflix.ninja"_qs; }));
    EXPECT_EQ(clientLogStartingWith(u"TV app: "_qs).size(), lines.size() + 1);

    client.stop();
}

} // namespace

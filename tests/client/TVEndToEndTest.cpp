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
// each must not fill the day's log (each a line of its own, whole, was 60 MB), whatever characters
// they are made of, those the log escapes at several bytes each too.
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

    struct Case {
        const char *name;
        QString fill;   // one character, repeated
        int length;     // as many as a frame of 64 KiB holds, up to 30,000
    };
    const Case cases[] = {
        {"letters", u"x"_qs, 30'000},
        {"two-byte letters", u"ă"_qs, 30'000},
        {"control characters", u"\x01"_qs, 30'000},
        {"line separators", u"\u2028"_qs, 21'000},
    };
    constexpr int frames = test::sanitizedBuild ? 200 : 2000;   // the sanitizer build is many times slower
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = logBytes();
        QString last;
        for (int i = 0; i < frames; ++i) {
            // Each differs from the one before in its head.
            last = u"%1.%2."_qs.arg(QString::fromLatin1(c.name)).arg(i) + c.fill.repeated(c.length);
            app.sendApp(last.toUtf8());
        }
        const QString kept = Names::bounded(last);
        ASSERT_TRUE(test::waitFor([&] { return client.tvApp() == kept; }, 60000));
        const qint64 grown = logBytes() - before;
        std::printf("%s: the log grew by %lld bytes for %d names\n", c.name, static_cast<long long>(grown), frames);
        EXPECT_LT(grown, 1024 * 1024);
        // Its line shows the head of the name, escaped as every line of the connection object is.
        const QStringList lines = clientLogStartingWith(u"TV app: "_qs);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), AppLog::escaped(u"TV app: "_qs + kept.first(64) + u"…"_qs));
    }

    // The same name again logs nothing; another one does.
    const qsizetype lines = clientLogStartingWith(u"TV app: "_qs).size();
    app.sendApp(client.tvApp().toUtf8());
    app.sendApp(client.tvApp().toUtf8() + "same head, another tail");
    app.sendApp("com.netflix.ninja");
    ASSERT_TRUE(test::waitFor([&] { return client.tvApp() == u"com.netflix.ninja"_qs; }));
    EXPECT_EQ(clientLogStartingWith(u"TV app: "_qs).mid(lines), QStringList{u"TV app: com.netflix.ninja"_qs});

    client.stop();
}

} // namespace

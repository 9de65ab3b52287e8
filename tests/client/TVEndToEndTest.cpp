// The connection object driving fake TV sets on loopback through the real drivers, inside the test
// environment.
#include "ClientTestSupport.h"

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

namespace {

using namespace clienttest;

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
    auto set = TestAndroidTV::onFreshLoopback({});
    ASSERT_TRUE(set);
    const QByteArray secret = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    TestTVCursorApp app({.secret = secret, .listen = QHostAddress(set->host())});
    ASSERT_TRUE(app.listen());
    const TVDevice tv{u"TV-E2E-ATV"_qs, u"Bucătărie"_qs, TVBrand::androidTV, set->host()};
    rememberTV(tv);
    saveTVCredentials(TVCredentials{u"paired"_qs, std::nullopt}, tv.id);
    storeSecret(u"ABEiM0RVZneImaq7zN3u_w"_qs, TVCursor::secretAccount(tv.id));
    sharedDefaults().setString(selectedComputerIDKey, tv.id);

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
    deleteSecret(TVCursor::secretAccount(tv.id));
    forgetTV(tv.id);
}

} // namespace

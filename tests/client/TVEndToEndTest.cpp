// The connection object driving fake TV sets on loopback through the real drivers, inside the test
// environment.
#include "ClientTestSupport.h"

#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/PairedComputers.h"
#include "peers/FreshLoopback.h"
#include "platform/Defaults.h"
#include "peers/TestLGSet.h"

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
    client.setBrowsesTVsForTesting(false);
    client.start();
    ASSERT_TRUE(test::waitFor([&] { return client.state() == RemoteClient::State(RemoteClient::Connected{tv.name}); }));

    client.send(Msg::Move{-2, 1, 0});
    ASSERT_TRUE(test::waitFor([&] { return !set->pointerFrames().isEmpty(); }));
    EXPECT_EQ(set->pointerFrames(), QStringList{u"type:move\ndx:-2\ndy:1\ndown:0\n\n"_qs});
    EXPECT_TRUE(client.links().empty());
    client.stop();
    EXPECT_EQ(client.tvDriver(), nullptr);
}

} // namespace

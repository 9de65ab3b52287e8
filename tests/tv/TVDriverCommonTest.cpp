// What the LG and Samsung drivers share, each against its fake set in the test environment.

#include "Kelvor/tv/LGDriver.h"
#include "Kelvor/tv/SamsungDriver.h"
#include "peers/TestLGSet.h"
#include "peers/TestSamsungSet.h"
#include "tv/TVSetFixture.h"

#include <gtest/gtest.h>

namespace {

using test::failedLine;

template <typename Fixture>
class TVDriverCommon : public ::testing::Test {};

using Fixtures = ::testing::Types<test::TVSetFixture<TestLGSet, LGDriver, TVBrand::lg>,
                                  test::TVSetFixture<TestSamsungSet, SamsungDriver, TVBrand::samsung>>;
TYPED_TEST_SUITE(TVDriverCommon, Fixtures);

// A set that presents another certificate than at pairing is refused before it sees anything (the
// key or token go out right after the upgrade), and the driver does not try the plain port either,
// where they would travel unencrypted.
TYPED_TEST(TVDriverCommon, ASwappedCertificateFailsWithoutAnyRetry)
{
    KELVOR_REQUIRE_TEST_ENV();
    TypeParam fixture;
    ASSERT_TRUE(fixture.set);
    fixture.pairedBefore();
    const auto paired = loadTVCredentials(fixture.tv.id);
    fixture.set->swapCertificate();
    EXPECT_EQ(fixture.connectOnce(), (QStringList{u"connecting"_qs, failedLine(TVError::certificateChanged)}));
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(fixture.set->connections(true), 1);
    EXPECT_EQ(fixture.set->upgradeRequests(true), 0);
    EXPECT_EQ(fixture.set->connections(false), 0);
    EXPECT_EQ(loadTVCredentials(fixture.tv.id), paired) << "the pairing survives the failure";
}

// A TV stored under a host name whose first address refuses is reached at its second address.
TYPED_TEST(TVDriverCommon, AHostNameWhoseFirstAddressRefusesReachesTheSet)
{
    KELVOR_REQUIRE_TEST_ENV();   // the name lives in the test environment's hosts file
    TypeParam fixture;
    ASSERT_TRUE(fixture.set);
    fixture.pairedBefore();
    fixture.tv.host = test::hostNameFor({peers::freshLoopbackAddress(), fixture.set->address()});
    ASSERT_FALSE(fixture.tv.host.isEmpty());
    EXPECT_EQ(fixture.connectOnce(), (QStringList{u"connecting"_qs, u"connected"_qs}));
}

// Connections a pairing makes on the plain port: LG's main socket and the pointer socket the set
// hands out there; Samsung's one channel.
template <typename Set>
constexpr int plainSocketsOfAPairing = 1;
template <>
constexpr int plainSocketsOfAPairing<TestLGSet> = 2;

// An older set may have only its plain port; one that never had a pin may get one plain attempt,
// and a pinned one never does, since an impostor could otherwise push the phone onto it.
TYPED_TEST(TVDriverCommon, FallsBackToThePlainPortOnceAndNeverWithAPin)
{
    KELVOR_REQUIRE_TEST_ENV();
    using Port = TestTVSet::Port;
    const int paired = plainSocketsOfAPairing<typename TypeParam::SetType>;
    const QStringList pairing{u"connecting"_qs, u"waitingForApproval"_qs, u"connected"_qs};
    const QStringList unreachable{u"connecting"_qs, failedLine(TVError::unreachable)};
    struct Case {
        const char *name;
        TestTVSet::Ports ports;
        bool pinned;
        QStringList states;
        int plainConnections;
    };
    const Case cases[] = {
        {"no TLS port: paired over the plain one", {Port::off, Port::serve}, false, pairing, paired},
        {"TLS hangs up: paired over the plain one", {Port::hangUp, Port::serve}, false, pairing, paired},
        {"both fail: one plain attempt", {Port::hangUp, Port::hangUp}, false, unreachable, 1},
        {"pinned: no plain attempt", {Port::off, Port::serve}, true, unreachable, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam fixture({.ports = c.ports});
        ASSERT_TRUE(fixture.set);
        const std::optional<QByteArray> pin = c.pinned ? std::optional(fixture.set->certificateHash()) : std::nullopt;
        saveTVCredentials({u"old-key"_qs, pin}, fixture.tv.id);
        EXPECT_EQ(fixture.connectOnce(), c.states);
        ASSERT_TRUE(fixture.settle());
        EXPECT_EQ(fixture.set->connections(false), c.plainConnections);
        const auto credentials = loadTVCredentials(fixture.tv.id);
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->certificateHash, pin) << "a plain socket has nothing to pin";
    }
}

// The set hangs up after its user refused the phone: the refusal stays the one thing reported.
TYPED_TEST(TVDriverCommon, ARefusalAtThePromptFailsOnce)
{
    KELVOR_REQUIRE_TEST_ENV();
    typename TypeParam::Options options;
    options.approves = false;
    TypeParam fixture(options);
    ASSERT_TRUE(fixture.set);
    test::StateLog log;
    auto driver = fixture.driver(log);
    driver->connect();
    ASSERT_TRUE(test::waitFor([&] { return log.failed(); }));
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(log.lines, (QStringList{u"connecting"_qs, u"waitingForApproval"_qs, failedLine(TVError::refused)}));
    driver->disconnect();
    EXPECT_EQ(loadTVCredentials(fixture.tv.id), std::nullopt);
}

TYPED_TEST(TVDriverCommon, AnAddressThatFormsNoURLFailsAtOnce)
{
    KELVOR_REQUIRE_TEST_ENV();
    for (const QString &host : {QString(), u"not a host"_qs, u"tv/path"_qs, u"tv?x"_qs}) {
        SCOPED_TRACE(host.toStdString());
        TypeParam fixture;
        fixture.tv.host = host;
        EXPECT_EQ(fixture.connectOnce(), (QStringList{u"connecting"_qs, failedLine(TVError::unreachable)}));
    }
}

TYPED_TEST(TVDriverCommon, ReportsTheSetLeavingButNothingAfterDisconnect)
{
    KELVOR_REQUIRE_TEST_ENV();
    TypeParam fixture;
    ASSERT_TRUE(fixture.set);

    test::StateLog left;
    auto driver = fixture.pairedDriver(left);
    ASSERT_TRUE(left.connected());
    fixture.set->closeConnections();
    ASSERT_TRUE(test::waitFor([&] { return left.failed(); }));
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(left.lines, (QStringList{u"connecting"_qs, u"connected"_qs, failedLine(TVError::unreachable)}));
    driver->disconnect();

    test::StateLog stopped;
    auto second = fixture.driver(stopped);
    second->connect();
    ASSERT_TRUE(test::waitFor([&] { return stopped.connected(); }));
    second->disconnect();
    fixture.set->closeConnections();
    ASSERT_TRUE(fixture.settle());
    EXPECT_EQ(stopped.lines, (QStringList{u"connecting"_qs, u"connected"_qs}));
}

} // namespace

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
    test::spin(200);
    EXPECT_EQ(fixture.set->connections(true), 1);
    EXPECT_EQ(fixture.set->upgradeRequests(true), 0);
    EXPECT_EQ(fixture.set->connections(false), 0);
    EXPECT_EQ(loadTVCredentials(fixture.tv.id), paired) << "the pairing survives the failure";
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
    fixture.pairedBefore();

    test::StateLog left;
    auto driver = fixture.driver(left);
    driver->connect();
    ASSERT_TRUE(test::waitFor([&] { return left.connected(); }));
    fixture.set->closeConnections();
    ASSERT_TRUE(test::waitFor([&] { return left.failed(); }));
    test::spin(200);
    EXPECT_EQ(left.lines, (QStringList{u"connecting"_qs, u"connected"_qs, failedLine(TVError::unreachable)}));
    driver->disconnect();

    test::StateLog stopped;
    auto second = fixture.driver(stopped);
    second->connect();
    ASSERT_TRUE(test::waitFor([&] { return stopped.connected(); }));
    second->disconnect();
    fixture.set->closeConnections();
    test::spin(300);
    EXPECT_EQ(stopped.lines, (QStringList{u"connecting"_qs, u"connected"_qs}));
}

} // namespace

// TV ports that, once connected (past TLS on the secure one), send bytes without end and never a
// line break, from a thread of their own: a set gone wrong, or anything else answering on its ports.
// The driver tries the secure port and then the plain one; each attempt ends on the bound of the
// upgrade answer, and the driver fails as for a set that does not answer. The manual clock holds
// the opening limit, so only the bound can end an attempt; the main loop is never held for long and
// the process does not grow.

#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/TVDrivers.h"
#include "TestSupport.h"
#include "core/StoreTestSupport.h"
#include "peers/FloodingPort.h"
#include "peers/FreshLoopback.h"
#include "peers/MainLoopWatch.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "tv/TVStateLog.h"

#include <gtest/gtest.h>

namespace {

// A flooding secure port and a flooding plain one on a fresh loopback address.
struct FloodedTV {
    FloodedTV(quint16 securePort, quint16 plainPort)
    {
        peers::FloodingPort::Options secureOptions, plainOptions;
        secureOptions.identity = TestIdentity::make(u"tv"_qs);
        for (int attempt = 0; attempt < 20 && !isListening(); ++attempt) {
            address = secureOptions.listen = plainOptions.listen = peers::freshLoopbackAddress();
            secureOptions.port = securePort;
            plainOptions.port = plainPort;
            secure = std::make_unique<peers::FloodingPort>(secureOptions);
            plain = std::make_unique<peers::FloodingPort>(plainOptions);
        }
    }
    bool isListening() const { return secure && plain && secure->isListening() && plain->isListening(); }

    QHostAddress address;
    std::unique_ptr<peers::FloodingPort> secure, plain;
};

TEST(FloodedOpening, LGAndSamsungSetsFailAsNotAnswering)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    struct Case { TVBrand brand; quint16 securePort, plainPort; };
    for (const Case &c : {Case{TVBrand::lg, 3001, 3000}, Case{TVBrand::samsung, 8002, 8001}}) {
        SCOPED_TRACE(toRaw(c.brand).toStdString());
        FloodedTV tv(c.securePort, c.plainPort);
        ASSERT_TRUE(tv.isListening());
        const TVDevice device{test::uniqueId(toRaw(c.brand)), u"TV"_qs, c.brand, tv.address.toString()};
        // The first look into the keychain opens its session, which is no reading from the TV.
        EXPECT_EQ(loadTVCredentials(device.id), std::nullopt);
        peers::MainLoopWatch watch;
        test::StateLog log;
        const auto driver = makeTVDriver(device);
        log.attach(*driver);
        driver->connect();
        ASSERT_TRUE(test::waitFor([&] { return log.failed(); }));
        if (peers::MainLoopWatch::measures) {
            // The work that held the loop, and the gap itself with room for a busy machine's waits.
            EXPECT_LT(watch.worstBusyMs(), 50.0);
            EXPECT_LT(watch.worstStallMs(), 200.0);
            EXPECT_LT(watch.rssGrowth(), qint64(20) << 20);
        }
        EXPECT_EQ(log.lines, (QStringList{u"connecting"_qs, test::failedLine(TVError::unreachable)}));
        EXPECT_EQ(tv.secure->connections(), 1);
        EXPECT_EQ(tv.plain->connections(), 1);
        driver->disconnect();
        forgetTV(device.id);
    }
}

} // namespace

// TV ports that accept every connection and reset it at once, in this process, so the reset lands
// before the socket that made the connection looks at it. Each attempt of a driver, the pointer
// link and the probes ends as a failure with its one connection; the peer counts what it accepted.
// The manual clock holds every time-out, so only the reset itself can end an attempt.

#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/AndroidTVDriver.h"
#include "Kelvor/tv/LGDriver.h"
#include "Kelvor/tv/TVCursor.h"
#include "Kelvor/tv/TVDiscovery.h"
#include "TVTestSupport.h"
#include "TestSupport.h"
#include "peers/FreshLoopback.h"
#include "peers/ResettingPort.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "core/StoreTestSupport.h"
#include "tv/TVStateLog.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Resetting ports on one fresh loopback address; none when a port is taken.
struct ResettingTV {
    explicit ResettingTV(std::initializer_list<quint16> ports)
    {
        for (int attempt = 0; attempt < 20 && this->ports.empty(); ++attempt) {
            address = peers::freshLoopbackAddress();
            for (quint16 port : ports)
                this->ports.push_back(std::make_unique<peers::ResettingPort>(address, port));
            if (!std::all_of(this->ports.begin(), this->ports.end(), [](const auto &p) { return p->isListening(); }))
                this->ports.clear();
        }
    }
    bool isListening() const { return !ports.empty(); }
    int connections(quint16 port) const
    {
        for (const auto &p : ports)
            if (p->port() == port)
                return p->connections();
        return -1;
    }
    QString host() const { return address.toString(); }

    QHostAddress address;
    std::vector<std::unique_ptr<peers::ResettingPort>> ports;
};

TEST(ResetAtOnce, AnAndroidTVAttemptIsOneConnectionAndKeepsThePairing)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    test::IsolatedKeychain keychain;
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    ResettingTV tv({AndroidTVDriver::remotePort});
    ASSERT_TRUE(tv.isListening());
    const TVDevice device{test::uniqueId(u"atv"_qs), u"TV"_qs, TVBrand::androidTV, tv.host()};
    const TVCredentials paired{u"paired"_qs, QByteArray(32, 'p')};
    saveTVCredentials(paired, device.id);
    test::StateLog log;
    const auto driver = AndroidTVDriver::create(device, keychain);
    log.attach(*driver);
    driver->connect();
    ASSERT_TRUE(test::waitFor([&] { return log.failed(); }));
    test::drain();
    EXPECT_EQ(log.lines, (QStringList{u"connecting"_qs, test::failedLine(TVError::unreachable)}));
    EXPECT_EQ(tv.connections(AndroidTVDriver::remotePort), 1);
    EXPECT_EQ(loadTVCredentials(device.id), paired) << "a reset is the network's, not a refused certificate";
    driver->disconnect();
    forgetTV(device.id);
}

TEST(ResetAtOnce, AnLGAttemptIsOneConnectionOnEachOfItsPorts)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    ResettingTV tv({3001, 3000});   // secure, then the plain port an unpinned set may still speak
    ASSERT_TRUE(tv.isListening());
    const TVDevice device{test::uniqueId(u"lg"_qs), u"TV"_qs, TVBrand::lg, tv.host()};
    test::StateLog log;
    const auto driver = std::make_shared<LGDriver>(device);
    log.attach(*driver);
    driver->connect();
    ASSERT_TRUE(test::waitFor([&] { return log.failed(); }));
    test::drain();
    EXPECT_EQ(log.lines, (QStringList{u"connecting"_qs, test::failedLine(TVError::unreachable)}));
    EXPECT_EQ(tv.connections(3001), 1);
    EXPECT_EQ(tv.connections(3000), 1);
    driver->disconnect();
    forgetTV(device.id);
}

TEST(ResetAtOnce, PointerLinkAttemptsAreOneConnectionEachThreeSecondsApart)
{
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    ResettingTV tv({TVCursor::port});
    ASSERT_TRUE(tv.isListening());
    const auto cursor = TVCursor::create(tv.host(), u"q83vEjRWeJCrze8SNFZ4kA"_qs);
    ASSERT_TRUE(cursor);
    std::vector<bool> readiness;
    cursor->onReady = [&](bool ready) { readiness.push_back(ready); };
    const auto retryDue = [&] {
        const auto due = queue.dueTimes();
        return std::any_of(due.begin(), due.end(),
                           [&](double t) { return std::abs(t - (MediaClock::now() + TVCursor::retryDelay)) < 1e-9; });
    };
    std::vector<double> attempts;
    cursor->start();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        attempts.push_back(MediaClock::now());
        // The attempt has failed once its retry is scheduled, with nothing else in flight.
        ASSERT_TRUE(test::waitFor(retryDue)) << "attempt " << attempt;
        test::drain();
        EXPECT_EQ(tv.connections(TVCursor::port), attempt);
        clock.advance(TVCursor::retryDelay - 0.01);
        queue.runDue();
        test::drain();
        EXPECT_EQ(tv.connections(TVCursor::port), attempt) << "nothing sooner than the retry";
        clock.advance(0.01);
        queue.runDue();
    }
    ASSERT_TRUE(test::waitFor([&] { return tv.connections(TVCursor::port) == 4; }));
    EXPECT_EQ(attempts, (std::vector<double>{100.0, 103.0, 106.0}));
    EXPECT_TRUE(readiness.empty()) << "never ready, so never reported";
    cursor->stop();
}

TEST(ResetAtOnce, ProbesAreOneConnectionPerPort)
{
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    ResettingTV tv({TVDiscovery::androidTVPort, TVDiscovery::samsungPort, TVDiscovery::lgPort});
    ASSERT_TRUE(tv.isListening());

    // The set took each connection before it reset it: accepted, as a thread that looked sooner
    // would have seen it.
    for (quint16 port : {TVDiscovery::androidTVPort, TVDiscovery::samsungPort, TVDiscovery::lgPort}) {
        std::optional<bool> accepted;
        TVDiscovery::probePort(tv.host(), port, [&](bool a) { accepted = a; });
        ASSERT_TRUE(test::waitFor([&] { return accepted.has_value(); }));
        EXPECT_TRUE(*accepted) << port;
        EXPECT_EQ(tv.connections(port), 1) << port;
    }

    // The Samsung answer is read from its own connection: a reset there leaves nothing to test.
    std::optional<std::optional<TVBrand>> samsung;
    TVDiscovery::probeSamsung(tv.host(), [&](std::optional<TVBrand> b) { samsung = b; });
    ASSERT_TRUE(test::waitFor([&] { return samsung.has_value(); }));
    test::drain();
    EXPECT_EQ(*samsung, TVBrand::lg) << "no Samsung answer, and the LG port accepted";
    EXPECT_EQ(tv.connections(TVDiscovery::samsungPort), 2);
    EXPECT_EQ(tv.connections(TVDiscovery::lgPort), 2);
}

// The brand check answers as it does when this thread looks before the reset lands: a port that
// takes the connection is one that accepts, however soon it resets it.
TEST(ResetAtOnce, TheBrandCheckAnswersAsForAPortThatAccepts)
{
    MediaClock::Manual clock(100);
    MainQueue::Manual queue;
    ResettingTV resetting({TVDiscovery::androidTVPort});
    ASSERT_TRUE(resetting.isListening());
    QTcpServer accepting;
    ASSERT_TRUE(test::waitFor([&] {
        return accepting.listen(peers::freshLoopbackAddress(), TVDiscovery::androidTVPort);
    }));
    for (const QString &host : {resetting.host(), accepting.serverAddress().toString()}) {
        std::optional<std::optional<TVBrand>> brand;
        TVDiscovery::detectTVBrand(host, [&](std::optional<TVBrand> b) { brand = b; });
        ASSERT_TRUE(test::waitFor([&] { return brand.has_value(); }));
        EXPECT_EQ(*brand, TVBrand::androidTV) << host.toStdString();
    }
    EXPECT_EQ(resetting.connections(TVDiscovery::androidTVPort), 1);
}

// A host name whose first address refuses: the probe reaches the port at the second.
TEST(ResetAtOnce, AProbeOfAHostNamePassesARefusingAddress)
{
    KELVOR_REQUIRE_TEST_ENV();   // the name lives in the test environment's hosts file
    QTcpServer accepting;
    ASSERT_TRUE(test::waitFor([&] {
        return accepting.listen(peers::freshLoopbackAddress(), TVDiscovery::androidTVPort);
    }));
    const QString name = test::hostNameFor({peers::freshLoopbackAddress(), accepting.serverAddress()});
    ASSERT_FALSE(name.isEmpty());
    std::optional<bool> accepted;
    TVDiscovery::probePort(name, TVDiscovery::androidTVPort, [&](bool a) { accepted = a; });
    ASSERT_TRUE(test::waitFor([&] { return accepted.has_value(); }));
    EXPECT_TRUE(*accepted);
}

} // namespace

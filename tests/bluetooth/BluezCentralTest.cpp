#include "BluetoothTestSupport.h"

#include "Kelvor/core/BluetoothConnector.h"
#include "platform/BleCentralBluez.h"

#include "TestSupport.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

// The real central needs a Bluetooth adapter and BlueZ; the test environment has neither (and this
// kernel has no Bluetooth sockets), so what can be checked here is that it fails cleanly.
TEST(BluezCentral, WithoutAnAdapterTheConnectorLogsTheStateAndWaits)
{
    KELVOR_REQUIRE_TEST_ENV();
    QLoggingCategory::setFilterRules(u"qt.bluetooth*=false"_qs);
    test::TempHome home;
    auto connector = BluetoothConnector::make(&makeBluezCentral);
    int channels = 0;
    connector->onChannel = [&](std::shared_ptr<BleChannel>) { ++channels; };
    connector->start();
    ASSERT_TRUE(test::waitFor([] { return !bttest::logLines(u"Links"_qs).isEmpty(); }));
    EXPECT_EQ(bttest::logLines(u"Links"_qs), QStringList{u"bluetooth state 2"_qs}) << "unsupported: no adapter";

    connector->start();   // asking again changes nothing while there is no power
    test::drain();
    EXPECT_EQ(bttest::logLines(u"Links"_qs).size(), 1);
    EXPECT_EQ(connector->peripheral(), nullptr);
    EXPECT_EQ(channels, 0);
    connector->stop();
    connector.reset();
    test::drain();   // what the central left posted finds it gone
}

namespace {

struct Reports final : BleCentralDelegate {
    int states = 0;
    int discoveries = 0;
    void centralDidUpdateState() override { ++states; }
    void centralDidDiscover(const std::shared_ptr<BlePeripheral> &) override { ++discoveries; }
    void centralDidConnect(const std::shared_ptr<BlePeripheral> &) override {}
    void centralDidFailToConnect(const std::shared_ptr<BlePeripheral> &, const QString &) override {}
    void centralDidDisconnect(const std::shared_ptr<BlePeripheral> &, const QString &) override {}
};

} // namespace

TEST(BluezCentral, ScanningWithoutAnAdapterFindsNothingAndKeepsTheState)
{
    KELVOR_REQUIRE_TEST_ENV();
    QLoggingCategory::setFilterRules(u"qt.bluetooth*=false"_qs);
    Reports reports;
    auto central = makeBluezCentral(reports);
    EXPECT_EQ(reports.states, 0) << "the first state comes later, never from inside the factory";
    ASSERT_TRUE(test::waitFor([&] { return reports.states == 1; }));
    EXPECT_EQ(central->state(), BleCentral::State::unsupported);
    central->scanForPeripherals({BluetoothConnector::serviceUUID});   // fails at once inside Qt
    test::drain();
    central->stopScan();
    EXPECT_EQ(reports.states, 1) << "still unsupported: nothing new to report";
    EXPECT_EQ(reports.discoveries, 0);
    central.reset();
    test::drain();
}

TEST(BluezCentral, AnL2capSocketFailsCleanlyWithoutKernelSupport)
{
    const int probe = ::socket(AF_BLUETOOTH, SOCK_STREAM, 0);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "this kernel has Bluetooth sockets";
    }
    errno = 0;
    EXPECT_EQ(openL2capLeSocket(0x112233445566ull, true, 0x25), -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);
}

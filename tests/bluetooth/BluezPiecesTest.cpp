// The pieces of the BlueZ central that run without an adapter: the gate its reports pass through,
// and the lookup of an address's kind, against a small BlueZ on the test environment's system bus.

#include "FakeBluez.h"

#include "platform/BleReportGate.h"
#include "platform/BluezAddressType.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using Kind = BluezAddressType::Kind;

// A post only queues its report; whether it is delivered is settled when the main loop turns.
// Closing drops what was queued before it but leaves the gate usable, so the second post, made
// after the close, still arrives. Destroying a gate has the same effect on its queued reports,
// which is why the list stays at one entry.
TEST(BleReportGate, AReportPostedBeforeACloseIsNeverDelivered)
{
    BleReportGate gate;
    QStringList delivered;
    gate.post([&] { delivered << u"before the cancel"_qs; });
    EXPECT_TRUE(delivered.isEmpty()) << "never from inside the call";
    gate.close();
    gate.post([&] { delivered << u"after it: a new connection"_qs; });
    test::drain();
    EXPECT_EQ(delivered, QStringList{u"after it: a new connection"_qs});

    auto gone = std::make_unique<BleReportGate>();
    gone->post([&] { delivered << u"from a gate that is gone"_qs; });
    gone.reset();
    test::drain();
    EXPECT_EQ(delivered.size(), 1);
}

TEST(BluezAddressType, ReadsTheKindOfTheDeviceWithTheAddress)
{
    const auto device = [](const QString &address, const QVariant &type) {
        return BluezAddressType::Interfaces{
            {u"org.bluez.Device1"_qs, {{u"Address"_qs, address}, {u"AddressType"_qs, type}}}};
    };
    // The devices sit under two adapters, so the lookup has to go by the Address property and not
    // stay with hci0. The adapter has an Address too, but under org.bluez.Adapter1, and must not
    // match. The last two devices match by address yet carry a type that gives no kind: an unknown
    // word, and a number in place of text.
    const BluezAddressType::ManagedObjects objects{
        {QDBusObjectPath(u"/org/bluez"_qs), {{u"org.bluez.AgentManager1"_qs, {}}}},
        {QDBusObjectPath(u"/org/bluez/hci0"_qs), {{u"org.bluez.Adapter1"_qs, {{u"Address"_qs, u"00:00:00:00:00:01"_qs}}}}},
        {QDBusObjectPath(u"/org/bluez/hci0/dev_11_22_33_44_55_66"_qs), device(u"11:22:33:44:55:66"_qs, u"random"_qs)},
        {QDBusObjectPath(u"/org/bluez/hci1/dev_AA_BB_CC_DD_EE_FF"_qs), device(u"AA:BB:CC:DD:EE:FF"_qs, u"public"_qs)},
        {QDBusObjectPath(u"/org/bluez/hci1/dev_01_02_03_04_05_06"_qs), device(u"01:02:03:04:05:06"_qs, u"static"_qs)},
        {QDBusObjectPath(u"/org/bluez/hci1/dev_0A_0B_0C_0D_0E_0F"_qs), device(u"0A:0B:0C:0D:0E:0F"_qs, 7)},
    };
    struct Case { const char *name; QString address; std::optional<Kind> kind; };
    const Case cases[] = {
        {"random", u"11:22:33:44:55:66"_qs, Kind::randomAddress},
        {"public, on another adapter", u"AA:BB:CC:DD:EE:FF"_qs, Kind::publicAddress},
        {"written in small letters", u"aa:bb:cc:dd:ee:ff"_qs, Kind::publicAddress},
        {"a kind BlueZ does not have", u"01:02:03:04:05:06"_qs, std::nullopt},
        {"a kind that is no text", u"0A:0B:0C:0D:0E:0F"_qs, std::nullopt},
        {"an adapter's own address", u"00:00:00:00:00:01"_qs, std::nullopt},
        {"a device BlueZ does not know", u"66:55:44:33:22:11"_qs, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BluezAddressType::kindIn(objects, c.address), c.kind);
    }
}

// Runs real lookups over the system bus against a FakeBluez living in the same thread. Answers
// therefore arrive only while the test lets the event loop turn, as waitFor does.
// 66:55:44:33:22:11 is not among the devices added, so tests can use it as an unknown address.
class BluezAddressTypeOnTheBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        bluez = std::make_unique<FakeBluez>();
        ASSERT_TRUE(bluez->isServing());
        bluez->addDevice(u"hci0"_qs, u"11:22:33:44:55:66"_qs, u"random"_qs);
        bluez->addDevice(u"hci0"_qs, u"AA:BB:CC:DD:EE:FF"_qs, u"public"_qs);
    }

    // Starts a lookup; its answer lands in the returned slot.
    std::shared_ptr<std::optional<std::optional<Kind>>> lookup(const QString &address, QObject *context = nullptr)
    {
        // The outer optional tells whether an answer came, the inner one what it was. An answer of
        // no kind still fills the outer one, so a test can tell it from silence. The callback
        // shares ownership of the slot, which keeps it valid for an answer that comes after the
        // test has let go.
        auto answer = std::make_shared<std::optional<std::optional<Kind>>>();
        BluezAddressType::lookup(QDBusConnection::systemBus(), bluez->service(), address, context ? context : &owner,
                                 [answer](std::optional<Kind> kind) { *answer = kind; });
        return answer;
    }

    QObject owner;
    std::unique_ptr<FakeBluez> bluez;
};

TEST_F(BluezAddressTypeOnTheBus, AsksBlueZWithoutWaitingForIt)
{
    // This thread serves the BlueZ here: its answer can only come once the lookup has returned.
    bluez->setHoldsAnswers(true);
    const auto random = lookup(u"11:22:33:44:55:66"_qs);
    // Both questions are under way together, so the wait below is for two held ones. One will get
    // a kind and the other none, which shows that each answer finds its own slot.
    const auto unknown = lookup(u"66:55:44:33:22:11"_qs);
    EXPECT_FALSE(random->has_value());
    ASSERT_TRUE(test::waitFor([&] { return bluez->held() == 2; }));
    EXPECT_FALSE(random->has_value()) << "no answer before BlueZ gave one";
    bluez->answerHeld();
    ASSERT_TRUE(test::waitFor([&] { return random->has_value() && unknown->has_value(); }));
    EXPECT_EQ(**random, Kind::randomAddress);
    EXPECT_EQ(**unknown, std::nullopt);

    bluez->setHoldsAnswers(false);
    const auto publicOne = lookup(u"AA:BB:CC:DD:EE:FF"_qs);
    ASSERT_TRUE(test::waitFor([&] { return publicOne->has_value(); }));
    EXPECT_EQ(**publicOne, Kind::publicAddress);
}

TEST_F(BluezAddressTypeOnTheBus, NoAnswerReachesAnOwnerThatIsGone)
{
    bluez->setHoldsAnswers(true);
    auto context = std::make_unique<QObject>();
    const auto answer = lookup(u"11:22:33:44:55:66"_qs, context.get());
    ASSERT_TRUE(test::waitFor([&] { return bluez->held() == 1; }));
    // The owner goes while its question is still held, so the answer is sent to a lookup whose
    // context no longer exists. Silence alone would prove little, as the answer might just be
    // late. The marker lookup, asked afterwards with a living owner, shows when the first answer
    // has had its turn.
    context.reset();
    bluez->answerHeld();
    const auto marker = lookup(u"AA:BB:CC:DD:EE:FF"_qs);   // answered after the first, in order
    bluez->setHoldsAnswers(false);
    // Releases the marker's question in case it was held before holding was switched off; with
    // nothing held this does nothing.
    bluez->answerHeld();
    ASSERT_TRUE(test::waitFor([&] { return bluez->questions() == 2 && marker->has_value(); }));
    test::drain();
    EXPECT_FALSE(answer->has_value());
}

TEST_F(BluezAddressTypeOnTheBus, NoBlueZOnTheBusIsNoKind)
{
    const auto answer = std::make_shared<std::optional<std::optional<Kind>>>();
    // Nobody owns this name, so the bus itself replies with an error. That has to reach the
    // callback as an answer without a kind; otherwise a caller would wait forever.
    BluezAddressType::lookup(QDBusConnection::systemBus(), u"org.bluez.test.nobody"_qs, u"11:22:33:44:55:66"_qs,
                             &owner, [answer](std::optional<Kind> kind) { *answer = kind; });
    EXPECT_FALSE(answer->has_value()) << "never from inside the call";
    ASSERT_TRUE(test::waitFor([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, std::nullopt);
}

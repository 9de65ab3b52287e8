// The idle timer against a screen saver of our own on the test environment's private session bus.

#include "TestSupport.h"
#include "platform/IdleTimer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// What a desktop's screen saver offers: Inhibit gives a cookie, UnInhibit takes it back.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::vector<uint> held;
    std::vector<std::pair<QString, QString>> callers;   // application name, reason

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        callers.emplace_back(application, reason);
        held.push_back(++m_next);
        return m_next;
    }
    void UnInhibit(uint cookie) { std::erase(held, cookie); }

private:
    uint m_next = 40;
};

// The fake on a connection of its own (so calls travel through the bus daemon), under a name no
// other test uses: all tests share the one session bus.
class ScreenSaverOnTheBus {
public:
    ScreenSaverOnTheBus()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"screensaver-"_qs + id()))
    {
        service.name = u"org.freedesktop.ScreenSaver.test"_qs + id();
        registered = bus.isConnected() && bus.registerService(service.name) &&
                     bus.registerObject(service.path, &fake, QDBusConnection::ExportAllSlots);
    }
    ~ScreenSaverOnTheBus()
    {
        bus.unregisterObject(service.path);
        bus.unregisterService(service.name);
        QDBusConnection::disconnectFromBus(bus.name());
    }
    static QString id()
    {
        static const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
        return unique;
    }

    FakeScreenSaver fake;
    QDBusConnection bus;
    IdleTimer::Service service;
    bool registered = false;
};

} // namespace

TEST(IdleTimer, InhibitsTheScreenSaverWhileDisabled)
{
    KELVOR_REQUIRE_TEST_ENV();
    ScreenSaverOnTheBus saver;
    ASSERT_TRUE(saver.registered);
    {
        IdleTimer timer(saver.service, nullptr);
        timer.setDisabled(true);
        ASSERT_TRUE(test::waitFor([&] { return timer.isInhibited(); }));
        ASSERT_EQ(saver.fake.held.size(), 1u);
        EXPECT_EQ(saver.fake.callers.front().first, u"Kelvor"_qs);
        timer.setDisabled(true);   // unchanged: no second inhibition

        timer.setDisabled(false);
        EXPECT_FALSE(timer.isInhibited());
        ASSERT_TRUE(test::waitFor([&] { return saver.fake.held.empty(); }));
        // A second Inhibit would have reached the screen saver before this UnInhibit.
        EXPECT_EQ(saver.fake.callers.size(), 1u);

        // Enabled again before the screen saver answered: the late cookie goes straight back.
        timer.setDisabled(true);
        timer.setDisabled(false);
        ASSERT_TRUE(test::waitFor([&] { return saver.fake.callers.size() == 2 && saver.fake.held.empty(); }));
        EXPECT_FALSE(timer.isInhibited());

        timer.setDisabled(true);
        ASSERT_TRUE(test::waitFor([&] { return timer.isInhibited(); }));
    }
    // Going away lifts what it held.
    EXPECT_TRUE(test::waitFor([&] { return saver.fake.held.empty(); }));
}

TEST(IdleTimer, DoesNothingWithoutAScreenSaver)
{
    KELVOR_REQUIRE_TEST_ENV();   // the private session bus has no screen saver; a desktop's might
    IdleTimer timer;
    timer.setDisabled(true);
    EXPECT_TRUE(timer.isDisabled());
    // The bus answers the Inhibit call (with an error) before a call sent after it; its answer is
    // then handled on the event loop.
    const QDBusMessage id = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_qs, u"/org/freedesktop/DBus"_qs, u"org.freedesktop.DBus"_qs, u"GetId"_qs));
    ASSERT_EQ(id.type(), QDBusMessage::ReplyMessage);
    test::drain();
    EXPECT_FALSE(timer.isInhibited());
    timer.setDisabled(false);
    EXPECT_FALSE(timer.isInhibited());
}

#include "IdleTimerTest.moc"

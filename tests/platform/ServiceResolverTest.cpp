// The resolver of one named service against the real avahi-daemon of the test environment, on the
// main thread and on a thread of its own.
#include "TestSupport.h"
#include "peers/TestServicePublisher.h"
#include "platform/ServiceResolver.h"

#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

QString uniqueName()
{
    return u"Resolver "_qs + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

struct Outcome {
    std::optional<ServiceResolver::Found> found;
    std::optional<QString> failure;
    int calls = 0;
};

// Starts a resolver whose outcome lands in the returned record; the resolver goes in its callback.
std::shared_ptr<Outcome> resolve(const QString &name, const QString &type)
{
    auto outcome = std::make_shared<Outcome>();
    auto *resolver = new ServiceResolver(name, type, u"local."_qs);
    resolver->onFound = [outcome, resolver](const ServiceResolver::Found &found) {
        outcome->found = found;
        ++outcome->calls;
        delete resolver;
    };
    resolver->onFailure = [outcome, resolver](const QString &reason) {
        outcome->failure = reason;
        ++outcome->calls;
        delete resolver;
    };
    resolver->start();
    EXPECT_EQ(outcome->calls, 0) << "nothing from inside start";
    return outcome;
}

TEST(ServiceResolver, FindsAnAnnouncedServiceByName)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString name = uniqueName();
    TestServicePublisher publisher(name, u"_kelvor._tcp"_qs, 47123, {"id=x"});
    ASSERT_TRUE(publisher.waitEstablished()) << publisher.error().toStdString();

    const auto outcome = resolve(name, u"_kelvor._tcp"_qs);
    ASSERT_TRUE(test::waitFor([&] { return outcome->calls > 0; }));
    ASSERT_TRUE(outcome->found);
    EXPECT_EQ(outcome->found->port, 47123);
    // The daemon answers with the addresses of its host (here the loopback interface's 100.64.0.1,
    // then ::1 when that is known by then); the IPv4 one always first, though the daemon may name
    // either first: a host may listen on that one only.
    ASSERT_FALSE(outcome->found->addresses.isEmpty());
    EXPECT_EQ(outcome->found->addresses.first(), QHostAddress(u"100.64.0.1"_qs));
    for (const QHostAddress &address : outcome->found->addresses.sliced(1))
        EXPECT_EQ(address, QHostAddress::LocalHostIPv6);
    test::spin(100);
    EXPECT_EQ(outcome->calls, 1);
}

// The daemon gives up after its own time-out (about 5 s).
TEST(ServiceResolver, GivesUpOnANameNobodyAnnounces)
{
    KELVOR_REQUIRE_TEST_ENV();
    const auto outcome = resolve(uniqueName(), u"_kelvor._tcp"_qs);
    ASSERT_TRUE(test::waitFor([&] { return outcome->calls > 0; }, 30000));
    EXPECT_TRUE(outcome->failure);
    EXPECT_FALSE(outcome->found);
}

// The one-shot sender resolves on its own thread: everything stays on that thread.
TEST(ServiceResolver, WorksOnAThreadOfItsOwn)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString name = uniqueName();
    TestServicePublisher publisher(name, u"_kelvor._tcp"_qs, 47124, {});
    ASSERT_TRUE(publisher.waitEstablished()) << publisher.error().toStdString();

    std::atomic<int> port = 0;
    std::atomic<bool> onItsThread = false;
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&context, [&] {
        auto *resolver = new ServiceResolver(name, u"_kelvor._tcp"_qs, u"local."_qs);
        resolver->onFound = [&, resolver, self = QThread::currentThread()](const ServiceResolver::Found &found) {
            onItsThread = QThread::currentThread() == self;
            port = found.port;
            delete resolver;
        };
        resolver->onFailure = [&, resolver](const QString &) {
            port = -1;
            delete resolver;
        };
        resolver->start();
    });
    EXPECT_TRUE(test::waitFor([&] { return port != 0; }));
    thread.quit();
    thread.wait();
    EXPECT_EQ(port, 47124);
    EXPECT_TRUE(onItsThread);
}

} // namespace

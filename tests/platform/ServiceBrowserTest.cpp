// The browser against the real avahi-daemon of the test environment. Tests share that daemon and
// run in parallel: every service has a unique name and, where a test counts results, its own type.
#include "TestSupport.h"
#include "peers/TestServicePublisher.h"
#include "platform/ServiceBrowser.h"

#include <QNetworkInterface>
#include <QUuid>
#include <gtest/gtest.h>

#include <net/if.h>

namespace {

using Result = ServiceBrowser::Result;

// Id128 prints the UUID as 32 hex digits without dashes or braces, so the first 12 can go straight
// into a service type, where punctuation would not do.
QString uniqueTag()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

QString uniqueName(const QString &prefix)
{
    return prefix + u' ' + uniqueTag();
}

// A service type no other test browses: "_k" and 12 hex digits keep it within the 15 characters allowed.
QString uniqueType()
{
    return u"_k"_qs + uniqueTag() + u"._tcp"_qs;
}

// Records what a browser delivers; it lives apart from the browser so a test may destroy the
// browser inside a callback.
struct Recorder {
    // Every delivery is kept as a whole set, in order of arrival: the last one is the browser's
    // current view, and the number of sets shows whether anything extra came.
    QList<QList<Result>> sets;
    QStringList failures;

    // The callbacks keep this recorder's address, so it must stay in place while the browser can
    // still deliver. Attach before start(), or the first set could be missed.
    void attach(ServiceBrowser &browser)
    {
        browser.onResults = [this](const QList<Result> &results) { sets << results; };
        browser.onFailure = [this](const QString &reason) { failures << reason; };
    }
    // Null until the first set arrives. The pointer leads into the list, so take it again after
    // anything that may run the callbacks.
    const QList<Result> *last() const { return sets.isEmpty() ? nullptr : &sets.last(); }
    // Searches the newest set alone, so a service that has been withdrawn is no longer found even
    // though older sets still hold it. Null means either that no set has come or that the name is
    // not in it.
    const Result *find(const QString &name) const
    {
        if (const auto *set = last())
            for (const auto &r : *set)
                if (r.name == name)
                    return &r;
        return nullptr;
    }
};

// Returns once the service is established. The caller must hold on to the result, since the
// service is withdrawn when its publisher is destroyed.
std::unique_ptr<TestServicePublisher> publish(const QString &name, const QString &type, quint16 port,
                                              const QList<QByteArray> &txt = {})
{
    auto publisher = std::make_unique<TestServicePublisher>(name, type, port, txt);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. After a failure the publisher is still handed back and the test
    // goes on.
    EXPECT_TRUE(publisher->waitEstablished()) << publisher->error().toStdString();
    return publisher;
}

// The witness that the daemon has told browsers of the type about that service: a browser of its
// own, started now, has it in a set. A browser that could still deliver would have it by then too.
bool seenByAnotherBrowser(const QString &type, const QString &name)
{
    // The probe has a recorder of its own, so its sets never count among those of the browser
    // under test, and it ends with this function.
    ServiceBrowser probe(type);
    Recorder recorder;
    recorder.attach(probe);
    probe.start();
    return test::waitFor([&] { return recorder.find(name) != nullptr; });
}

TEST(ServiceBrowser, FindsAnAnnouncedServiceWithItsTxtAddressAndPort)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString name = uniqueName(u"Birou"_qs);
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // This type is shared with other tests, so the service is looked up by its unique name and the
    // sets are not counted. The last TXT string has no '=', to check that such a string also
    // arrives unaltered.
    auto publisher = publish(name, u"_kelvor._tcp"_qs, 47800, {"id=" + id, "platform=windows", "flag"});

    ServiceBrowser browser(u"_kelvor._tcp"_qs);
    Recorder recorder;
    recorder.attach(browser);
    browser.start();
    // The host's other addresses may follow the first set that names the service.
    ASSERT_TRUE(test::waitFor([&] { return recorder.find(name) && recorder.find(name)->addresses.size() >= 2; }));

    // The reference leads into the recorder's newest set. It stays good because nothing below
    // waits or runs the event loop, so no further set is added.
    const Result &r = *recorder.find(name);
    EXPECT_EQ(r.type, u"_kelvor._tcp"_qs);
    EXPECT_EQ(r.domain, u"local"_qs);
    EXPECT_EQ(r.interfaceName, u"lo"_qs);
    EXPECT_EQ(r.interfaceIndex, int(if_nametoindex("lo")));
    EXPECT_EQ(r.hostName, u"kelvor-test.local"_qs);
    // The address the daemon resolved comes first, then the host's other address records; all are
    // addresses of lo. (avahi announces this host as 100.64.0.1 and ::1, not as 127.0.0.1.)
    QList<QHostAddress> lo;
    // The expected addresses are read from the system at run time, so the test does not depend on
    // how many the loopback interface has been given.
    for (const auto &entry : QNetworkInterface::interfaceFromName(u"lo"_qs).addressEntries())
        lo << entry.ip();
    QStringList got;
    for (const auto &address : r.addresses) {
        got << address.toString();
        EXPECT_TRUE(lo.contains(address)) << address.toString().toStdString();
    }
    // Stops the test before first() is called on an empty list.
    ASSERT_FALSE(r.addresses.isEmpty());
    EXPECT_EQ(r.addresses.first().protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_TRUE(got.contains(u"::1"_qs)) << got.join(u' ').toStdString();
    EXPECT_EQ(r.port, 47800);
    // Compares the raw strings in their published order; the txtText() checks after it read single
    // values out of the same list.
    EXPECT_EQ(r.txt, (QList<QByteArray>{"id=" + id, "platform=windows", "flag"}));
    EXPECT_EQ(r.txtText("id"), QString::fromLatin1(id));
    EXPECT_EQ(r.txtText("platform"), u"windows"_qs);
    EXPECT_TRUE(recorder.failures.isEmpty());
}

TEST(ServiceBrowser, TheFirstSetHoldsWhatIsAlreadyAnnouncedOrNothing)
{
    KELVOR_REQUIRE_TEST_ENV();
    struct Case { const char *name; int announced; };
    const Case cases[] = {{"nothing announced: the first set is empty", 0},
                          {"one announced before the start: the first set already has it", 1},
                          {"two announced before the start: the first set has both", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A type of its own for each case makes the exact sizes below possible: no service of
        // another test or of the previous case can appear in the sets.
        const QString type = uniqueType();
        // Keeps the services announced until the case ends; a publisher dropped earlier would take
        // its service out of the later set.
        std::vector<std::unique_ptr<TestServicePublisher>> publishers;
        for (int i = 0; i < c.announced; ++i)
            publishers.push_back(publish(uniqueName(u"Host"_qs), type, quint16(40000 + i), {"id=" + QByteArray::number(i)}));

        ServiceBrowser browser(type);
        Recorder recorder;
        recorder.attach(browser);
        browser.start();
        ASSERT_TRUE(test::waitFor([&] { return !recorder.sets.isEmpty(); }));
        // A set that came too early would be followed by another before one with a service
        // announced after it.
        const QString marker = uniqueName(u"Marker"_qs);
        auto later = publish(marker, type, 40100);
        ASSERT_TRUE(test::waitFor([&] { return recorder.find(marker) != nullptr; }));
        // Exactly two: the first set and the one the marker caused. With two services announced
        // beforehand, the sizes are 2 and then 3; a browser that delivered them one at a time
        // would have made more sets.
        ASSERT_EQ(recorder.sets.size(), 2);
        EXPECT_EQ(recorder.sets.first().size(), c.announced);
        EXPECT_EQ(recorder.sets.last().size(), c.announced + 1);
    }
}

TEST(ServiceBrowser, TwoServicesMakeOneSetOfTwo)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString type = uniqueType();
    ServiceBrowser browser(type);
    Recorder recorder;
    recorder.attach(browser);
    browser.start();
    // Waiting for the first set, empty here, puts the browser at work before anything is
    // published. It also means that last() is no longer null, which the next wait relies on.
    ASSERT_TRUE(test::waitFor([&] { return !recorder.sets.isEmpty(); }));

    const QString a = uniqueName(u"Alpha"_qs), b = uniqueName(u"Beta"_qs);
    auto first = publish(a, type, 41001, {"id=a"});
    auto second = publish(b, type, 41002, {"id=b", "platform=mac"});
    ASSERT_TRUE(test::waitFor([&] { return recorder.last()->size() == 2; }));
    const auto &set = *recorder.last();
    // Alpha is published first and also sorts first by name, so index 0 is its place by either
    // order.
    EXPECT_EQ(set[0].name, a);
    EXPECT_EQ(set[0].port, 41001);
    EXPECT_EQ(set[0].txtText("id"), u"a"_qs);
    EXPECT_EQ(set[1].name, b);
    EXPECT_EQ(set[1].port, 41002);
    EXPECT_EQ(set[1].txtText("platform"), u"mac"_qs);
}

TEST(ServiceBrowser, DeliversRemovalsAndTxtChanges)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString type = uniqueType();
    const QString stays = uniqueName(u"Stays"_qs), leaves = uniqueName(u"Leaves"_qs);
    auto kept = publish(stays, type, 41011, {"id=old"});
    auto gone = publish(leaves, type, 41012, {"id=x"});

    ServiceBrowser browser(type);
    Recorder recorder;
    recorder.attach(browser);
    browser.start();
    // The null check is needed only in this wait, as no set may have come yet. The recorder never
    // drops a set, so the later ones can use last() directly.
    ASSERT_TRUE(test::waitFor([&] { return recorder.last() && recorder.last()->size() == 2; }));

    gone->withdraw();
    // Withdrawing one service must bring a new full set without it, not just a note of the
    // removal: of the two names, the one that stays is what is left.
    ASSERT_TRUE(test::waitFor([&] { return recorder.last()->size() == 1; }));
    EXPECT_EQ(recorder.last()->first().name, stays);

    ASSERT_TRUE(kept->replaceTxt({"id=new", "platform=windows"}));
    // The service is the same, only its TXT record is replaced, so the browser has to deliver
    // again although no name came or went.
    ASSERT_TRUE(test::waitFor([&] { return recorder.last()->first().txtText("id") == u"new"_qs; }));
    EXPECT_EQ(recorder.last()->first().txtText("platform"), u"windows"_qs);

    kept.reset(); // the publisher's client goes away: the daemon withdraws its services
    ASSERT_TRUE(test::waitFor([&] { return recorder.last()->isEmpty(); }));
    EXPECT_TRUE(recorder.failures.isEmpty());
}

TEST(ServiceBrowser, NothingArrivesAfterCancelAndStartBrowsesAfresh)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString type = uniqueType();
    ServiceBrowser browser(type);
    Recorder recorder;
    recorder.attach(browser);
    browser.start();
    ASSERT_TRUE(test::waitFor([&] { return !recorder.sets.isEmpty(); }));

    // One set has been delivered by now. The service published next would make a second if the
    // browser were still listening.
    browser.cancel();
    const QString name = uniqueName(u"Later"_qs);
    auto publisher = publish(name, type, 41021);
    ASSERT_TRUE(seenByAnotherBrowser(type, name));
    // The order matters: the witness shows that the daemon has announced the service, and drain()
    // then runs before the count is read. Counting at once could pass merely because nothing had
    // had time to arrive.
    test::drain();
    EXPECT_EQ(recorder.sets.size(), 1);

    // The same object is started again with its callbacks still in place, so cancel() must leave
    // it fit for another start().
    browser.start();
    ASSERT_TRUE(test::waitFor([&] { return recorder.find(name); }));
    EXPECT_EQ(recorder.sets.size(), 2); // the fresh first set, with the service in it
    EXPECT_TRUE(recorder.failures.isEmpty());
}

TEST(ServiceBrowser, NothingArrivesOnceTheBrowserIsGone)
{
    KELVOR_REQUIRE_TEST_ENV();
    struct Case { const char *name; bool insideCallback; };
    const Case cases[] = {{"destroyed by its owner inside the results callback", true},
                          {"destroyed right after start, before anything arrived", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString type = uniqueType();
        // Announced before the start, so there is something to deliver: the callback case needs a
        // set that triggers it, and the other case has one that must never come.
        auto existing = publish(uniqueName(u"Here"_qs), type, 41031);
        auto browser = std::make_unique<ServiceBrowser>(type);
        Recorder recorder;
        recorder.attach(*browser);
        // Replaces the callback that attach() set; the one for failures stays. The results are
        // recorded before reset(), and nothing follows it, because the browser that holds this
        // very lambda is gone by then.
        if (c.insideCallback)
            browser->onResults = [&](const QList<Result> &results) {
                recorder.sets << results;
                browser.reset();
            };
        browser->start();
        if (c.insideCallback)
            ASSERT_TRUE(test::waitFor([&] { return !browser; }));
        else
            browser.reset();
        const QString after = uniqueName(u"After"_qs);
        auto later = publish(after, type, 41032);
        ASSERT_TRUE(seenByAnotherBrowser(type, after));
        test::drain();
        // Inside the callback one set was recorded before the end, so the count stays at 1;
        // destroyed right after start(), the browser must have delivered none.
        EXPECT_EQ(recorder.sets.size(), c.insideCallback ? 1 : 0);
        EXPECT_TRUE(recorder.failures.isEmpty());
    }
}

// Works on a Result filled in by hand, so no browser, publisher or daemon takes part.
TEST(ServiceBrowserResult, ReadsTxtValuesAsDnsSdDefinesThem)
{
    struct Case { const char *name; QList<QByteArray> txt; const char *key; std::optional<QByteArray> value; };
    // An empty optional differs from an empty value: "id=" gives "" while "id" alone gives
    // nullopt. Only the first '=' separates, so "id=a=b" gives "a=b". The binary case states its
    // lengths, 5 for the string and 2 for the value, because a NUL would otherwise end them early.
    const Case cases[] = {
        {"plain value", {"id=abc", "platform=mac"}, "id", "abc"},
        {"keys compare without case", {"ID=abc"}, "id", "abc"},
        {"the first of two wins", {"id=one", "id=two"}, "id", "one"},
        {"empty value", {"id="}, "id", ""},
        {"a key without '=' has no value", {"id"}, "id", std::nullopt},
        {"the value may hold '='", {"id=a=b"}, "id", "a=b"},
        {"absent key", {"platform=mac"}, "id", std::nullopt},
        {"a string without a key is skipped", {"=x", "id=y"}, "id", "y"},
        {"a longer key is another key", {"idx=1"}, "id", std::nullopt},
        {"binary value", {QByteArray("id=\x00\xff", 5)}, "id", QByteArray("\x00\xff", 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Result r;
        r.txt = c.txt;
        EXPECT_EQ(r.txtValue(c.key), c.value);
    }
}

} // namespace

/*
 * Checks how TVs are found: which brand answers at an address, what a browse result turns into,
 * and how the list of found TVs is kept. Small local servers play the TV on fresh loopback
 * addresses, so the ports a case opens, and what they reply, decide the brand. The probe tests run
 * on a manual queue and clock: sockets work in real time through the event loop, while a time-out
 * passes only when the test steps the clock. The list test calls the discovery object directly
 * without a network, and the last test browses for services it publishes itself.
 */
#include "Kelvor/tv/TVDiscovery.h"
#include "TestSupport.h"
#include "peers/FreshLoopback.h"
#include "peers/SilentPort.h"
#include "peers/TestServicePublisher.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <tuple>

namespace {

using Brand = std::optional<TVBrand>;

// Accepts on one port of an address and counts the connections.
class Listener {
public:
    Listener(const QHostAddress &address, quint16 port)
    {
        listening = server.listen(address, port);
        // The count grows only when the event loop delivers this signal, so a test has to run the
        // loop before it reads `connections`. The inner loop drains the queue, so connections that
        // arrive together are each counted.
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                onConnection(socket);
            }
        });
    }
    // Looked up at each connection rather than bound once, so a derived class can still set it
    // after the base constructor has begun to listen. The empty default keeps the call valid for a
    // listener that only counts.
    std::function<void(QTcpSocket *)> onConnection = [](QTcpSocket *) {};
    // Owns the accepted sockets: Qt makes them children of the server, so they stay open while the
    // listener lives and close with it.
    QTcpServer server;
    bool listening = false;
    int connections = 0;
};

// Port 8001 of an address answering every HTTP request with a fixed response, or never when the
// response is empty; counts the requests. A response that starts with "keep-alive " is sent
// without it and the connection is left open.
class HttpAnswer : public Listener {
public:
    HttpAnswer(const QHostAddress &address, QByteArray response) : Listener(address, TVDiscovery::samsungPort)
    {
        // The prefix has 11 characters, counting its trailing space, which is the number removed
        // below. What `http()` built still carries its "Connection: close" header; the prefix only
        // decides whether the socket is really closed.
        const bool keepAlive = response.startsWith("keep-alive ");
        if (keepAlive)
            response.remove(0, 11);
        // The response is captured by value because the lambda runs long after the constructor's
        // parameter is gone.
        onConnection = [this, response, keepAlive](QTcpSocket *socket) {
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, response, keepAlive] {
                // Peeking leaves the bytes in the buffer, so a header that arrives in two pieces
                // is seen whole at the second signal. The blank line ends the header, and a
                // request counts only from then on.
                if (!socket->peek(64 * 1024).contains("\r\n\r\n"))
                    return;
                // Emptying the buffer keeps a request from being counted again if more data
                // arrives on the same connection.
                socket->readAll();
                ++requests;
                // The request is counted before this return, so a test can tell "asked but never
                // answered" from "not asked".
                if (response.isEmpty())
                    return;
                socket->write(response);
                // Qt closes the socket only after the pending bytes are written, so the response
                // is not cut short.
                if (!keepAlive)
                    socket->disconnectFromHost();
            });
        };
    }
    int requests = 0;
};

// Content-Length is counted from the body, 17 for `{"name":"Bravia"}`, so a reader can tell where
// the answer ends even if the connection stays open.
QByteArray http(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The raw string needs its own delimiter: the body contains `)"` after the 55, which would end a
// plain `R"(...)"` literal early.
const QByteArray samsungAnswer = http(200, R"json({"device":{"name":"[TV] Samsung 7 Series (55)","type":"Samsung SmartTV"}})json");
// A well-formed answer that does not name Samsung, so detection has to go on to the LG port.
const QByteArray otherAnswer = http(200, R"({"name":"Bravia"})");

// The port is the same for each service and no listener here opens it: the probes go to the fixed
// ports of TVDiscovery, whatever a service announces.
ServiceBrowser::Result service(const QString &name, const QString &type, const QList<QByteArray> &txt,
                               const QList<QHostAddress> &addresses)
{
    ServiceBrowser::Result result;
    result.name = name;
    result.type = type;
    result.domain = u"local"_qs;
    result.addresses = addresses;
    result.port = 7000;
    result.txt = txt;
    return result;
}

QString uniqueName(const QString &prefix)
{
    // Without braces the first eight characters are all hex digits. The random part keeps services
    // of tests that run side by side apart.
    return prefix + u' ' + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// Probes on the manual clock: a time-out only passes when the test steps it.
class Probes : public ::testing::Test {
protected:
    void step(double seconds)
    {
        // The clock has to move first, since the queue then runs what is due at the new time.
        // Network replies still need the event loop, so callers follow a step with a wait.
        clock.advance(seconds);
        queue.runDue();
    }

    MediaClock::Manual clock{100};
    MainQueue::Manual queue;
};

using BrandDetection = Probes;

// The ports are tried in the order 6466, 8001, 3001, and the first that settles the brand ends the
// search. The first case opens all three and still expects Android TV, with no HTTP request and no
// LG connection.
TEST_F(BrandDetection, TellsTheBrandFromThePortsThatAnswer)
{
    struct Case {
        const char *name;
        bool androidPort;
        QByteArray httpResponse;   // none: nothing on 8001
        bool lgPort;
        Brand brand;
        // Connections expected on 3001, compared only when the case opens that port. 0 beside an
        // open port means that an earlier port had already decided.
        int lgProbes;
    };
    // In the cases kept open, the end must be found from the content itself, as neither a close
    // nor a time-out comes: the chunked one has five bytes, "SonyX", then the chunk of size 0. In
    // the last case 65536 spaces fill the limit, so "samsung" lies beyond it and the brand stays
    // unknown.
    const Case cases[] = {
        {"6466 accepts", true, samsungAnswer, true, TVBrand::androidTV, 0},
        {"8001 names Samsung", false, samsungAnswer, true, TVBrand::samsung, 0},
        {"the name in capitals, on an error status", false, http(404, "SAMSUNG TIZEN"), false, TVBrand::samsung, 0},
        {"another brand on 8001, 3001 accepts", false, otherAnswer, true, TVBrand::lg, 1},
        {"only 3001 accepts", false, {}, true, TVBrand::lg, 1},
        {"another brand on 8001, nothing on 3001", false, otherAnswer, false, std::nullopt, 0},
        {"nothing listens: every refusal comes at once", false, {}, false, std::nullopt, 0},
        {"an answer on a connection kept open ends at its length", false, "keep-alive " + samsungAnswer, false,
         TVBrand::samsung, 0},
        {"a chunked answer ends at its last chunk", false,
         "keep-alive HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nSonyX\r\n0\r\n\r\n", true, TVBrand::lg, 1},
        {"what comes after the first 64 KiB is not read", false, http(200, QByteArray(64 * 1024, ' ') + "samsung"),
         false, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QHostAddress address = peers::freshLoopbackAddress();
        // Built only when the case asks for them, because a port without a listener refuses at
        // once, which is the behaviour wanted for the others. They go out of scope with the case
        // and free their ports.
        std::optional<Listener> android, lg;
        std::optional<HttpAnswer> samsung;
        if (c.androidPort)
            android.emplace(address, TVDiscovery::androidTVPort);
        if (!c.httpResponse.isEmpty())
            samsung.emplace(address, c.httpResponse);
        if (c.lgPort)
            lg.emplace(address, TVDiscovery::lgPort);

        // Two levels of optional: the outer one is empty until the callback has run, the inner one
        // is empty when the callback reported no TV. Comparing only the inner value would mix up
        // "not yet" and "none".
        std::optional<Brand> answer;
        int answers = 0;
        TVDiscovery::detectTVBrand(address.toString(), [&](Brand brand) {
            answer = brand;
            ++answers;
        });
        EXPECT_FALSE(answer) << "never from inside the call";
        // No time-out passes here: the manual clock stands still.
        ASSERT_TRUE(test::waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.brand);
        if (lg) {
            EXPECT_EQ(lg->connections, c.lgProbes);
        }
        if (samsung) {
            // An Android TV is recognised by its port alone, so 8001 must then stay unasked;
            // otherwise exactly one request is made.
            EXPECT_EQ(samsung->requests, c.androidPort ? 0 : 1);
        }
        // Gives a second callback the time to show up before the count is compared.
        test::spin(20);
        EXPECT_EQ(answers, 1);
    }
}

TEST_F(BrandDetection, SilentPortsAnswerNoneAfterEveryTimeOut)
{
    const QHostAddress address = peers::freshLoopbackAddress();
    // Both kinds of silence are covered: 6466 and 3001 leave the connection attempt itself
    // hanging, while 8001 accepts the request and withholds the response.
    const peers::SilentPort android(address, TVDiscovery::androidTVPort), lg(address, TVDiscovery::lgPort);
    ASSERT_TRUE(android.isSilent() && lg.isSilent());
    HttpAnswer samsung(address, {});   // accepts and never answers

    std::optional<Brand> answer;
    const double start = clock.value();
    TVDiscovery::detectTVBrand(address.toString(), [&](Brand brand) { answer = brand; });
    // Half-second steps, each after the loop has settled, until the answer comes.
    while (!answer && clock.value() - start < 20) {
        // The loop runs before the clock moves, so that the next probe has started and set its own
        // time-out. Stepping earlier would take time from a probe that is not yet waiting, and the
        // total would come out wrong.
        test::spin(20);
        if (!answer)
            step(0.5);
        test::waitFor([&] { return answer.has_value(); }, 20);
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);
    // The total shows that the probes run one after another: 4 steps, then 5, then 4, each of 0.5
    // s, make 6.5 s, whereas parallel probes would end after 2.5 s. The exact comparison holds
    // because halves have exact binary values.
    EXPECT_EQ(clock.value() - start, 6.5) << "2.0 s on 6466, 2.5 s on 8001, 2.0 s on 3001";
    EXPECT_EQ(samsung.requests, 1);
}

TEST_F(BrandDetection, ASamsungProbeNeedsAPlainHost)
{
    // Pasted into a URL, these would bring in a path and query, a user, a port or bare colons, or
    // leave the host empty. They must be turned down before a request is formed.
    for (const QString &host : {u"10.0.0.1/api?x="_qs, u"user@10.0.0.1"_qs, u"10.0.0.1:80"_qs, u"fe80::1"_qs, QString()}) {
        SCOPED_TRACE(qPrintable(host));
        std::optional<Brand> answer;
        TVDiscovery::probeSamsung(host, [&](Brand brand) { answer = brand; });
        ASSERT_TRUE(test::waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
        // A probe under way would leave its time-out waiting in the manual queue, so an empty
        // queue shows that none was begun.
        EXPECT_EQ(queue.pending(), 0) << "no request, no LG probe";
    }
}

using Examination = Probes;

// The service type is judged first, then the manufacturer in the TXT record, and only then are the
// ports probed. The table sets the sources against each other: the "SAMSUNG" case has an answer on
// 8001 that names another brand and an open LG port, so Samsung can come only from the TXT record,
// matched regardless of case.
TEST_F(Examination, TellsTheBrandFromTheTypeTheManufacturerOrTheProbes)
{
    const QString android = TVDiscovery::androidTVServiceType, airplay = TVDiscovery::airPlayServiceType;
    struct Case {
        const char *name;
        QString type;
        QList<QByteArray> txt;
        QByteArray httpResponse;
        bool lgPort;
        Brand brand;
        int requests;   // HTTP probes that reached the address
    };
    const Case cases[] = {
        {"the Android TV service", android, {"manufacturer=Apple"}, samsungAnswer, true, TVBrand::androidTV, 0},
        {"an LG manufacturer, without a probe", airplay, {"manufacturer=LG Electronics"}, samsungAnswer, true, TVBrand::lg, 0},
        {"a Samsung manufacturer", airplay, {"Manufacturer=SAMSUNG"}, otherAnswer, true, TVBrand::samsung, 0},
        {"another manufacturer: probed, Samsung", airplay, {"manufacturer=Hisense"}, samsungAnswer, false, TVBrand::samsung, 1},
        {"no manufacturer: probed, LG", airplay, {"model=AppleTV"}, otherAnswer, true, TVBrand::lg, 1},
        {"probed, nothing answers", airplay, {}, otherAnswer, false, std::nullopt, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QHostAddress address = peers::freshLoopbackAddress();
        HttpAnswer samsung(address, c.httpResponse);
        std::optional<Listener> lg;
        if (c.lgPort)
            lg.emplace(address, TVDiscovery::lgPort);
        TVDiscovery discovery;
        // `probed()` and `probing()` are keyed by service type, a slash and the name, so the name
        // alone does not identify a service.
        const QString name = uniqueName(u"TV"_qs), key = c.type + u'/' + name;
        // The IPv6 address comes first on purpose: the examination has to pass over it and take
        // the IPv4 one, which is also the host the found TV must carry.
        discovery.handleResults({service(name, c.type, c.txt, {QHostAddress(u"fe80::1"_qs), address})}, c.type);
        ASSERT_TRUE(test::waitFor([&] { return discovery.probed().contains(key); }));
        EXPECT_TRUE(discovery.probing().isEmpty());
        // A service that is no TV is still remembered, with an empty value under its key; it is
        // only left out of `found()`.
        const std::optional<FoundTV> tv = c.brand ? std::optional(FoundTV{name, *c.brand, address.toString()}) : std::nullopt;
        EXPECT_EQ(discovery.probed().at(key), tv);
        EXPECT_EQ(discovery.found(), tv ? TVDiscovery::FoundTVs{*tv} : TVDiscovery::FoundTVs{});
        EXPECT_EQ(samsung.requests, c.requests);
    }
}

TEST_F(Examination, AnAppleDeviceIsDroppedWithoutAnyTraffic)
{
    const QHostAddress address = peers::freshLoopbackAddress();
    HttpAnswer samsung(address, samsungAnswer);
    // With both ports open and a Samsung answer ready, a probe sent by mistake would show up as a
    // connection.
    Listener lg(address, TVDiscovery::lgPort);
    TVDiscovery discovery;
    const QString type = TVDiscovery::airPlayServiceType, name = uniqueName(u"Apple TV"_qs);
    discovery.handleResults({service(name, type, {"manufacturer=Apple Inc."}, {address})}, type);
    EXPECT_EQ(discovery.probed().at(type + u'/' + name), std::nullopt) << "remembered at once";
    test::spin(50);
    EXPECT_EQ(samsung.connections + lg.connections, 0);
    EXPECT_TRUE(discovery.found().empty());
}

// Follows one service through repeated results: not examined without a usable address, examined
// once when an address appears, and never again after its result is stored, even if that result
// was "no TV".
TEST_F(Examination, AServiceIsExaminedOnce)
{
    const QHostAddress address = peers::freshLoopbackAddress();
    HttpAnswer samsung(address, otherAnswer);
    TVDiscovery discovery;
    const QString type = TVDiscovery::airPlayServiceType, name = uniqueName(u"Televizor"_qs), key = type + u'/' + name;

    // Without an IPv4 address a service waits for the next set.
    discovery.handleResults({service(name, type, {}, {QHostAddress(u"fe80::1"_qs)})}, type);
    // It must not be remembered yet, because a stored key would keep the service from being
    // examined when its IPv4 address arrives.
    EXPECT_FALSE(discovery.probed().contains(key));
    EXPECT_TRUE(discovery.probing().isEmpty());

    const auto tv = service(name, type, {}, {address});
    discovery.handleResults({tv, tv}, type);   // the same service on two interfaces
    EXPECT_TRUE(discovery.probing().contains(key));
    // Reported once more while the first probe is still running; the request count of 1 below
    // covers this repeat as well as the duplicate in the same set.
    discovery.handleResults({tv}, type);
    ASSERT_TRUE(test::waitFor([&] { return discovery.probed().contains(key); }));
    EXPECT_EQ(discovery.probed().at(key), std::nullopt);

    // Seen again, now naming LG: still no TV, and no second probe.
    discovery.handleResults({service(name, type, {"manufacturer=LG"}, {address})}, type);
    test::spin(50);
    EXPECT_EQ(samsung.requests, 1);
    EXPECT_TRUE(discovery.found().empty());

    // The same name under the other type is another service.
    discovery.handleResults({service(name, TVDiscovery::androidTVServiceType, {}, {address})},
                            TVDiscovery::androidTVServiceType);
    // No wait is needed here: the type alone settles the brand, so the TV is listed before
    // `handleResults` returns.
    EXPECT_EQ(discovery.found(), (TVDiscovery::FoundTVs{{name, TVBrand::androidTV, address.toString()}}));
}

TEST_F(Examination, AtMostSixteenServicesAreExaminedAtOnce)
{
    // The twenty services share one address, which shows that the limit counts services and not
    // hosts.
    const QHostAddress address = peers::freshLoopbackAddress();
    HttpAnswer samsung(address, {});   // every probe waits for its time-out
    TVDiscovery discovery;
    const QString type = TVDiscovery::airPlayServiceType;
    QList<ServiceBrowser::Result> results;
    for (int i = 0; i < 20; ++i)
        results << service(u"TV %1"_qs.arg(i), type, {}, {address});
    discovery.handleResults(results, type);
    EXPECT_EQ(discovery.probing().size(), TVDiscovery::maximumExaminations);
    ASSERT_TRUE(test::waitFor([&] { return samsung.requests > 0; }));

    step(TVDiscovery::samsungTimeout);   // the first sixteen give no TV; the other four get their turn
    ASSERT_TRUE(test::waitFor([&] { return discovery.probed().size() == 16 && discovery.probing().size() == 4; }));
    // The last four began waiting only after the first step, so they need a full time-out of their
    // own.
    step(TVDiscovery::samsungTimeout);
    ASSERT_TRUE(test::waitFor([&] { return discovery.probed().size() == 20; }));
    EXPECT_TRUE(discovery.probing().isEmpty());
}

TEST(TVDiscoveryList, StaysSortedByNameAndReplacesARenamedTV)
{
    TVDiscovery discovery;
    QSignalSpy changes(&discovery, &TVDiscovery::foundChanged);
    // Renders each entry as name and brand, so one string list checks both the content and the
    // order.
    const auto names = [&] {
        QStringList list;
        for (const FoundTV &tv : discovery.found())
            list << tv.name + u' ' + toRaw(tv.brand);
        return list;
    };
    // `changes` counts the signals of this step alone. Adding "Alfa" after "beta" gives 2, one for
    // appending and one for sorting; renaming "beta" to "Beta 2" also gives 2, one for removing
    // and one for appending, as the list is then already in order.
    struct Step { const char *name; Brand brand; QString tvName, host; QStringList list; int changes; };
    const Step steps[] = {
        {"first", TVBrand::lg, u"beta"_qs, u"10.0.0.1"_qs, {u"beta lg"_qs}, 1},
        {"a capital A sorts before a small b", TVBrand::samsung, u"Alfa"_qs, u"10.0.0.2"_qs,
         {u"Alfa samsung"_qs, u"beta lg"_qs}, 2},
        {"a new name for the same brand and host replaces the entry", TVBrand::lg, u"Beta 2"_qs, u"10.0.0.1"_qs,
         {u"Alfa samsung"_qs, u"Beta 2 lg"_qs}, 2},
        {"the same name at another host is another TV, after the equal name", TVBrand::androidTV, u"alfa"_qs,
         u"10.0.0.3"_qs, {u"Alfa samsung"_qs, u"alfa androidTV"_qs, u"Beta 2 lg"_qs}, 2},
        {"the same TV again changes nothing", TVBrand::androidTV, u"alfa"_qs, u"10.0.0.3"_qs,
         {u"Alfa samsung"_qs, u"alfa androidTV"_qs, u"Beta 2 lg"_qs}, 0},
        {"no TV changes nothing", std::nullopt, u"Apple"_qs, u"10.0.0.4"_qs,
         {u"Alfa samsung"_qs, u"alfa androidTV"_qs, u"Beta 2 lg"_qs}, 0},
    };
    int key = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        changes.clear();
        // A new key at each step keeps what is remembered about services out of the picture:
        // replacing an entry depends on brand and host only.
        discovery.add(s.brand, u"_airplay._tcp/"_qs + QString::number(++key), s.tvName, s.host);
        EXPECT_EQ(names(), s.list);
        EXPECT_EQ(changes.count(), s.changes) << "removing, appending and sorting notify each when they change the list";
    }
    // One result per key, including the repeated TV and the one that was no TV.
    EXPECT_EQ(discovery.probed().size(), 6u);
}

// Against the avahi-daemon of the test environment: services announced on loopback.
TEST(TVDiscoveryOnTheNetwork, FindsTVsAnnouncedUnderBothTypes)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString android = uniqueName(u"Android"_qs), lg = uniqueName(u"LG"_qs), apple = uniqueName(u"Apple"_qs);
    // Each on an address of its own: a TV found at the address of another one of its brand (another
    // test's, running beside this one) would replace it.
    const QHostAddress androidHost = peers::freshLoopbackAddress(), lgHost = peers::freshLoopbackAddress();
    TestServicePublisher androidService(android, TVDiscovery::androidTVServiceType, 6466, {"bt=AA:BB"}, androidHost);
    TestServicePublisher lgService(lg, TVDiscovery::airPlayServiceType, 7000, {"manufacturer=LG Electronics", "model=OLED"},
                                   lgHost);
    TestServicePublisher appleService(apple, TVDiscovery::airPlayServiceType, 7000, {"manufacturer=Apple Inc."},
                                      peers::freshLoopbackAddress());
    ASSERT_TRUE(androidService.waitEstablished() && lgService.waitEstablished() && appleService.waitEstablished());

    TVDiscovery discovery;
    discovery.start();
    EXPECT_TRUE(discovery.isBrowsing());
    // Looks only for this test's unique names, because the list may also hold TVs announced by
    // others. It returns a copy, which stays valid when the list changes.
    const auto findNamed = [&](const QString &name) -> std::optional<FoundTV> {
        for (const FoundTV &tv : discovery.found())
            if (tv.name == name)
                return tv;
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitFor([&] { return findNamed(android) && findNamed(lg); }));
    for (const auto &[name, brand, host] : {std::tuple(android, TVBrand::androidTV, androidHost), std::tuple(lg, TVBrand::lg, lgHost)}) {
        SCOPED_TRACE(qPrintable(name));
        const FoundTV tv = *findNamed(name);
        EXPECT_EQ(tv.brand, brand);
        EXPECT_EQ(tv.host, host.toString());
    }
    const QString appleKey = TVDiscovery::airPlayServiceType + u'/' + apple;
    // Apple's absence from the list proves something only once its examination has ended, so that
    // is awaited first.
    ASSERT_TRUE(test::waitFor([&] { return discovery.probed().contains(appleKey); }));
    EXPECT_EQ(discovery.probed().at(appleKey), std::nullopt);
    EXPECT_FALSE(findNamed(apple));

    // Stopped, what was found stays; started again, nothing found is added twice.
    const auto before = discovery.found();
    discovery.stop();
    EXPECT_FALSE(discovery.isBrowsing());
    androidService.withdraw();
    EXPECT_EQ(discovery.found(), before);
    discovery.start();
    // Real time for the restarted browser to report the services that are still announced; a
    // duplicate entry would appear during this wait.
    test::spin(300);
    EXPECT_EQ(std::count_if(discovery.found().begin(), discovery.found().end(),
                            [&](const FoundTV &tv) { return tv.name == lg; }),
              1);
    EXPECT_TRUE(findNamed(android)) << "a TV that left stays listed";
}

} // namespace

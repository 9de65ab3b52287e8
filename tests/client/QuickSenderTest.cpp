// The one-shot sender against test desktop hosts on loopback, with the secrets in the real keyring.
// The race's own timing (the time limit, the linger after the write, the dial limit) runs on the
// manual media clock, with the race on the test's thread; the sender as callers use it runs the
// race on its own thread in real time.
#include "ClientTestSupport.h"
#include "core/StoreTestSupport.h"

#include "Kelvor/client/ComputerBrowser.h"
#include "Kelvor/client/QuickSender.h"
#include "Kelvor/client/QuickSenderRace.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "peers/SilentPort.h"
#include "peers/TestServicePublisher.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

namespace {

using namespace clienttest;
using QuickSender::Endpoint;
using QuickSender::Failure;
using QuickSender::Outcome;
using QuickSender::ServiceName;

// Encodes as {"key":{"_0":"volumeUp","_1":0}}, 32 bytes, so its frame's length prefix is 0x20.
const RemoteMessage volumeUp = Msg::Key{SpecialKey::volumeUp, {}};

// An Outcome is an optional failure: empty means the payload was written, a value says why it was
// not. Flattening both to text lets the tests compare outcomes as strings and print them when they
// differ.
std::string show(const Outcome &outcome)
{
    return outcome ? QuickSender::textForm(*outcome).toStdString() : "sent";
}

TEST(QuickSender, DialsTheServiceThenLocalThenTailscaleAddresses)
{
    // The service is built from the computer's name, so it leads the list even for a computer with
    // no stored address. Two local addresses and one Tailscale address therefore give 1 + 2 + 1 =
    // 4 endpoints.
    const ServiceName service{u"Birou"_qs, u"_kelvor._tcp"_qs, u"local."_qs};
    struct Case { const char *name; QStringList lan, tailscale; std::vector<Endpoint> expected; };
    const Case cases[] = {
        {"no addresses: the service alone", {}, {}, {service}},
        {"two local and one Tailscale address make four",
         {u"192.168.1.5"_qs, u"fe80::1%wlan0"_qs},
         {u"100.100.1.2"_qs},
         {service, LinkEndpoint{u"192.168.1.5"_qs, 47800}, LinkEndpoint{u"fe80::1%wlan0"_qs, 47800},
          LinkEndpoint{u"100.100.1.2"_qs, 47800}}},
        {"duplicates stay", {u"10.0.0.2"_qs}, {u"10.0.0.2"_qs},
         {service, LinkEndpoint{u"10.0.0.2"_qs, 47800}, LinkEndpoint{u"10.0.0.2"_qs, 47800}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Computer takes the Tailscale list before the local one, the reverse of Case. Swapping
        // the two arguments would still compile and would only show as a wrong order of endpoints.
        const auto got = QuickSender::endpoints(Computer{u"id"_qs, u"Birou"_qs, HostPlatform::mac, c.tailscale, c.lan});
        // Must stop the test on a mismatch, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // The expected alternative chooses the comparison. A service where an address was
            // expected stops the test here, before the null pointer could be used.
            if (const auto *endpoint = std::get_if<LinkEndpoint>(&c.expected[i])) {
                const auto *gotEndpoint = std::get_if<LinkEndpoint>(&got[i]);
                ASSERT_TRUE(gotEndpoint) << i;
                EXPECT_EQ(gotEndpoint->host, endpoint->host);
                EXPECT_EQ(gotEndpoint->port, endpoint->port);
            } else {
                // An address in the place of the service becomes nullopt, which equals no
                // ServiceName, so the check fails with a message instead of dereferencing null.
                EXPECT_EQ(std::get_if<ServiceName>(&got[i]) ? std::optional(*std::get_if<ServiceName>(&got[i])) : std::nullopt,
                          std::get<ServiceName>(c.expected[i]))
                    << i;
            }
        }
    }
}

TEST(QuickSender, PayloadIsTheWidgetsHelloThenOneFramePerMessage)
{
    // The order of the JSON fields matters, since the payload is compared byte for byte. The 68
    // bytes checked below are the 0x44 of the first length prefix in every case.
    const QByteArray hello = R"({"hello":{"name":"Widget","tailscale":[],"lan":[],"platform":"ios"}})";
    ASSERT_EQ(hello.size(), 68);
    const QByteArray key = R"({"key":{"_0":"volumeUp","_1":0}})";

    struct Case { const char *name; std::vector<RemoteMessage> messages; QByteArray expected; };
    // Each frame is a four-byte big-endian length followed by that many bytes of JSON. The
    // prefixes are built with an explicit size of 4, because the zero bytes in the literal would
    // otherwise end the string at once.
    const Case cases[] = {
        {"no message: the hello alone", {}, QByteArray("\x00\x00\x00\x44", 4) + hello},
        {"one key", {volumeUp}, QByteArray("\x00\x00\x00\x44", 4) + hello + QByteArray("\x00\x00\x00\x20", 4) + key},
        {"a message that does not encode is an empty frame",
         {Msg::Move{std::nan(""), 0, 0}, volumeUp},
         QByteArray("\x00\x00\x00\x44", 4) + hello + QByteArray(4, '\0') + QByteArray("\x00\x00\x00\x20", 4) + key},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // std::string keeps the embedded zero bytes, so the prefixes take part in the comparison.
        EXPECT_EQ(QuickSender::payload(c.messages).toStdString(), c.expected.toStdString());
    }
}

TEST(QuickSender, FailuresReadAsTheirCaseName)
{
    using namespace TVQuickSender::Failures;
    // Holds quotes and a backslash on purpose: in the text form each gains a backslash in front,
    // so the sentence stays one quoted argument.
    const QString sentence = u"Televizorul a refuzat \"cererea\" \\ ."_qs;
    EXPECT_EQ(QuickSender::textForm(Failure::noComputer), u"noComputer"_qs);
    EXPECT_EQ(QuickSender::textForm(Failure::notPaired), u"notPaired"_qs);
    EXPECT_EQ(QuickSender::textForm(Failure::unreachable), u"unreachable"_qs);
    // A TV's failures read as the TV sender writes them.
    EXPECT_EQ(TVQuickSender::textForm(Timeout{}), u"timeout"_qs);
    EXPECT_EQ(TVQuickSender::textForm(NeedsPairing{}), u"needsPairing"_qs);
    EXPECT_EQ(TVQuickSender::textForm(Failed{sentence}), uR"(failed("Televizorul a refuzat \"cererea\" \\ ."))"_qs);
    // A failure that carries text reads as its case name with the quoted text in parentheses, the
    // same shape as the TV's failed above.
    EXPECT_EQ(QuickSender::textForm(QuickSender::WriteError{u"Connection reset by peer"_qs}),
              uR"(writeError("Connection reset by peer"))"_qs);
}

// The sender as the intents use it: the race on its own thread, the outcome back on this one.
class QuickSenderEndToEnd : public PairedComputerTest {
protected:
    // Takes the local addresses first, as the tests mostly need those. The name is the fixture's
    // unique one, so the service entry of the race can only find what this test announced.
    Computer computer(const QStringList &lan, const QStringList &tailscale = {}) const
    {
        return Computer{id, name, HostPlatform::mac, tailscale, lan};
    }

    // Sends and waits for the outcome; outcome() stays empty when none came.
    std::optional<Outcome> send(const std::vector<RemoteMessage> &messages, const std::optional<Computer> &to,
                                double timeout = 30)
    {
        // Both are captured by reference, so the callback writes into this frame; the waiting
        // below happens before they go out of scope.
        std::optional<Outcome> got;
        int calls = 0;
        QuickSender::send(messages, to, timeout, [&](const Outcome &outcome) {
            EXPECT_EQ(QThread::currentThread(), thread()) << "the outcome comes back on the caller's thread";
            got = outcome;
            ++calls;
        });
        // Checked before the event loop runs again. The outcome comes from the race's thread, so
        // it can reach this one only once the wait below serves events.
        EXPECT_FALSE(got) << "never from inside send";
        test::waitFor([&] { return got.has_value(); }, 20000);
        // Serves events a little longer after the first outcome, so that a second call would still
        // be counted. The check allows zero calls, since a missing outcome is reported by the
        // empty return value.
        test::spin(50);
        EXPECT_LE(calls, 1) << "the caller is resumed once";
        return got;
    }

    static QThread *thread() { return QCoreApplication::instance()->thread(); }

    // The computer's service, resolving to a port where nothing listens, so that it fails at once
    // rather than when the daemon gives up on an unknown name.
    std::unique_ptr<TestServicePublisher> announceRefusingService() const
    {
        // Listening without naming a port lets the system pick a free one. The port is read before
        // close(), as a closed server reports 0, and closing it leaves a port that refuses
        // connections.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::AnyIPv4))
            return nullptr;
        const quint16 closedPort = probe.serverPort();
        probe.close();
        auto publisher = std::make_unique<TestServicePublisher>(name, computerServiceType, closedPort,
                                                                QList<QByteArray>{"id=" + id.toUtf8()});
        // Waits until the announcement stands, so a race started afterwards can resolve the name.
        // Null means the port or the announcement failed, and the callers assert on it.
        return publisher->waitEstablished() ? std::move(publisher) : nullptr;
    }

    // Unique, so the service of one test is never another test's.
    const QString name = u"Birou "_qs + QUuid::createUuid().toString(QUuid::Id128).left(10);
};

TEST_F(QuickSenderEndToEnd, DeliversTheExactPayloadOnTheFirstReadyConnection)
{
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    // Each of the three letters takes two bytes in UTF-8, so this frame has more bytes than
    // characters. A length counted in characters would break the parsing on the host's side.
    const std::vector<RemoteMessage> messages{volumeUp, Msg::Text{u"ăîș"_qs}};
    // The first address refuses and the second is the host, so one failed dial must not end the
    // race while another can still win.
    const auto outcome = send(messages, computer({silentLoopbackAddress(), host->address().toString()}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(show(*outcome), "sent");
    EXPECT_EQ(host->streamBytes(1).toHex(' '), QuickSender::payload(messages).toHex(' '));
    // The hello and the two messages, each parsed as a frame of its own.
    ASSERT_EQ(host->received().size(), 3u);
    const auto *hello = std::get_if<Msg::Hello>(&host->received()[0].message);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->name, u"Widget"_qs);
    EXPECT_EQ(hello->platform, u"ios"_qs);
    EXPECT_TRUE(test::waitFor([&] { return host->openConnections() == 0; })) << "closed after the write";
    // The secret only keys the handshake: it must appear neither in what the host received nor in
    // the log.
    EXPECT_FALSE(host->streamBytes(1).contains(secret.toUtf8()));
    EXPECT_TRUE(test::logLinesWith(secret).isEmpty());
}

TEST_F(QuickSenderEndToEnd, ReachesTheComputerThroughItsService)
{
    TestDesktopHost::Options options = hostOptions();
    // The daemon announces its own addresses for the service: the host listens on all of them.
    options.listen = QHostAddress(QHostAddress::AnyIPv4);
    options.motion = false;
    options.announceAs = name;
    TestDesktopHost host(options);
    ASSERT_TRUE(host.listen());
    ASSERT_TRUE(host.waitAnnounced());
    // With no addresses, the service is the only endpoint, so success proves that the name was
    // resolved. The announcement is awaited first, or the lookup could run before there is
    // anything to find.
    const auto outcome = send({volumeUp}, computer({}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(show(*outcome), "sent");
    EXPECT_EQ(host.streamBytes(1), QuickSender::payload({volumeUp}));
}

TEST_F(QuickSenderEndToEnd, EveryRefusedConnectionIsUnreachableAtOnce)
{
    const auto publisher = announceRefusingService();
    ASSERT_TRUE(publisher);
    // A time limit far beyond the wait below: the outcome must come from the refusals.
    const auto outcome = send({volumeUp}, computer({silentLoopbackAddress()}, {silentLoopbackAddress()}), 600);
    ASSERT_TRUE(outcome) << "no outcome before the time limit";
    EXPECT_EQ(show(*outcome), "unreachable");
}

TEST_F(QuickSenderEndToEnd, AWrongSecretFailsTheHandshakeAndIsUnreachable)
{
    TestDesktopHost::Options options = hostOptions();
    // Differs from the secret stored for the computer, so the TCP connection succeeds and the
    // handshake fails. Nothing may be written before the handshake ends, hence the empty
    // received() below.
    options.secret = u"another secret of more than thirty-two chars"_qs;
    auto host = hostOnLoopback(options);
    const auto publisher = announceRefusingService();
    ASSERT_TRUE(host && publisher);
    const auto outcome = send({volumeUp}, computer({host->address().toString()}), 600);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(show(*outcome), "unreachable");
    EXPECT_TRUE(host->received().empty());
}

TEST_F(QuickSenderEndToEnd, WithoutAComputerOrASecretNothingIsDialled)
{
    QTcpServer listener;
    // Listens where a dial to the computer would go, so a connection made in any of the cases
    // would be left pending here.
    ASSERT_TRUE(listener.listen(QHostAddress(silentLoopbackAddress()), controlPort));
    const QString address = listener.serverAddress().toString();
    const QString unpaired = u"host-unpaired-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Makes id a computer that really is paired. The second case then shows that the selection is
    // not consulted: with no computer given, the outcome is noComputer even so.
    savePairedComputers({computer({address})});

    struct Case { const char *name; std::optional<QString> selected; std::optional<Computer> to; std::string expected; };
    const Case cases[] = {
        {"nothing selected", std::nullopt, std::nullopt, "noComputer"},
        {"a computer selected, none given", id, std::nullopt, "noComputer"},
        {"a selection naming nothing paired", u"gone"_qs, std::nullopt, "noComputer"},
        {"no secret for the computer", id, Computer{unpaired, name, HostPlatform::mac, {}, {address}}, "notPaired"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or clears the selection itself, so none inherits the one before it.
        if (c.selected)
            sharedDefaults().setString(selectedComputerIDKey, *c.selected);
        else
            sharedDefaults().remove(selectedComputerIDKey);
        const auto outcome = send({volumeUp}, c.to);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(show(*outcome), c.expected);
    }
    // Gives a dial begun in any case time to arrive before the listener is asked.
    test::spin(100);
    EXPECT_FALSE(listener.hasPendingConnections());
}

// The race itself on this thread, its delays on the manual main queue.
class QuickSenderRaceTest : public PairedComputerTest {
protected:
    void start(std::vector<Endpoint> endpoints, double timeout, std::vector<RemoteMessage> messages = {volumeUp})
    {
        // The delays go through MainQueue::after, which the manual queue holds until runDue(). The
        // time limit, the dial limit and the linger therefore pass only when a test moves the
        // clock.
        race = std::make_shared<QuickSenderRace>(std::move(endpoints), secret, QuickSender::payload(messages),
                                                 [](double seconds, std::function<void()> work) {
                                                     MainQueue::after(seconds, std::move(work));
                                                 });
        // Outcomes are appended rather than overwritten, so a second report would show as a second
        // entry.
        race->start(timeout, [this](const Outcome &outcome) { outcomes.push_back(show(outcome)); });
    }

    // Serves the network until the predicate holds, running the delayed work due meanwhile.
    bool until(const std::function<bool()> &predicate)
    {
        // Real network events are served here while the manual clock stands still, so no time-out
        // that still lies ahead can fire during the wait, however long it takes.
        return test::waitFor([&] {
            queue.runDue();
            return predicate();
        });
    }

    // Advances the clock and runs what fell due.
    void advance(double seconds)
    {
        clock.advance(seconds);
        queue.runDue();
    }

    static LinkEndpoint at(const TestDesktopHost &host) { return {host.address().toString(), host.port()}; }

    // Declared before race: members are destroyed in reverse order, so the queue outlasts the
    // fixture's hold on the race.
    MainQueue::Manual queue;
    std::shared_ptr<QuickSenderRace> race;
    std::vector<std::string> outcomes;
};

TEST_F(QuickSenderRaceTest, TheWinnerWritesTheLosersAreCancelledAndTheCallReturnsAfterTheLinger)
{
    // Accepts the connection and never answers the TLS handshake: it is still racing when a host wins.
    QTcpServer stalled;
    ASSERT_TRUE(stalled.listen(QHostAddress(silentLoopbackAddress())));
    auto first = hostOnLoopback(hostOptions());
    auto second = hostOnLoopback(hostOptions());
    ASSERT_TRUE(first && second);
    // The order fixes the indices used below: 0 is the stalled server, 1 is first and 2 is second.
    start({LinkEndpoint{stalled.serverAddress().toString(), stalled.serverPort()}, at(*first), at(*second)}, 60);

    ASSERT_TRUE(until([&] {
        // Two messages are the hello and the key. Only the winner is written to, so both come from
        // one host; the sum spares the test from knowing which.
        return first->received().size() + second->received().size() >= 2 && stalled.hasPendingConnections();
    }));
    QTcpSocket *stalledSide = stalled.nextPendingConnection();
    ASSERT_TRUE(stalledSide);
    ASSERT_TRUE(race->winnerIndex());
    EXPECT_NE(*race->winnerIndex(), 0);
    EXPECT_EQ(race->connectionCount(), 3);
    TestDesktopHost &winner = *race->winnerIndex() == 1 ? *first : *second;
    TestDesktopHost &loser = *race->winnerIndex() == 1 ? *second : *first;
    EXPECT_TRUE(until([&] { return stalledSide->state() == QAbstractSocket::UnconnectedState; })) << "cancelled";
    EXPECT_TRUE(loser.received().empty()) << "a late ready connection is cancelled, never written";
    EXPECT_TRUE(until([&] { return loser.openConnections() == 0; }));

    // The write has ended but the clock has not moved since the start, so the success is due
    // exactly lingerDelay from here: nothing 0.01 s before it, and the outcome with the last step.
    advance(QuickSender::lingerDelay - 0.01);
    EXPECT_TRUE(outcomes.empty()) << "the winner lingers after its write";
    advance(0.01);
    EXPECT_EQ(outcomes, std::vector<std::string>{"sent"});
    EXPECT_TRUE(race->isDone());
    EXPECT_TRUE(until([&] { return winner.openConnections() == 0; }));
    EXPECT_EQ(winner.streamBytes(1), QuickSender::payload({volumeUp}));
}

TEST_F(QuickSenderRaceTest, TheTimeLimitDuringTheWriteIsUnreachableExactlyOnce)
{
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    // The limit has to fall before the linger ends. The host has both frames at time 0, the limit
    // strikes at 0.2 s, and the linger is over by 0.3 s, when the race is done.
    start({at(*host)}, 0.2);
    ASSERT_TRUE(until([&] { return host->received().size() == 2; }));
    EXPECT_TRUE(outcomes.empty());

    advance(0.2);
    EXPECT_EQ(outcomes, std::vector<std::string>{"unreachable"});
    EXPECT_FALSE(race->isDone()) << "a winner already writing is not cancelled by the time limit";
    advance(0.1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"unreachable"}) << "the later success is dropped";
    EXPECT_TRUE(race->isDone());
    EXPECT_TRUE(until([&] { return host->openConnections() == 0; }));
}

TEST_F(QuickSenderRaceTest, ADialThatNeverConnectsGivesUpAfterFiveSeconds)
{
    const QHostAddress silentAddress(silentLoopbackAddress());
    peers::SilentPort silent(silentAddress, controlPort);
    ASSERT_TRUE(silent.isSilent());
    // Two dials, one to a port that does not answer and one that is refused. The limit of 60 s
    // lies far beyond the dial limit, so an outcome at 5 s can only come from the latter.
    start({LinkEndpoint{silentAddress.toString(), controlPort}, LinkEndpoint{silentLoopbackAddress(), controlPort}}, 60);
    // The refused one reports at once; the silent one holds the outcome back.
    ASSERT_TRUE(until([&] { return race->failedCount() == 1; }));
    // 4.9 s and then 0.1 s bracket the dial limit of 5 s. When it strikes, the second and last
    // connection has failed, and the race reports.
    advance(4.9);
    EXPECT_TRUE(outcomes.empty());
    advance(0.1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"unreachable"});
}

TEST_F(QuickSenderRaceTest, NothingFinishedWithinTheTimeLimitIsUnreachable)
{
    QTcpServer stalled;
    ASSERT_TRUE(stalled.listen(QHostAddress(silentLoopbackAddress())));
    // 2 s is below the dial limit of 5 s, so the time limit is what ends this race.
    start({LinkEndpoint{stalled.serverAddress().toString(), stalled.serverPort()}}, 2.0);
    ASSERT_TRUE(until([&] { return stalled.hasPendingConnections(); }));
    QTcpSocket *stalledSide = stalled.nextPendingConnection();
    advance(1.9);
    EXPECT_TRUE(outcomes.empty());
    advance(0.1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"unreachable"});
    // With no winner writing, the time limit also finishes the race at once and drops the
    // connection, unlike the case where it strikes during the linger.
    EXPECT_TRUE(race->isDone());
    EXPECT_TRUE(until([&] { return stalledSide->state() == QAbstractSocket::UnconnectedState; }));
}

} // namespace

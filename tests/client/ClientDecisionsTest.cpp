// The connection object's decisions and their limits (LinkRanking), without a network or a clock.
#include "Kelvor/client/LinkRanking.h"
#include "Kelvor/client/PhoneStats.h"
#include "Kelvor/client/RemoteClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Candidate = LinkRanking::Candidate;
using Verdict = LinkRanking::Verdict;

// The weight turns a round trip into a cost that can be compared across kinds of link, and the
// lowest cost wins. Local and direct links cost their plain round trip, while the other kinds are
// multiplied and then charged a fixed amount. Tailscale at 4 ms gives 4 x 1.5 + 5 = 11 ms, and
// Bluetooth at 1 ms gives 1 x 2 + 20 = 22 ms. The results are products of doubles, hence the
// tolerance.
TEST(LinkChoice, WeightsFavourTheDirectPath)
{
    struct Case {
        const char *name;
        LinkKind kind;
        double rtt, weight;
    };
    const Case cases[] = {
        {"local is its round trip", LinkKind::local, 0.010, 0.010},
        {"direct is its round trip", LinkKind::direct, 0.015, 0.015},
        {"Tailscale pays half again and 5 ms", LinkKind::tailscale, 0.004, 0.011},
        {"Bluetooth pays double and 20 ms", LinkKind::bluetooth, 0.001, 0.022},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(LinkRanking::weight(c.kind, c.rtt), c.weight, 1e-12);
    }
}

// A challenger must weigh strictly less than 0.8 of the active link, so two links of similar speed
// do not keep swapping places. With the active one at 20 ms the limit is 16 ms: 15 takes over,
// while 16 and 17 do not.
TEST(LinkChoice, PicksTheLightestAndTakesOverOnlyBeyondTheMargin)
{
    // The order of the candidates matters, because the first one wins both a tie and a list
    // without measurements. An empty current means nothing is active yet, and an empty chosen
    // means no link can be.
    struct Case {
        const char *name;
        std::vector<Candidate> candidates;
        std::optional<QString> current;
        std::optional<QString> chosen;
    };
    // The margin protects only an active link that is still among the candidates. In the last row
    // "lan" is gone, so "ts" is taken although it weighs 30 x 1.5 + 5 = 50 ms. An active link
    // without a round trip has no weight to compare with, so even a 1 ms rival leaves it in place.
    const Case cases[] = {
        {"no candidates, nothing active", {}, {}, {}},
        {"the active link gone from the candidates is dropped", {}, u"a"_qs, {}},
        {"local at 10 ms beats Tailscale at 4 ms (weight 11)",
         {{u"ts"_qs, LinkKind::tailscale, 0.004}, {u"lan"_qs, LinkKind::local, 0.010}}, {}, u"lan"_qs},
        {"without any rtt the first candidate", {{u"a"_qs, LinkKind::tailscale, {}}, {u"b"_qs, LinkKind::local, {}}}, {},
         u"a"_qs},
        {"a measured candidate beats an unmeasured one", {{u"a"_qs, LinkKind::local, {}}, {u"b"_qs, LinkKind::tailscale, 0.5}},
         {}, u"b"_qs},
        {"equal weights: the first met stays best", {{u"a"_qs, LinkKind::local, 0.01}, {u"b"_qs, LinkKind::direct, 0.01}},
         {}, u"a"_qs},
        {"Bluetooth at 1 ms (22) does not displace local at 20 ms",
         {{u"lan"_qs, LinkKind::local, 0.020}, {u"bt"_qs, LinkKind::bluetooth, 0.001}}, u"lan"_qs, u"lan"_qs},
        {"direct at 15 ms is under 0.8 of 20 ms and takes over",
         {{u"lan"_qs, LinkKind::local, 0.020}, {u"p2p"_qs, LinkKind::direct, 0.015}}, u"lan"_qs, u"p2p"_qs},
        {"direct at 17 ms is not 20 % better", {{u"lan"_qs, LinkKind::local, 0.020}, {u"p2p"_qs, LinkKind::direct, 0.017}},
         u"lan"_qs, u"lan"_qs},
        {"exactly 0.8 of the active weight is not enough",
         {{u"lan"_qs, LinkKind::local, 0.020}, {u"p2p"_qs, LinkKind::direct, 0.016}}, u"lan"_qs, u"lan"_qs},
        {"an active link without rtt stays", {{u"lan"_qs, LinkKind::local, {}}, {u"p2p"_qs, LinkKind::direct, 0.001}},
         u"lan"_qs, u"lan"_qs},
        {"the active link no longer a candidate: best without margin",
         {{u"ts"_qs, LinkKind::tailscale, 0.030}}, u"lan"_qs, u"ts"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkRanking::pickActive(c.candidates, c.current), c.chosen);
    }
}

// Each new sample counts for 0.3 and the earlier value for 0.7, so one slow pong moves the figure
// only partly: 0.7 x 10 + 0.3 x 20 = 13 ms.
TEST(LinkChoice, RoundTripSmoothing)
{
    EXPECT_DOUBLE_EQ(LinkRanking::smoothedRtt(std::nullopt, 0.010), 0.010) << "the first pong sets the sample";
    EXPECT_NEAR(LinkRanking::smoothedRtt(0.010, 0.020), 0.013, 1e-12);
    // The two shares add up to one, so a steady round trip stays where it is and does not drift.
    EXPECT_NEAR(LinkRanking::smoothedRtt(0.013, 0.013), 0.013, 1e-12);
}

// Casting a double outside the range of int is undefined in C++, so the value has to be limited
// before the cast. NaN needs a case of its own, since it compares false with both limits and would
// slip through them.
TEST(LinkChoice, MillisecondsRoundHalvesAwayAndSaturate)
{
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        std::optional<double> seconds;
        std::optional<int> ms;
    };
    const Case cases[] = {
        {"none before the first pong", std::nullopt, std::nullopt},
        {"4.2 ms", 0.0042, 4},
        {"a half goes up", 0.0045, 5},
        {"a negative half goes down", -0.0025, -3},
        {"zero", 0.0, 0},
        // A pong echoing an absurd time must not make the conversion undefined.
        {"far beyond the integer's range", 1e300, most},
        {"far below it", -1e300, least},
        {"infinite", inf, most},
        {"minus infinite", -inf, least},
        {"not a number has no value", std::nan(""), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkRanking::milliseconds(c.seconds), c.ms);
    }
}

// A ready link is judged by the age of its last pong, and one that is not ready by the time since
// it was opened. Both limits are exclusive: 3.5 s and 8.0 s still pass.
TEST(Tick, LimitsOfPongsReadinessAndTheTVRetry)
{
    struct Case {
        const char *name;
        bool ready;
        double now, lastPong, openedAt;
        Verdict verdict;
    };
    // The time that must not count is set far over its limit in these rows. The links that are not
    // ready have a last pong at 0, over 100 s ago, and the ready ones were opened at 90, more than
    // 8 s ago. A verdict that looked at the wrong time would close them.
    const Case cases[] = {
        {"a fresh ready link is pinged", true, 101, 100.5, 90, Verdict::ping},
        {"last pong exactly 3.5 s old: pinged", true, 103.5, 100, 90, Verdict::ping},
        {"3.6 s old: closed", true, 103.6, 100, 90, Verdict::close},
        {"not ready after exactly 8.0 s: left", false, 108, 0, 100, Verdict::leave},
        {"not ready after 8.1 s: closed", false, 108.1, 0, 100, Verdict::close},
        {"a young link that is not ready is left alone", false, 101, 0, 100, Verdict::leave},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkRanking::tickVerdict(c.ready, c.now, c.lastPong, c.openedAt), c.verdict);
    }

    // The retry needs both a failed state and strictly more than 5 s since the last attempt. The
    // two calls after this pair use a gap of 100 s, so only the state can be what refuses them.
    const TVState failed = TVStates::Failed{u"Televizorul nu răspunde."_qs};
    EXPECT_FALSE(LinkRanking::tvRetryDue(failed, 105.0, 100.0)) << "5.0 s after the attempt: not yet";
    EXPECT_TRUE(LinkRanking::tvRetryDue(failed, 106.0, 100.0)) << "the next tick retries";
    EXPECT_FALSE(LinkRanking::tvRetryDue(TVStates::Connecting{}, 200.0, 100.0)) << "only a failed driver";
    EXPECT_FALSE(LinkRanking::tvRetryDue(std::nullopt, 200.0, 100.0)) << "no driver, nothing to retry";
}

// The wait must be strictly longer than 4 s. A key never dialled is treated as if it had been
// dialled at time 0, which is why a clock standing at 4.0 still refuses it and one at 1000 does
// not.
TEST(Dialling, ThrottledToOnceEveryFourSeconds)
{
    struct Case {
        const char *name;
        std::optional<double> lastDial;
        double now;
        bool may;
    };
    const Case cases[] = {
        {"never dialled", std::nullopt, 1000, true},
        {"never dialled, but the clock has not passed 4 s", std::nullopt, 4.0, false},
        {"3.9 s after the last dial", 100.0, 103.9, false},
        {"exactly 4.0 s after", 100.0, 104.0, false},
        {"4.1 s after", 100.0, 104.1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkRanking::mayDial(c.lastDial, c.now), c.may);
    }
}

// The plan is an ordered list: Bonjour, then the local addresses, then the Tailscale ones, then
// the manual address. Each entry has a key made of a prefix and the address. A manual address gets
// the "tailscale:" prefix whatever its kind, so it coincides with a stored Tailscale address and
// is not dialled twice.
TEST(Dialling, EveryWayToTheSelectedComputer)
{
    using Dial = std::tuple<QString, LinkKind>;
    // In this initializer the Tailscale list comes before the local one. Both are string lists, so
    // swapping them would still compile.
    const Computer selected{u"me"_qs, u"Birou"_qs, HostPlatform::mac, {u"100.100.1.2"_qs}, {u"192.168.1.5"_qs, u"10.0.0.7"_qs}};
    const Computer other{u"other"_qs, u"Acasă"_qs, HostPlatform::windows, {u"100.90.9.9"_qs}, {u"192.168.1.9"_qs}};
    struct Case {
        const char *name;
        QString manual;
        std::optional<LinkEndpoint> bonjour;
        bool bonjourReady;
        std::vector<Dial> plan;
    };
    // The later rows set bonjourReady without giving an endpoint. The flag alone drops the stored
    // local addresses, which leaves just the Tailscale address and whatever the manual one adds.
    const Case cases[] = {
        {"local and Tailscale addresses",
         {},
         {},
         false,
         {{u"lan:192.168.1.5"_qs, LinkKind::local},
          {u"lan:10.0.0.7"_qs, LinkKind::local},
          {u"tailscale:100.100.1.2"_qs, LinkKind::tailscale}}},
        {"the Bonjour service first",
         {},
         LinkEndpoint{u"birou.local"_qs, 47800},
         false,
         {{u"bonjour"_qs, LinkKind::local},
          {u"lan:192.168.1.5"_qs, LinkKind::local},
          {u"lan:10.0.0.7"_qs, LinkKind::local},
          {u"tailscale:100.100.1.2"_qs, LinkKind::tailscale}}},
        {"a ready Bonjour link makes local addresses redundant",
         {},
         LinkEndpoint{u"birou.local"_qs, 47800},
         true,
         {{u"bonjour"_qs, LinkKind::local}, {u"tailscale:100.100.1.2"_qs, LinkKind::tailscale}}},
        {"a manual address outside Tailscale's block is dialled as local",
         u"192.168.1.50"_qs,
         {},
         true,
         {{u"tailscale:100.100.1.2"_qs, LinkKind::tailscale}, {u"tailscale:192.168.1.50"_qs, LinkKind::local}}},
        {"a manual address equal to one of ours is dialled once",
         u"100.100.1.2"_qs,
         {},
         true,
         {{u"tailscale:100.100.1.2"_qs, LinkKind::tailscale}}},
        {"a manual address of another paired computer is never ours (Tailscale)",
         u"100.90.9.9"_qs,
         {},
         true,
         {{u"tailscale:100.100.1.2"_qs, LinkKind::tailscale}}},
        {"nor one of its local addresses", u"192.168.1.9"_qs, {}, true, {{u"tailscale:100.100.1.2"_qs, LinkKind::tailscale}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Dial> got;
        // All paired computers are passed along with the selected one, since that is how a manual
        // address belonging to another computer can be recognised and left out.
        for (const auto &dial :
             LinkRanking::dialPlan(selected, {selected, other}, c.manual, c.bonjour, c.bonjourReady)) {
            got.emplace_back(dial.key, dial.kind);
            // Bonjour brings its own port with the endpoint, while the stored and manual addresses
            // carry none and get controlPort.
            EXPECT_EQ(dial.endpoint.port, dial.key == u"bonjour"_qs ? 47800 : controlPort);
            if (dial.key != u"bonjour"_qs) {
                EXPECT_EQ(dial.endpoint.host, dial.key.section(u':', 1));
            }
        }
        EXPECT_EQ(got, c.plan);
    }
}

// A store written before lists were bounded (or from a pairing link) may hold thousands of
// addresses; only what a hello would keep is dialled, the manual address and Bonjour on top.
TEST(Dialling, AtMostSixteenStoredAddressesOfEachKind)
{
    // Each round adds one valid and one malformed local entry, 6000 in all. This tells a limit on
    // usable addresses from a limit on raw entries: cutting the list to 16 before checking it
    // would leave only 8 addresses to dial.
    QStringList lan, tailscale;
    for (int i = 0; i < 3000; ++i) {
        lan << u"10.%1.%2.1"_qs.arg(i / 256).arg(i % 256) << u"not an address"_qs;
        tailscale << u"100.100.%1.%2"_qs.arg(i / 256).arg(i % 256);
    }
    const Computer selected{u"me"_qs, u"Birou"_qs, HostPlatform::mac, tailscale, lan};
    const auto plan =
        LinkRanking::dialPlan(selected, {selected}, u"100.64.0.9"_qs, LinkEndpoint{u"birou.local"_qs, 47800}, false);
    QStringList keys;
    for (const auto &dial : plan)
        keys << dial.key;
    QStringList expected{u"bonjour"_qs};
    // The first 32 entries hold exactly 16 valid addresses, alternating with the malformed ones.
    for (const QString &address : lan.first(32))
        if (address != u"not an address"_qs)
            expected << u"lan:"_qs + address;
    // The manual address is the seventeenth key with this prefix, because the limit applies to the
    // stored lists only. The whole plan has 1 + 16 + 16 + 1 = 34 entries.
    for (const QString &address : tailscale.first(16) + QStringList{u"100.64.0.9"_qs})
        expected << u"tailscale:"_qs + address;
    EXPECT_EQ(keys, expected);
}

// The check splits the text at the dots, drops the pieces that are not integers and then wants
// exactly four numbers, the first being 100 and the second from 64 to 127. "100.100.5.7.x" has
// four left and passes, while the oversized third number in the last row leaves three and fails.
TEST(Dialling, TailscaleAddresses)
{
    struct Case {
        const char *host;
        bool tailscale;
    };
    const Case cases[] = {
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.100.1.2", true},
        {"100.128.0.1", false},
        {"100.63.0.1", false},
        {"10.64.0.1", false},
        {"100.64.1", false},
        {"100.100.5.7.x", true},     // the non-numeric piece is dropped before the count
        {"100..64.1.2", true},       // so is the empty one
        {"+100.+64.1.2", true},      // a sign is part of a number
        {"100.64.-1.999", true},     // the last two may be any integers
        {"100.64.1.2.3", false},
        {"100.6 4.1.2", false},      // a blank is no digit
        {"", false},
        {"birou.local", false},
        {"100.64.99999999999999999999.1", false},   // too large to be a number at all
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTailscaleAddress(QString::fromUtf8(c.host)), c.tailscale) << c.host;
}

// A TV state, when there is one, decides alone and the link flags are not considered. Without it,
// an active link means connected, links without an active one mean connecting, and no links mean
// searching. A missing name falls back to a fixed word, so the connected state has a name to show.
TEST(ClientState, DerivedFromTheTVOrTheLinks)
{
    using State = RemoteClient::State;
    const std::optional<QString> birou = u"Birou"_qs;
    const std::optional<QString> none;
    struct Case {
        const char *name;
        std::optional<TVState> tv;
        bool hasActive, hasLinks;
        std::optional<QString> selectedName, tvName;
        State state;
        const char *text;
    };
    const Case cases[] = {
        {"an active link shows the computer", {}, true, true, birou, none, RemoteClient::Connected{u"Birou"_qs},
         R"(connected("Birou"))"},
        {"an active link for a selection naming nothing", {}, true, true, none, none,
         RemoteClient::Connected{u"Calculator"_qs}, R"(connected("Calculator"))"},
        {"links but none active", {}, false, true, birou, none, RemoteClient::Connecting{}, "connecting"},
        {"no links", {}, false, false, birou, none, RemoteClient::Searching{}, "searching"},
        {"a connected TV shows its name", TVStates::Connected{}, true, true, birou, u"Sufragerie"_qs,
         RemoteClient::Connected{u"Sufragerie"_qs}, R"(connected("Sufragerie"))"},
        {"a connected TV missing from the list", TVStates::Connected{}, false, false, none, none,
         RemoteClient::Connected{u"TV"_qs}, R"(connected("TV"))"},
        {"any other TV state is connecting, whatever the links", TVStates::NeedsCode{}, true, true, birou, none,
         RemoteClient::Connecting{}, "connecting"},
        {"a failed TV too", TVStates::Failed{u"x"_qs}, false, false, none, none, RemoteClient::Connecting{}, "connecting"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const State state = LinkRanking::deriveState(c.tv, c.hasActive, c.hasLinks, c.selectedName, c.tvName);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(LinkRanking::describe(state), QString::fromUtf8(c.text));
    }
}

// The gaps are the differences between neighbouring times, so n moves give n - 1 gaps and fewer
// than two moves give no line.
TEST(PhoneStats, SummaryOfASecond)
{
    struct Case {
        const char *name;
        std::vector<double> times;
        int events, coalesced;
        std::optional<QString> summary;
    };
    // In the second row the gaps 40, 10 and 8 ms are sorted to 8, 10 and 40. Index 3 x 0.5, cut to
    // 1, gives a p50 of 10, and index 3 x 0.95, cut to 2, gives a p95 of 40. Samples per event is
    // coalesced over events, 5 / 2 = 2.50 in the first row, and reads 0.00 when there were no
    // events.
    const Case cases[] = {
        {"gaps of 16, 17 and 17 ms", {0.000, 0.016, 0.033, 0.050}, 2, 5,
         u"moves=4 sampleGap p50=17.0 p95=17.0 max=17.0 ms, touchEvents=2 samples/event=2.50"_qs},
        {"unsorted gaps are sorted first", {0.0, 0.040, 0.050, 0.058}, 3, 3,
         u"moves=4 sampleGap p50=10.0 p95=40.0 max=40.0 ms, touchEvents=3 samples/event=1.00"_qs},
        {"moves relayed without touch events", {1.0, 1.0333}, 0, 0,
         u"moves=2 sampleGap p50=33.3 p95=33.3 max=33.3 ms, touchEvents=0 samples/event=0.00"_qs},
        {"a single move gives no line", {0.5}, 4, 9, std::nullopt},
        {"no moves give no line", {}, 4, 9, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneStats stats;
        stats.times = c.times;
        stats.events = c.events;
        stats.coalesced = c.coalesced;
        EXPECT_EQ(stats.summary(), c.summary);
        // The rows without a summary start with 4 events and 9 coalesced samples, so these checks
        // also prove that a second too quiet for a line does not carry its counts into the next.
        EXPECT_TRUE(stats.times.empty()) << "every summary starts the counters again";
        EXPECT_EQ(stats.events, 0);
        EXPECT_EQ(stats.coalesced, 0);
    }
}

TEST(PhoneStats, PercentilesPickByIndex)
{
    // Twenty gaps of 1..20 ms: p50 is index 10 (11 ms), p95 index 19 (20 ms).
    PhoneStats stats;
    double t = 0;
    stats.times.push_back(t);
    // The longest gap goes in first, so the result depends on sorting. Unsorted, index 10 would
    // read 10 ms and index 19 would read 1 ms.
    for (int gap = 20; gap >= 1; --gap)
        stats.times.push_back(t += gap / 1000.0);
    const auto summary = stats.summary();
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->startsWith(u"moves=21 sampleGap p50=11.0 p95=20.0 max=20.0 ms"_qs)) << summary->toStdString();
}

TEST(PhoneStats, NumbersIgnoreTheLocale)
{
    // A Romanian locale writes decimal commas; the host parses these lines, so they must not change.
    test::RomanianLocale romanian;
    KELVOR_REQUIRE_ROMANIAN_LOCALE(romanian);
    // Without this check the test could pass under a locale that writes decimal points and would
    // prove nothing.
    ASSERT_EQ(QLocale().toString(16.7, 'f', 1), u"16,7"_qs) << "the locale writes decimal commas";
    PhoneStats stats;
    stats.times = {0.0, 0.0167};
    stats.events = 3;
    stats.coalesced = 4;
    EXPECT_EQ(stats.summary(), u"moves=2 sampleGap p50=16.7 p95=16.7 max=16.7 ms, touchEvents=3 samples/event=1.33"_qs);
}

} // namespace

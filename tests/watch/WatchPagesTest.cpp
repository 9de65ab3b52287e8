// The watch's pages over a link that reached a phone: drags, taps and the crown as the phone
// receives them, the haptics they play, the status line, and the device list.

#include "WatchTestSupport.h"

#include "KelvorWatch/DevicesPage.h"
#include "KelvorWatch/TrackpadPage.h"
#include "platform/Haptics.h"

#include <QJsonDocument>
#include <QVariantMap>

using namespace watchtest;

namespace {

const HapticRequest click = HapticRequest::watch(HapticRequest::WatchType::click);
const HapticRequest success = HapticRequest::watch(HapticRequest::WatchType::success);

// Both pages work over the fixture's one link, so what either sends shows up in the same list, in
// order.
class Pages : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        trackpad = std::make_unique<TrackpadPage>(*link);
        devices = std::make_unique<DevicesPage>(*link);
        // The haptics recorder is shared by the whole process and may still hold what an earlier
        // test played.
        Haptics::shared().clear();
    }
    // A drag through the points (translations from where it began), the time after each step.
    void drag(const std::vector<QPointF> &path, double seconds)
    {
        // The touch begins with no translation; a path without points is thus a touch that lifts
        // where it landed.
        trackpad->dragChanged({0, 0});
        for (const QPointF &p : path)
            trackpad->dragChanged(p);
        // The points above take no time on the manual clock, so this is both how long the touch is
        // held and the time in which the moves' batch can go out before the finger lifts.
        advance(seconds);
        trackpad->dragEnded();
        advance(1);   // the last batch goes out
    }
    void context(const char *json)
    {
        phone->session.updateApplicationContext(QJsonDocument::fromJson(json).object());
        const QJsonObject sent = QJsonDocument::fromJson(json).object();
        // Waits on the session, not on a page, because a new context may leave the status as it
        // was. A failed ASSERT leaves this helper only, and the test goes on.
        ASSERT_TRUE(test::waitFor([&] { return session.receivedApplicationContext() == sent; }));
    }

    std::unique_ptr<TrackpadPage> trackpad;
    std::unique_ptr<DevicesPage> devices;
};

} // namespace

TEST_F(Pages, DragsMoveAndShortTouchesClick)
{
    struct Case {
        const char *name;
        std::vector<QPointF> path;
        double held;
        QStringList sent;
        size_t clicks;
    };
    // Moves are scaled by 3.2, so (2, -1) gives 6.4 and -3.2. Whether a touch is a tap depends on
    // the length of its path: steps of 3 and 2 make 5 and still click, 6 and 8 make 10 and do not.
    // The last case travels 12 points, too far for a tap, while its moves cancel within one batch
    // and nothing is sent.
    const Case cases[] = {
        {"a step of (2, -1) moves (6.4, -3.2), and so short a path is a tap", {{2, -1}}, 0.1,
         {u"1 6.4 -3.2"_qs, uR"({"c":"left"})"_qs}, 1},
        {"a touch that lifts without moving after 0.3 s is a left click", {}, 0.3, {uR"({"c":"left"})"_qs}, 1},
        {"after 0.6 s it is a right click", {}, 0.6, {uR"({"c":"right"})"_qs}, 1},
        {"0.5 s exactly is still a left click", {}, 0.5, {uR"({"c":"left"})"_qs}, 1},
        {"a path of 5 points sends its moves, then a click", {{3, 0}, {3, 2}}, 0.1,
         {u"1 9.6 6.4"_qs, uR"({"c":"left"})"_qs}, 1},
        {"a path of 10 points sends only moves", {{6, 8}}, 0.1, {u"1 19.2 25.6"_qs}, 0},
        {"back and forth adds up the path, not the distance", {{3, 0}, {0, 0}, {3, 0}, {0, 0}}, 0.1, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Haptics::shared().clear();
        drag(c.path, c.held);
        EXPECT_EQ(sentSinceLast(), c.sent);
        EXPECT_EQ(Haptics::shared().played(), std::vector<HapticRequest>(c.clicks, click));
    }
}

TEST_F(Pages, EachCrownChangeIsOneScrollMessage)
{
    trackpad->crownChanged(0.1);
    trackpad->crownChanged(0);
    // A change of 0.1 scrolls by 1.8, which is 18 times as much. The two opposite changes arrive
    // separately; summed in a batch, as moves are, they would cancel out.
    EXPECT_EQ(sentSinceLast(), (QStringList{u"2 0 1.8"_qs, u"2 0 -1.8"_qs}));

    // The wheel turns the crown a tenth per notch, within its range, and only changes are sent.
    trackpad->wheel(120);
    trackpad->wheel(-240);
    EXPECT_DOUBLE_EQ(trackpad->crown(), -0.1);
    // Far more notches than the range holds, so the crown stops at its limit. The message carries
    // the way really travelled: from -0.1 to a limit of 1000000 it is 18 × 1000000.1 = 18000001.8,
    // sent as 18000002 because floats of that size are 2 apart.
    trackpad->wheel(std::numeric_limits<int>::max());
    EXPECT_EQ(trackpad->crown(), TrackpadPage::crownLimit);
    trackpad->wheel(120);   // at the end of its range: no change, nothing sent
    EXPECT_EQ(sentSinceLast(), (QStringList{u"2 0 1.8"_qs, u"2 0 -3.6"_qs, u"2 0 18000002"_qs}));
}

TEST_F(Pages, TapsAreFeltEvenWhenThePhoneIsAway)
{
    phone.reset();
    ASSERT_TRUE(test::waitFor([&] { return !link->phoneReachable(); }));
    trackpad->dragChanged({0, 0});
    trackpad->dragEnded();
    // The haptic answers the touch itself, not the delivery of the click, which has no phone to go
    // to.
    EXPECT_EQ(Haptics::shared().played(), std::vector<HapticRequest>{click});
    devices->select(u"tv"_qs);
    // The selection changes on the watch without waiting for a phone to confirm it.
    EXPECT_EQ(link->selectedID(), u"tv"_qs);
    EXPECT_EQ(Haptics::shared().played(), (std::vector<HapticRequest>{click, success}));
}

TEST_F(Pages, StatusFollowsTheLink)
{
    struct Case { const char *name; const char *context; QString status; QString icon; };
    // The cases share one link and their order matters: a context without a selection keeps the
    // earlier one, so the row with none must come before the row that selects "a". In the last row
    // "zz" is in no list, and the status falls back to the general title.
    const Case cases[] = {
        {"reachable, not connected", R"({"devices":[],"connected":false})", u"iPhone-ul se conectează…"_qs,
         u"iphone.slash"_qs},
        {"connected without a selection", R"({"devices":[{"id":"a","name":"Birou"}],"connected":true})",
         u"Trackpad"_qs, u"cursorarrow.rays"_qs},
        {"connected to a device the list names", R"({"devices":[{"id":"a","name":"Birou"}],"connected":true,
         "selected":"a"})", u"Birou"_qs, u"cursorarrow.rays"_qs},
        {"a selection that names no device", R"({"devices":[{"id":"a","name":"Birou"}],"connected":true,
         "selected":"zz"})", u"Trackpad"_qs, u"cursorarrow.rays"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        context(c.context);
        EXPECT_EQ(trackpad->status(), c.status);
        EXPECT_EQ(trackpad->icon(), c.icon);
    }
    phone.reset();
    ASSERT_TRUE(test::waitFor([&] { return !link->phoneReachable(); }));
    // The last context said connected, yet a phone out of reach takes precedence in the status.
    EXPECT_EQ(trackpad->status(), u"Deschide Kelvor pe iPhone"_qs);
}

TEST_F(Pages, DevicesAreListedAndPickedAtOnce)
{
    EXPECT_TRUE(devices->empty());
    context(R"({"devices":[{"id":"a","name":"Birou","symbol":"macbook"},{"id":"t","name":"TV","symbol":"tv"}],
        "connected":true,"selected":"a"})");
    const auto row = [](const char *id, const char *name, const char *symbol, bool selected) {
        return QVariant(QVariantMap{{u"deviceID"_qs, QString::fromUtf8(id)}, {u"name"_qs, QString::fromUtf8(name)},
                                    {u"symbol"_qs, QString::fromUtf8(symbol)}, {u"selected"_qs, selected}});
    };
    EXPECT_EQ(test::rowMaps(devices->rowModel()),
              (QVariantList{row("a", "Birou", "macbook", true), row("t", "TV", "tv", false)}));

    devices->select(u"t"_qs);
    // Checked without a wait: the mark moves to the picked row at once, before the phone could
    // send a new context.
    EXPECT_EQ(test::rowMaps(devices->rowModel()),
              (QVariantList{row("a", "Birou", "macbook", false), row("t", "TV", "tv", true)}));
    EXPECT_EQ(Haptics::shared().played(), std::vector<HapticRequest>{success});
    devices->refresh();
    // The pick sends its own message, then refresh greets the phone again, in that order.
    EXPECT_EQ(sentSinceLast(), (QStringList{uR"({"select":"t"})"_qs, uR"({"hello":1})"_qs}));
}

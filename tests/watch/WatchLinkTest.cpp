// The watch link: the bytes of its data messages, the batching of pointer deltas on a manual
// clock, sending only while the phone is there, greeting it, and taking its context.

#include "WatchTestSupport.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace watchtest;

namespace {

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

using Device = WatchLink::Device;

class WatchLinkToPhone : public LinkFixture {};

} // namespace

TEST(WatchLinkBytes, DataMessagesAreTheKindThenTwoBigEndianFloats)
{
    struct Case { const char *name; quint8 kind; float x, y; const char *hex; };
    // The first row reads as 01 for the kind, 3f800000 for 1.0 and c0000000 for -2.0: nine bytes,
    // highest byte first. In the last row 80000000 is negative zero, which an integer conversion
    // or a comparison with zero would lose.
    const Case cases[] = {
        {"a move of 1, -2", 1, 1.0f, -2.0f, "013f800000c0000000"},
        {"a move of -3.2, 6.4", 1, -3.2f, 6.4f, "01c04ccccd40cccccd"},
        {"a crown step of 0.1", 2, 0.0f, 1.8f, "02000000003fe66666"},
        {"negative zero keeps its sign bit", 2, -0.0f, 0.0f, "028000000000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WatchLink::dataMessage(c.kind, c.x, c.y).toHex(), QByteArray(c.hex));
    }
}

TEST(WatchLinkBytes, ErrorLinesAreOneLineOfPlainText)
{
    EXPECT_EQ(WatchLink::errorLine(u"telefonul nu e accesibil"_qs), u"Kelvor watch: telefonul nu e accesibil"_qs);
    EXPECT_EQ(WatchLink::errorLine(u"a\nb\r%s\u2028"_qs), u"Kelvor watch: a\\u000ab\\u000d%s\\u2028"_qs);
}

TEST_F(WatchLinkToPhone, DeltasWithinAWindowGoAsOneMessage)
{
    struct Step { double at; double dx, dy; };
    struct Case { const char *name; std::vector<Step> steps; QStringList sent; };
    // A batch goes out when |dx| + |dy| is above 0.1: 0.05 + 0.04 is dropped, while 0.06 + 0.05 is
    // sent although its signed sum is near zero. In the last case the delta at 0.05 opens a window
    // to 0.083 that also takes the one at 0.07, giving 2 + 4 = 6; on a fixed grid of 0.033 s those
    // two would part.
    const Case cases[] = {
        {"two deltas within 0.033 s are summed", {{0, 1.0, 0}, {0.02, 0.5, 0}}, {u"1 1.5 0"_qs}},
        {"a batch of 0.1 or less is dropped, not carried", {{0, 0.05, 0.04}, {0.05, 0.2, 0}}, {u"1 0.2 0"_qs}},
        {"|dx| + |dy| counts both ways", {{0, -0.06, 0.05}}, {u"1 -0.06 0.05"_qs}},
        {"the window opens with the batch's first delta",
         {{0, 1, 0}, {0.05, 2, 0}, {0.07, 4, 0}, {0.1, 8, 0}}, {u"1 1 0"_qs, u"1 6 0"_qs, u"1 8 0"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The clock runs on from case to case, so each step's time counts from here, and the clock
        // is advanced by what is left to reach it.
        const double start = clock.value();
        for (const auto &step : c.steps) {
            advance(start + step.at - clock.value());
            link->move(step.dx, step.dy);
        }
        // Long enough to close the last window, so its batch is sent or dropped before the check.
        advance(1);
        EXPECT_EQ(sentSinceLast(), c.sent);
    }
}

TEST_F(WatchLinkToPhone, NothingIsSentOrKeptWhileThePhoneIsAway)
{
    phone.reset();
    // The link learns of the loss through its session, so the sends below must wait until it has
    // noticed.
    ASSERT_TRUE(test::waitFor([&] { return !link->phoneReachable(); }));
    link->send({{u"c"_qs, u"left"_qs}});
    link->sendData(WatchLink::scrollKind, 0, 1.8f);
    link->move(5, 5);
    // Lets the window of the move above run out while the phone is still away; a batch left
    // pending could otherwise go out after the greeting.
    advance(1);

    // When the phone is back, the link greets it and nothing from before follows.
    phone = std::make_unique<Phone>();
    ASSERT_TRUE(test::waitFor([&] { return link->phoneReachable(); }));
    EXPECT_EQ(sentSinceLast(), QStringList{uR"({"hello":1})"_qs});
}

TEST_F(WatchLinkToPhone, ThePhonesContextReachesTheProperties)
{
    QSignalSpy devices(link.get(), &WatchLink::devicesChanged);
    phone->session.updateApplicationContext(object(R"({"devices":[{"id":"a","name":"Birou","symbol":"macbook"}],
        "connected":true,"selected":"a"})"));
    ASSERT_TRUE(test::waitFor([&] { return link->connected(); }));
    EXPECT_EQ(link->devices(), (std::vector<Device>{{u"a"_qs, u"Birou"_qs, u"macbook"_qs}}));
    EXPECT_EQ(link->selectedID(), u"a"_qs);
    // One context that changes the list, the connection and the selection announces the devices
    // once.
    EXPECT_EQ(devices.count(), 1);
}

TEST(WatchLinkContext, EachKeyIsAppliedOrIgnoredOnItsOwn)
{
    struct Case {
        const char *name;
        const char *context;
        std::vector<Device> devices;
        std::optional<QString> selected;
        bool connected;
    };
    const std::vector<Device> before{{u"old"_qs, u"Vechi"_qs, u"pc"_qs}};
    // A row that lacks a name costs only itself, but a value of the wrong type costs the whole
    // list. The other keys still count: in the third case the selection becomes "b" although the
    // list was refused and the old one has no such device. A "connected" of 1 is not taken as
    // true.
    const Case cases[] = {
        {"a row with only id and name gets the default symbol; no selection keeps the old one",
         R"({"devices":[{"id":"a","name":"Birou"}],"connected":true})",
         {{u"a"_qs, u"Birou"_qs, u"desktopcomputer"_qs}}, u"old"_qs, true},
        {"a row without a name is skipped, the others keep their order",
         R"({"devices":[{"id":"a","name":"A"},{"id":"b"},{"id":"c","name":"C","symbol":"tv"}]})",
         {{u"a"_qs, u"A"_qs, u"desktopcomputer"_qs}, {u"c"_qs, u"C"_qs, u"tv"_qs}}, u"old"_qs, false},
        {"one row holding a number spoils the whole list",
         R"({"devices":[{"id":"a","name":"A"},{"id":"b","name":2}],"selected":"b"})", before, u"b"_qs, false},
        {"a list that is no list is ignored", R"({"devices":{"id":"a","name":"A"},"connected":1})", before,
         u"old"_qs, false},
        {"an empty list empties it", R"({"devices":[],"selected":7})", {}, u"old"_qs, false},
    };
    test::TempHome home;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WatchSession idle(WatchSession::Role::watch);   // no phone answers here: the link only listens
        WatchLink link(idle);
        // Gives each case a fresh link with a known list and selection, so that a kept value can
        // be told from an empty one.
        link.apply(object(R"({"devices":[{"id":"old","name":"Vechi","symbol":"pc"}],"selected":"old"})"));
        link.apply(object(c.context));
        EXPECT_EQ(link.devices(), c.devices);
        EXPECT_EQ(link.selectedID(), c.selected);
        EXPECT_EQ(link.connected(), c.connected);
    }
}

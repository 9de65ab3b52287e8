// The watch connection: its frames, and the phone's and the watch's ends meeting over the real
// socket in a private runtime folder, each refusing an end that runs as another user.

#include "TestSupport.h"
#include "peers/TestWatch.h"
#include "platform/WatchFrames.h"
#include "platform/WatchSession.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using State = WatchSession::ActivationState;
using WatchFrames::Frame;

// Builds the big-endian length that opens a frame. It counts the kind byte and the payload but not
// its own four bytes, and any value may be given, so a test can announce more than it sends.
QByteArray header(quint32 length)
{
    // No byte stays uninitialized, because qToBigEndian writes all four bytes of a quint32.
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

// Put together by hand instead of through WatchFrames::encode, so the encode test compares against
// independent bytes. frame(3, "xyz") is 00 00 00 04, then 03, then the three letters: eight bytes
// announcing four.
QByteArray frame(quint8 kind, const QByteArray &payload)
{
    return header(quint32(payload.size() + 1)) + char(kind) + payload;
}

// A session with its events kept, in the order they came.
struct Recorded {
    // The handlers capture this, so an instance has to stay where it was constructed. They are set
    // before activate() can be called, so no event of the activation is missed.
    explicit Recorded(WatchSession::Role role) : session(role)
    {
        session.onActivationComplete = [this](State state, const std::optional<QString> &error) {
            completions.push_back(state);
            lastError = error;
        };
        session.onMessage = [this](const QJsonObject &m) { messages.push_back(m); };
        session.onMessageData = [this](const QByteArray &d) { data.push_back(d); };
        session.onApplicationContext = [this](const QJsonObject &c) { contexts.push_back(c); };
        // Asks the session at the moment of the change, so {true, false} reads as one arrival
        // followed by one departure.
        session.onReachabilityChange = [this] { reachability.push_back(session.isReachable()); };
    }
    // True means only that a completion came, whatever state it carried: a second phone gets true
    // here together with notActivated. Callers therefore check completions as well.
    bool activate()
    {
        session.activate();
        return test::waitFor([&] { return !completions.empty(); });
    }

    WatchSession session;
    std::vector<State> completions;
    std::optional<QString> lastError;
    std::vector<QJsonObject> messages;
    std::vector<QByteArray> data;
    std::vector<QJsonObject> contexts;
    std::vector<bool> reachability;
    // Filled by no handler of the session; the tests pass it through keep() to the sends whose
    // failures they want to see.
    std::vector<QString> errors;
};

// The handler refers to the caller's vector and is called after the send has returned, so the
// vector must outlive the pending send.
WatchSession::ErrorHandler keep(std::vector<QString> &errors)
{
    return [&errors](const QString &description) { errors.push_back(description); };
}

// The kelvor-peer-watch program as the user nobody; its JSON lines kept.
struct OtherUserPeer : test::ChildProcess {
    // The first word of asOtherUser() is the program to start; its other words go before the
    // peer's path and arguments. The result is dereferenced unchecked, so the tests call
    // KELVOR_REQUIRE_OTHER_USER() before making one.
    explicit OtherUserPeer(const QStringList &arguments)
        : ChildProcess(test::asOtherUser()->first(),
                       test::asOtherUser()->mid(1) + QStringList{QStringLiteral(KELVOR_WATCH_PEER)} + arguments)
    {
    }
};

} // namespace

TEST(WatchFrames, YieldsFramesAsTheyComplete)
{
    // The chunks go to one reader in turn; frames lists what comes out over all of them, and
    // corrupt is the state after the last.
    struct Case {
        const char *name;
        QByteArrayList chunks;
        std::vector<Frame> frames;
        bool corrupt;
    };
    const QByteArray hello = R"({"hello":1})";
    const Case cases[] = {
        {"a header alone waits for its frame", {header(12)}, {}, false},
        {"two frames in one chunk", {frame(2, hello) + frame(3, "123456789")}, {{2, hello}, {3, "123456789"}}, false},
        {"one frame byte by byte", [&] {
             // Eight chunks of one byte each: the reader has to keep partial headers and payloads
             // between appends and give nothing until the eighth.
             QByteArrayList bytes;
             for (const char b : frame(3, "xyz"))
                 bytes << QByteArray(1, b);
             return bytes;
         }(), {{3, "xyz"}}, false},
        {"a channel this side does not know is still a frame", {frame(9, "?")}, {{9, "?"}}, false},
        {"a frame of the channel byte alone", {frame(3, "")}, {{3, ""}}, false},
        {"the longest frame the reader takes", {frame(1, QByteArray(99, 'a'))}, {{1, QByteArray(99, 'a')}}, false},
        {"one byte over the limit", {header(101) + QByteArray(101, 'a')}, {}, true},
        {"a header too short to name a channel", {header(0) + frame(2, hello)}, {}, true},
        {"frames before a broken header still come out", {frame(2, hello) + header(0xffffffff)}, {{2, hello}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 100 includes the kind byte, so a payload of 99 passes, while a header
        // announcing 101 makes the reader corrupt.
        WatchFrames::Reader reader(100);
        std::vector<Frame> got;
        for (const auto &chunk : c.chunks) {
            reader.append(chunk);
            // One chunk can complete several frames, so the reader is drained after each append.
            // next() comes back empty for an unfinished frame and for a broken one alike, which is
            // why isCorrupt() is checked separately.
            while (auto next = reader.next())
                got.push_back(*next);
        }
        EXPECT_EQ(got, c.frames);
        EXPECT_EQ(reader.isCorrupt(), c.corrupt);
    }
}

TEST(WatchFrames, EncodesWithinTheLimitAndReadsOnlyObjects)
{
    // Here too the limit counts the kind byte: "abc" makes 4 and fits, "abcd" makes 5 and yields
    // no frame at all rather than a shortened one.
    EXPECT_EQ(WatchFrames::encode(WatchFrames::Kind::data, "abc", 4), frame(3, "abc"));
    EXPECT_EQ(WatchFrames::encode(WatchFrames::Kind::data, "abcd", 4), std::nullopt);

    // Valid JSON is not enough, as the top level has to be an object; an empty payload gives
    // nullopt, not an empty object.
    struct Case { const char *name; QByteArray payload; std::optional<QJsonObject> dictionary; };
    const Case cases[] = {
        {"an object", R"({"c":"left"})", QJsonObject{{u"c"_qs, u"left"_qs}}},
        {"an array is no dictionary", "[1,2]", std::nullopt},
        {"a number is no dictionary", "1", std::nullopt},
        {"cut short", R"({"c":"le)", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WatchFrames::dictionary(c.payload), c.dictionary);
    }
}

TEST(WatchSession, PhoneAndWatchMeetOverThePrivateSocket)
{
    // Declared first so that it is destroyed last, after the sessions that use the folder.
    test::TempHome home;
    ASSERT_TRUE(WatchSession::isSupported());
    Recorded phone(WatchSession::Role::phone);
    ASSERT_TRUE(phone.activate());
    EXPECT_EQ(phone.completions, std::vector<State>{State::activated});
    // Activation succeeds with no watch around; being paired is a separate matter that waits for a
    // connection.
    EXPECT_FALSE(phone.session.isPaired());
    const auto socket = QFile::permissions(WatchSession::socketPath());
    EXPECT_FALSE(socket & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

    Recorded watch(WatchSession::Role::watch);
    ASSERT_TRUE(watch.activate());
    EXPECT_EQ(watch.completions, std::vector<State>{State::activated});
    // The watch's activation does not depend on the phone having noticed it, so the phone's side
    // has to be waited for.
    ASSERT_TRUE(test::waitFor([&] { return phone.session.isReachable(); }));
    EXPECT_TRUE(watch.session.isReachable());
    EXPECT_TRUE(phone.session.isPaired() && phone.session.isWatchAppInstalled());

    // Watch to phone, in order: a dictionary, then a data message; neither side ever replies.
    watch.session.sendMessage(QJsonObject{{u"hello"_qs, 1}}, keep(watch.errors));
    // Nine bytes with zeros among them, so a payload cut at the first zero would show.
    watch.session.sendMessageData(QByteArray::fromHex("013f800000c0000000"), keep(watch.errors));
    // Both messages travel over one connection in order, so once the second has arrived the first
    // must be there too.
    ASSERT_TRUE(test::waitFor([&] { return !phone.data.empty(); }));
    EXPECT_EQ(phone.messages, (std::vector<QJsonObject>{QJsonObject{{u"hello"_qs, 1}}}));
    EXPECT_EQ(phone.data, std::vector<QByteArray>{QByteArray::fromHex("013f800000c0000000")});

    // Phone to watch: each context replaces the last as a whole.
    const QJsonObject first{{u"devices"_qs, QJsonArray{}}, {u"connected"_qs, false}};
    const QJsonObject second{{u"devices"_qs, QJsonArray{}}, {u"connected"_qs, true}, {u"selected"_qs, u"a"_qs}};
    EXPECT_TRUE(phone.session.updateApplicationContext(first));
    EXPECT_TRUE(phone.session.updateApplicationContext(second));
    // Two updates made back to back arrive as two deliveries; they are not merged into the newest.
    ASSERT_TRUE(test::waitFor([&] { return watch.contexts.size() == 2; }));
    EXPECT_EQ(watch.contexts, (std::vector<QJsonObject>{first, second}));
    EXPECT_EQ(watch.session.receivedApplicationContext(), second);

    // A watch that comes later is given the last context at once.
    Recorded late(WatchSession::Role::watch);
    ASSERT_TRUE(late.activate());
    ASSERT_TRUE(test::waitFor([&] { return !late.contexts.empty(); }));
    EXPECT_EQ(late.contexts, std::vector<QJsonObject>{second});
    // Checked last because a failed send reports only later, from the event loop, which the waits
    // above have kept running.
    EXPECT_TRUE(watch.errors.empty());
}

TEST(WatchSession, WatchWaitsForThePhoneAndNoticesItComeAndGo)
{
    test::TempHome home;
    Recorded watch(WatchSession::Role::watch);
    // A watch activates even when nobody is listening; only isReachable() tells whether there is a
    // phone.
    ASSERT_TRUE(watch.activate());
    EXPECT_EQ(watch.completions, std::vector<State>{State::activated});
    EXPECT_FALSE(watch.session.isReachable());

    // Nothing is queued for later: a send while the phone is away fails, after the call returned.
    watch.session.sendMessage(QJsonObject{{u"c"_qs, u"left"_qs}}, keep(watch.errors));
    // Holds because the event loop has not run since the send. A wait put between the two lines
    // would let the error in.
    EXPECT_TRUE(watch.errors.empty());
    ASSERT_TRUE(test::waitFor([&] { return !watch.errors.empty(); }));
    EXPECT_EQ(watch.errors, std::vector<QString>{u"telefonul nu e accesibil"_qs});

    {
        // The inner scope ends this phone's life, and its destruction is what the watch must
        // notice below.
        Recorded phone(WatchSession::Role::phone);
        ASSERT_TRUE(phone.activate());
        // The watch finds the phone without a second activate(). Comparing the whole list also
        // catches a change reported twice.
        ASSERT_TRUE(test::waitFor([&] { return watch.reachability == std::vector<bool>{true}; }));
        watch.session.sendMessage(QJsonObject{{u"hello"_qs, 1}});
        ASSERT_TRUE(test::waitFor([&] { return !phone.messages.empty(); }));
        EXPECT_TRUE(phone.completions == std::vector<State>{State::activated});
    }
    // The phone quit: the watch sees it go, and no message of the first phone reached anyone else.
    ASSERT_TRUE(test::waitFor([&] { return watch.reachability == std::vector<bool>{true, false}; }));
    EXPECT_FALSE(watch.session.isReachable());

    // A new phone is found again.
    Recorded phone(WatchSession::Role::phone);
    ASSERT_TRUE(phone.activate());
    EXPECT_TRUE(test::waitFor([&] { return watch.session.isReachable(); }));
}

TEST(WatchSession, OnlyOneKelvorServesTheWatch)
{
    test::TempHome home;
    Recorded first(WatchSession::Role::phone);
    ASSERT_TRUE(first.activate());
    Recorded second(WatchSession::Role::phone);
    ASSERT_TRUE(second.activate());
    EXPECT_EQ(second.completions, std::vector<State>{State::notActivated});
    EXPECT_TRUE(second.lastError.has_value());
    QString error;
    // An empty context is far below any size limit, so the refusal comes from the session not
    // being activated.
    EXPECT_FALSE(second.session.updateApplicationContext({}, &error));
    EXPECT_FALSE(error.isEmpty());

    // The watch reaches the first.
    Recorded watch(WatchSession::Role::watch);
    ASSERT_TRUE(watch.activate());
    // The failed second activation must leave the first one's socket in place, or a watch arriving
    // afterwards could not find it.
    EXPECT_TRUE(test::waitFor([&] { return first.session.isReachable(); }));
    EXPECT_FALSE(second.session.isReachable());
}

TEST(WatchSession, BoundsWhatEachSideTakes)
{
    test::TempHome home;
    Recorded phone(WatchSession::Role::phone);
    ASSERT_TRUE(phone.activate());

    // A context beyond the limit is refused whole, and the last one stays.
    const QJsonObject small{{u"connected"_qs, true}};
    EXPECT_TRUE(phone.session.updateApplicationContext(small));
    QString error;
    // The value alone has maxContextFrame characters, so the key, the quotes and the kind byte
    // carry the frame over the limit.
    const QJsonObject huge{{u"name"_qs, QString(WatchSession::maxContextFrame, u'a')}};
    EXPECT_FALSE(phone.session.updateApplicationContext(huge, &error));
    EXPECT_EQ(error, u"contextul e prea mare"_qs);

    Recorded watch(WatchSession::Role::watch);
    ASSERT_TRUE(watch.activate());
    // This watch joins after the refusal, so receiving small shows that huge neither replaced nor
    // cleared the stored context.
    ASSERT_TRUE(test::waitFor([&] { return watch.contexts == std::vector<QJsonObject>{small}; }));
    // Exactly maxMessageFrame bytes of payload are already too many, because the kind byte is
    // counted with them.
    watch.session.sendMessageData(QByteArray(WatchSession::maxMessageFrame, 'x'), keep(watch.errors));
    ASSERT_TRUE(test::waitFor([&] { return !watch.errors.empty(); }));
    EXPECT_EQ(watch.errors, std::vector<QString>{u"mesajul e prea mare"_qs});

    // Frames the phone cannot use are skipped; a header beyond the limit ends that watch alone.
    TestWatch raw(WatchSession::socketPath());
    ASSERT_TRUE(raw.connect());
    ASSERT_TRUE(test::waitFor([&] { return !raw.contexts().empty(); }));
    // Four frames to skip (no JSON, an array, an object under kind 1, an unknown kind 7), then a
    // good message. Frames are read in order, so when that message arrives the other four have
    // been dealt with.
    raw.sendRaw(TestWatchFrames::frame(2, "not json") + TestWatchFrames::frame(2, "[1]")
                + TestWatchFrames::frame(1, R"({"devices":[]})") + TestWatchFrames::frame(7, "?")
                + TestWatchFrames::message({{u"hello"_qs, 1}}));
    ASSERT_TRUE(test::waitFor([&] { return phone.messages.size() == 1; }));
    EXPECT_EQ(phone.messages.front(), (QJsonObject{{u"hello"_qs, 1}}));
    EXPECT_FALSE(raw.isClosed());
    // The replaced header announces 1048577 bytes while only eleven follow, so the phone has to
    // hang up on the header alone, without waiting for the rest.
    raw.sendRaw(TestWatchFrames::frame(2, QByteArray(10, ' ')).replace(0, 4, QByteArray::fromHex("00100001")));
    ASSERT_TRUE(test::waitFor([&] { return raw.isClosed(); }));
    EXPECT_TRUE(watch.session.isReachable());

    // No more watches than the phone serves at once.
    std::vector<std::unique_ptr<TestWatch>> crowd;
    // The session watch still holds one place and raw has lost its own, so maxWatches more
    // connections are exactly one too many.
    for (int i = 0; i < WatchSession::maxWatches; ++i) {
        crowd.push_back(std::make_unique<TestWatch>(WatchSession::socketPath()));
        // Connecting succeeds even for the one that is turned away; it learns of that only when
        // the connection closes.
        ASSERT_TRUE(crowd.back()->connect());
    }
    ASSERT_TRUE(test::waitFor([&] {
        return std::count_if(crowd.begin(), crowd.end(), [](const auto &w) { return w->isClosed(); }) == 1;
    }));
    // The one turned away was never given the context.
    for (const auto &w : crowd)
        EXPECT_EQ(w->contexts().empty(), w->isClosed());
}

TEST(WatchSession, PhoneRefusesAWatchOfAnotherUser)
{
    KELVOR_REQUIRE_OTHER_USER();
    test::TempHome home;
    Recorded phone(WatchSession::Role::phone);
    ASSERT_TRUE(phone.activate());
    // An accepted watch is sent the stored context at once, so one is set here to give the phone
    // something it could wrongly tell.
    ASSERT_TRUE(phone.session.updateApplicationContext({{u"devices"_qs, QJsonArray{}}, {u"connected"_qs, false}}));

    OtherUserPeer stranger({u"--socket"_qs, WatchSession::socketPath(), u"--send"_qs, uR"({"c":"left"})"_qs});
    // Nothing can follow the close, so the list of lines compared below is final.
    ASSERT_TRUE(test::waitFor([&] { return stranger.lines.contains(uR"({"event":"closed"})"_qs); }))
        << stranger.lines.join(u'\n').toStdString();
    // It got in at the socket (the folder let it pass) and was hung up on, with nothing read or told.
    EXPECT_EQ(stranger.lines, (QStringList{uR"({"event":"connected"})"_qs, uR"({"event":"closed"})"_qs}));
    EXPECT_TRUE(phone.messages.empty());
    EXPECT_FALSE(phone.session.isReachable());
}

TEST(WatchSession, WatchRefusesAPhoneOfAnotherUser)
{
    KELVOR_REQUIRE_OTHER_USER();
    test::TempHome home;
    // Taken before any session exists, so the stranger can listen at the very path where the watch
    // looks for its phone.
    const QString path = WatchSession::socketPath();   // makes the private folder
    OtherUserPeer stranger({u"--socket"_qs, path, u"--phone"_qs});
    // Without this wait the watch's first attempt could find no socket, and there would be nothing
    // to refuse yet.
    ASSERT_TRUE(test::waitFor([&] { return stranger.lines.contains(uR"({"event":"listening"})"_qs); }))
        << stranger.lines.join(u'\n').toStdString();

    Recorded watch(WatchSession::Role::watch);
    ASSERT_TRUE(watch.activate());
    // The watch reached the stranger's socket and hung up at once, sending nothing.
    ASSERT_TRUE(test::waitFor([&] { return stranger.lines.contains(uR"({"event":"closed"})"_qs); }))
        << stranger.lines.join(u'\n').toStdString();
    EXPECT_FALSE(watch.session.isReachable());
    // Not even a brief change to reachable was reported, so the user check comes before the watch
    // counts the phone as there.
    EXPECT_TRUE(watch.reachability.empty());
    watch.session.sendMessage({{u"hello"_qs, 1}}, keep(watch.errors));
    ASSERT_TRUE(test::waitFor([&] { return !watch.errors.empty(); }));
    // filter() matches parts of lines, so any line mentioning a message would fail this, whatever
    // its exact form.
    EXPECT_EQ(stranger.lines.filter(u"message"_qs), QStringList{});
}

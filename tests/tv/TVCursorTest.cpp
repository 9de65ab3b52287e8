/*
 * Exercises the phone's side of the TV pointer link: which secrets it accepts, which TV a pairing
 * link is stored for, and how the connection behaves from handshake to retry. The connection tests
 * use real loopback sockets but manual time, so a test steps the clock to fire timers and then
 * waits for the network to catch up. Most of them talk to a test app that records what it
 * received; the last one plays the TV by hand and checks the raw bytes. Callbacks only append to
 * lists, which the tests compare with the exact sequence expected, except where a test replaces
 * them to act on the link from inside a callback.
 */
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/tv/TVCursor.h"
#include "TestSupport.h"
#include "peers/TestTVCursorApp.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

namespace {

const QString kSecret = u"q83gZbFTbGGixv1LVTT5cF"_qs;   // 16 bytes, base64url without padding
// The bytes that kSecret decodes to. The cursor is given the text and the test app the bytes, so
// the two must change together or no handshake succeeds.
const QByteArray kSecretBytes = QByteArray::fromHex("abcdef1234567890abcdef1234567890");

// A random part keeps the stored secrets of one run apart from those of another.
QString uniqueId(const QString &prefix)
{
    return prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Runs an empty job on the log's queue before reading the directory, so that lines still waiting
// there are not missed.
QStringList cursorLog()
{
    AppLog::runOnQueue([] {});
    return test::taggedLines(AppLog::directory(), u"TVCursor"_qs);
}

TEST(TVCursor, IsMadeOnlyWithAUsableSecret)
{
    struct Case { const char *name; QString secret; bool made; };
    // The limit lies between 15 and 16 decoded bytes, and it is the decoded length that counts:
    // the 22 characters of kSecret pass with or without padding, while 20 characters give 15 bytes
    // and are refused.
    const Case cases[] = {
        {"16 bytes", kSecret, true},
        {"16 bytes, padded", kSecret + u"=="_qs, true},
        {"32 bytes", u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"_qs, true},
        {"15 bytes", u"AAECAwQFBgcICQoLDA0O"_qs, false},
        {"12 bytes", u"AAECAwQFBgcICQoL"_qs, false},
        {"nothing", QString(), false},
        {"not base64url", u"not a secret at all!"_qs, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto cursor = TVCursor::create(u"127.0.0.1"_qs, c.secret);
        EXPECT_EQ(cursor != nullptr, c.made);
        if (cursor) {
            // Creating a cursor does not connect it; that takes start().
            EXPECT_FALSE(cursor->isReady());
            EXPECT_EQ(cursor->host(), u"127.0.0.1"_qs);
        }
    }
}

// Against the Secret Service of the test environment.
TEST(TVCursor, PairingStoresTheSecretForTheTVTheLinkBelongsTo)
{
    KELVOR_REQUIRE_TEST_ENV();
    const auto tv = [](const QString &name, TVBrand brand, const QString &host) {
        return TVDevice{uniqueId(name), name, brand, host};
    };
    const TVDevice living = tv(u"Sufragerie"_qs, TVBrand::androidTV, u"192.168.1.30"_qs);
    const TVDevice bedroom = tv(u"Dormitor"_qs, TVBrand::androidTV, u"192.168.1.31"_qs);
    const TVDevice lg = tv(u"LG"_qs, TVBrand::lg, u"192.168.1.40"_qs);
    const QString link = u"kelvor://tvcursor?secret="_qs + kSecret;

    struct Case {
        const char *name;
        QString url;
        std::vector<TVDevice> tvs;
        std::optional<QString> selectedID;
        std::optional<TVDevice> chosen;
    };
    const Case cases[] = {
        {"the TV at the link's host, whatever is selected", link + u"&host=192.168.1.31"_qs, {living, bedroom},
         living.id, bedroom},
        {"a host of no Android TV falls back to the selection", link + u"&host=192.168.1.40"_qs,
         {lg, living, bedroom}, bedroom.id, bedroom},
        {"no host: the selected TV", link, {living, bedroom}, bedroom.id, bedroom},
        {"no host, no selection, two TVs: none", link, {living, bedroom}, std::nullopt, std::nullopt},
        {"no host, a selected LG: the only Android TV", link, {lg, living}, lg.id, living},
        {"no Android TV at all", link, {lg}, lg.id, std::nullopt},
        {"a 12-byte secret", u"kelvor://tvcursor?secret=AAECAwQFBgcICQoL"_qs, {living}, living.id, std::nullopt},
        {"a secret that is not base64url", u"kelvor://tvcursor?secret=%25%25%25%25"_qs, {living}, living.id,
         std::nullopt},
        {"a computer's pairing link", u"kelvor://pair?secret="_qs + kSecret, {living}, living.id, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no stored secrets; otherwise one left by an earlier row would look
        // like a TV paired by this one.
        for (const TVDevice &device : {living, bedroom, lg})
            deleteSecret(TVCursor::secretAccount(device.id));
        EXPECT_EQ(TVCursor::pair(QUrl(c.url), c.tvs, c.selectedID), c.chosen);
        for (const TVDevice &device : {living, bedroom, lg}) {
            const bool chosen = c.chosen && c.chosen->id == device.id;
            // The secret is stored as the text from the link, and only for the chosen TV. The
            // others must still have none.
            EXPECT_EQ(readSecret(TVCursor::secretAccount(device.id)), chosen ? std::optional(kSecret) : std::nullopt)
                << qPrintable(device.name);
        }
        // A cursor can be made for a TV only once its secret is stored. An empty chosen compares
        // unequal to living, so those rows expect null.
        EXPECT_EQ(TVCursor::forTV(living) != nullptr, c.chosen == living);
    }
    // The ids are new on each run, so entries left here would pile up in the store.
    for (const TVDevice &device : {living, bedroom, lg})
        deleteSecret(TVCursor::secretAccount(device.id));
    EXPECT_EQ(TVCursor::secretAccount(u"abc"_qs), u"tvcursor.abc"_qs);
}

// The link against the test pointer app on a loopback address of its own. Timers run on the manual
// media clock: the test steps it and waits on what the app or the link saw.
class TVCursorEndToEnd : public ::testing::Test {
protected:
    // Leaves the cursor created but not started, so that a test can change the app's behaviour or
    // replace the callbacks first. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        app = TestTVCursorApp::onFreshLoopback({.secret = kSecretBytes});
        ASSERT_TRUE(app);
        host = app->address().toString();
        cursor = TVCursor::create(host, kSecret);
        ASSERT_TRUE(cursor);
        cursor->onReady = [this](bool ready) { readyChanges.push_back(ready); };
        cursor->onKey = [this](quint32 code) { keys.push_back(code); };
        cursor->onApp = [this](const QString &name) { apps << name; };
    }

    // Moves the clock before running the queue, since timers are due by the new time. Only timers
    // run here; what they cause on the sockets still has to be waited for.
    void step(double seconds)
    {
        clock.advance(seconds);
        queue.runDue();
    }

    bool waitReady() { return test::waitFor([&] { return cursor->isReady(); }); }

    // Sent after what the test wants the link to have read: the stream keeps its order, so once
    // this key arrives, everything the app sent before it has been handled.
    bool flushFromTheApp()
    {
        // The marker depends on how many keys have come in, so a second flush cannot be satisfied
        // by the first one's key: with no keys yet it sends 9000, next time 9001. The marker
        // itself stays in keys.
        const quint32 marker = 9000 + quint32(keys.size());
        app->sendKey(marker);
        return test::waitFor([&] { return !keys.empty() && keys.back() == marker; });
    }

    int framesOfType(TVCursorWire::FrameType type) const
    {
        return int(std::count_if(app->frames().begin(), app->frames().end(),
                                 [&](const auto &frame) { return frame.type == quint8(type); }));
    }

    // Members are destroyed in reverse order, so the fixture lets go of the cursor before the app
    // it talks to and before the queue and clock that drive its timers.
    test::TempHome home;
    MediaClock::Manual clock{1000};
    MainQueue::Manual queue;
    std::unique_ptr<TestTVCursorApp> app;
    QString host;
    std::shared_ptr<TVCursor> cursor;
    std::vector<bool> readyChanges;
    std::vector<quint32> keys;
    QStringList apps;
};

TEST_F(TVCursorEndToEnd, BecomesReadyAndCarriesPointerFramesBothWays)
{
    cursor->start();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(readyChanges, std::vector<bool>{true});
    EXPECT_EQ(cursorLog(), QStringList{u"TV cursor "_qs + host + u": conectat"_qs});

    cursor->move(3.5, -1.25);
    cursor->scroll(0, 12);
    cursor->sendFrame(TVCursor::FrameType::click);
    cursor->sendFrame(TVCursor::FrameType::buttonDown);
    cursor->sendFrame(TVCursor::FrameType::buttonUp);
    ASSERT_TRUE(test::waitFor([&] { return app->frames().size() == 5; }));
    // The app has opened and recorded the frames in the order sent: move is type 1, scroll type 5,
    // and the three between them are 2, 3 and 4.
    const auto &frames = app->frames();
    EXPECT_EQ(frames[0].type, 1);
    EXPECT_EQ(std::pair(frames[0].x, frames[0].y), std::pair(3.5, -1.25));
    EXPECT_EQ(frames[1].type, 5);
    EXPECT_EQ(std::pair(frames[1].x, frames[1].y), std::pair(0.0, 12.0));
    // Holds because the type numbers of these three frames happen to equal their positions in the
    // list.
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(frames[i].type, i) << "click, button down, button up";
        EXPECT_TRUE(frames[i].payload.isEmpty());
    }

    app->sendKey(23);
    app->sendApp("com.netflix.ninja ț");
    app->sendForgedFrame();   // dropped; the counter stays for the next frame
    app->sendKey(4, "\x01\x02");
    app->sendPlaintext({});   // only a tag: opened, counted, ignored
    app->sendKey(66);
    // Key 66 was sent last, so once three keys are in, the app name and the frames to be ignored
    // have been handled too, and apps can be checked without another wait.
    ASSERT_TRUE(test::waitFor([&] { return keys.size() == 3; }));
    EXPECT_EQ(keys, (std::vector<quint32>{23, 4, 66}));
    EXPECT_EQ(apps, QStringList{u"com.netflix.ninja ț"_qs});
    EXPECT_EQ(app->framesThatFailed(), 0);
}

TEST_F(TVCursorEndToEnd, FramesWhileNotReadyAreDropped)
{
    cursor->move(1, 1);   // stopped
    cursor->start();
    cursor->move(2, 2);   // connecting
    ASSERT_TRUE(waitReady());
    cursor->move(3, 3);
    ASSERT_TRUE(test::waitFor([&] { return !app->frames().empty(); }));
    cursor->stop();
    cursor->move(4, 4);
    // That nothing arrives cannot be waited for, so this gives a stray frame some real time to
    // show up.
    test::spin(100);
    ASSERT_EQ(app->frames().size(), 1u);
    // Had the first two moves been queued instead of dropped, the value here would be 1 or 2.
    EXPECT_EQ(app->frames()[0].x, 3.0);
}

TEST_F(TVCursorEndToEnd, AfterTheAppQuitsItIsReadyAgainAtTheFirstRetryOnceTheAppIsBack)
{
    cursor->start();
    ASSERT_TRUE(waitReady());
    // Uses up a frame on the first link, so that the counters there are past zero and a new link
    // that carried them over would be noticed.
    cursor->move(1, 1);
    ASSERT_TRUE(test::waitFor([&] { return app->frames().size() == 1; }));

    app->shutDown();
    ASSERT_TRUE(test::waitFor([&] { return !cursor->isReady(); }));
    EXPECT_EQ(cursorLog().last(), u"TV cursor "_qs + host + u": deconectat"_qs);

    // A retry while the app is away is refused and schedules the next one.
    step(3.0);
    test::spin(200);
    EXPECT_FALSE(cursor->isReady());

    // Listens on the same address as the app that quit, since the cursor keeps the host it was
    // created with.
    auto back = std::make_unique<TestTVCursorApp>(TestTVCursorApp::Options{.secret = kSecretBytes, .listen = app->address()});
    ASSERT_TRUE(back->listen());
    step(2.5);   // 5.5 s after the loss
    test::spin(200);
    // The refused retry at 3.0 s set the next one for 6.0 s, so at 5.5 s the new app must not have
    // been contacted.
    EXPECT_EQ(back->connections(), 0);
    step(0.5);   // 6.0 s: the second retry, the first since the app is back
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(back->connections(), 1);
    EXPECT_EQ(readyChanges, (std::vector<bool>{true, false, true}));

    // New keys and both counters from zero: the new app opens the first frame of the new link.
    cursor->move(-7.5, 2);
    ASSERT_TRUE(test::waitFor([&] { return back->frames().size() == 1; }));
    EXPECT_EQ(std::pair(back->frames()[0].x, back->frames()[0].y), std::pair(-7.5, 2.0));
    EXPECT_EQ(back->framesThatFailed(), 0);
    back->sendKey(7);
    ASSERT_TRUE(test::waitFor([&] { return !keys.empty(); }));
    EXPECT_EQ(keys.back(), 7u);
}

TEST_F(TVCursorEndToEnd, StoppingDuringTheWaitCancelsTheRetry)
{
    cursor->start();
    ASSERT_TRUE(waitReady());
    // Only the connection is closed; the app goes on listening, so a retry that was not cancelled
    // would succeed and be counted.
    app->closeConnections();
    ASSERT_TRUE(test::waitFor([&] { return !cursor->isReady(); }));
    cursor->stop();
    step(3.0);
    step(3.0);
    test::spin(200);
    EXPECT_EQ(app->connections(), 1);
    // Stopping a link that is already lost reports no second false.
    EXPECT_EQ(readyChanges, (std::vector<bool>{true, false}));
}

TEST_F(TVCursorEndToEnd, AWrongProofIsLoggedAtEveryAttemptAndNeverReady)
{
    app->setWrongProof(true);
    const QString failure = u"TV cursor: the TV app failed authentication (re-pair by QR)"_qs;
    cursor->start();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(test::waitFor([&] { return cursorLog().count(failure) == attempt; }));
        EXPECT_EQ(app->connections(), attempt);
        EXPECT_EQ(app->handshakes(), attempt) << "the phone's proof was right";
        ASSERT_TRUE(test::waitFor([&] { return app->openConnections() == 0; })) << "the phone hung up";
        // The retry wait is the same after a failed proof: each 3 s step brings the next attempt,
        // with its own log line.
        step(3.0);
    }
    EXPECT_FALSE(cursor->isReady());
    EXPECT_TRUE(readyChanges.empty());
    // The filter matches part of a line, so it rules out "deconectat" as well: a link that was
    // never ready does not log its loss.
    EXPECT_EQ(cursorLog().filter(u"conectat"_qs), QStringList{});
}

TEST_F(TVCursorEndToEnd, APhoneWithTheWrongSecretMeetsATVThatFailsAuthentication)
{
    // A well-formed 16-byte secret, so creation succeeds and the mismatch shows only in the
    // handshake. The new cursor has none of the callbacks from SetUp.
    cursor = TVCursor::create(host, u"AAECAwQFBgcICQoLDA0ODw"_qs);
    cursor->start();
    ASSERT_TRUE(test::waitFor([&] { return app->rejectedPhoneProofs() == 1; }));
    // Here the TV is the one to refuse, yet the phone logs the same line as when the TV's proof is
    // wrong.
    ASSERT_TRUE(test::waitFor([&] { return cursorLog().size() == 1; }));
    EXPECT_EQ(cursorLog(), QStringList{u"TV cursor: the TV app failed authentication (re-pair by QR)"_qs});
    EXPECT_FALSE(cursor->isReady());
}

TEST_F(TVCursorEndToEnd, ALinkWithoutPongsIsDroppedAtTheFirstPingMoreThanSixSecondsAfterTheLast)
{
    cursor->start();
    ASSERT_TRUE(waitReady());   // at 0 s, which counts as a pong
    // Pongs answered through 10 s.
    for (int tick = 1; tick <= 5; ++tick) {
        step(2.0);
        ASSERT_TRUE(test::waitFor([&] { return framesOfType(TVCursorWire::FrameType::ping) == tick; }));
        // Makes sure the pong has been read before the clock moves again. A pong read after the
        // next step would count as two seconds younger and shift the limits below.
        ASSERT_TRUE(flushFromTheApp());
    }
    EXPECT_EQ(app->frames().back().x, clock.value()) << "a ping carries the media clock";
    app->setAnswersPings(false);
    struct Row { const char *name; bool ready; };
    // The last pong is at 10 s. At 16 s it is 16 - 10 = 6 s old, which is still allowed; at 18 s
    // it is 8 s old, and the link is dropped.
    const Row rows[] = {{"12 s", true}, {"14 s", true}, {"16 s: 6.0 s since the pong, not more", true}, {"18 s", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        step(2.0);
        if (row.ready) {
            // Matching the ping's time with the clock tells this step's ping from the earlier
            // ones.
            ASSERT_TRUE(test::waitFor([&] { return app->frames().back().x == clock.value(); })) << "pinged";
            EXPECT_TRUE(cursor->isReady());
        } else {
            // No wait is needed, because the timer that drops the link runs inside step().
            EXPECT_FALSE(cursor->isReady());
            ASSERT_TRUE(test::waitFor([&] { return app->openConnections() == 0; }));
        }
    }
    EXPECT_EQ(cursorLog().last(), u"TV cursor "_qs + host + u": deconectat"_qs);
    step(3.0);
    ASSERT_TRUE(waitReady()) << "and tries again like after any failure";
}

TEST_F(TVCursorEndToEnd, AHandshakeThatIsNeverAnsweredIsAbandonedAfterFiveSeconds)
{
    app->setSilent(true);
    cursor->start();
    ASSERT_TRUE(test::waitFor([&] { return app->openConnections() == 1; }));
    // Just short of the 5 s limit the connection must still be open; the next half second reaches
    // it.
    step(4.5);
    test::spin(100);
    EXPECT_EQ(app->openConnections(), 1);
    step(0.5);
    ASSERT_TRUE(test::waitFor([&] { return app->openConnections() == 0; }));
    step(3.0);
    ASSERT_TRUE(test::waitFor([&] { return app->connections() == 2; })) << "retried";

    app->setSilent(false);
    // The second connection began while the app was silent and is not answered afterwards. It has
    // to run out its own 5 s, and the retry follows 3 s later as connection three.
    step(5.0);
    step(3.0);
    ASSERT_TRUE(waitReady()) << "an app that answers again is reached";
    EXPECT_EQ(app->connections(), 3);
}

TEST_F(TVCursorEndToEnd, TheOwnerMayLetGoFromInsideACallback)
{
    // The fixture holds the cursor's owning pointer, so this lets go of it while its own callback
    // is still running.
    cursor->onReady = [this](bool) { cursor.reset(); };
    cursor->start();
    ASSERT_TRUE(test::waitFor([&] { return cursor == nullptr; }));
    ASSERT_TRUE(test::waitFor([&] { return app->openConnections() == 0; })) << "the link closed with its owner";

    cursor = TVCursor::create(host, kSecret);
    // A stop from inside onKey, with a second key already on its way. The link must end without
    // scheduling a retry.
    cursor->onKey = [this](quint32) { cursor->stop(); };
    cursor->start();
    ASSERT_TRUE(waitReady());
    app->sendKey(1);
    app->sendKey(2);
    ASSERT_TRUE(test::waitFor([&] { return !cursor->isReady(); }));
    step(3.0);
    test::spin(100);
    // One connection for each of the two cursors; a retry would have made a third.
    EXPECT_EQ(app->connections(), 2) << "stopped, it does not come back";
}

// A TV that is only a listener: the phone's bytes as they arrive, checked against our own reading
// of the wire rather than the test app's.
TEST(TVCursorWireBytes, HandshakeAndFirstFramesAsTheTVReadsThem)
{
    MediaClock::Manual clock{50};
    MainQueue::Manual queue;
    QTcpServer server;
    QHostAddress address;
    for (int attempt = 0; attempt < 100 && !server.isListening(); ++attempt) {
        address = QHostAddress((127u << 24) | (200u << 16) | quint32(1 + attempt));
        server.listen(address, TVCursor::port);
    }
    ASSERT_TRUE(server.isListening());
    const auto cursor = TVCursor::create(address.toString(), kSecret);
    cursor->start();
    ASSERT_TRUE(test::waitFor([&] { return server.hasPendingConnections(); }));
    // Owned here and declared after the server, so the socket is deleted before the server that is
    // its parent.
    std::unique_ptr<QTcpSocket> tv(server.nextPendingConnection());
    // Waits for at least n bytes but takes exactly n, leaving the rest for the next read. Two
    // frames that arrive together are thus still read one by one.
    const auto readExactly = [&](qint64 n) {
        EXPECT_TRUE(test::waitFor([&] { return tv->bytesAvailable() >= n; }));
        return tv->read(n);
    };

    const QByteArray hello = readExactly(20);
    EXPECT_EQ(hello.left(4), "KVC1");
    // The phone's 16 bytes come first, then the TV's own. Both proofs and the frame key are
    // computed over all 32 in this order, while only the second half is sent back.
    const QByteArray nonces = hello.mid(4) + QByteArray(16, '\x07');
    tv->write(nonces.mid(16));
    EXPECT_EQ(readExactly(32), Crypto::hmacSha256(kSecretBytes, "phone" + nonces));
    test::spin(50);
    EXPECT_EQ(tv->bytesAvailable(), 0) << "nothing before the TV's proof";
    EXPECT_FALSE(cursor->isReady());
    // With this proof the link becomes ready; until it came the phone had to hold back its frames.
    tv->write(Crypto::hmacSha256(kSecretBytes, "tv" + nonces));
    ASSERT_TRUE(test::waitFor([&] { return cursor->isReady(); }));

    cursor->move(1.5, -2);
    clock.advance(2.0);
    queue.runDue();   // the first ping
    Crypto::ChaChaPoly phoneToTV(Crypto::hmacSha256(kSecretBytes, "p2t" + nonces));
    // A frame is two length bytes and a body of 25: one type byte, two 4-byte floats or one 8-byte
    // double, and the 16-byte tag. 25 is the 0019 expected below.
    const QByteArray move = readExactly(2 + 25), ping = readExactly(2 + 25);
    EXPECT_EQ(move.left(2), QByteArray::fromHex("0019"));
    // open() takes the 12-byte nonce in front of the sealed bytes. The nonce is not sent, so it is
    // written out here: zero for the first frame and one for the second. The plaintext is type 01,
    // then 1.5 as 3fc00000 and -2 as c0000000.
    EXPECT_EQ(phoneToTV.open(QByteArray::fromHex("000000000000000000000000") + move.mid(2)),
              QByteArray::fromHex("013fc00000c0000000"));
    QByteArray pingPlaintext = QByteArray::fromHex("06");
    // The clock started at 50 and moved by 2, and a ping carries that time as a big-endian double.
    pingPlaintext += QByteArray::fromHex("404a000000000000");   // 52.0
    EXPECT_EQ(phoneToTV.open(QByteArray::fromHex("000000000000000000000001") + ping.mid(2)), pingPlaintext);
}

} // namespace

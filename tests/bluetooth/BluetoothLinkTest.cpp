/*
 * Checks the phone's end of a Bluetooth link, from the host's challenge to the end of the stream.
 * The challenge makes the link send auth in plain, a valid authOK makes it ready, and from then on
 * frames are sealed under counters that start at 0. Watched records what the owner is told and
 * answers readiness with a hello, so a healthy run reaches the host as auth, then hello. Faults
 * come from the test host, or from a raw peer that writes single frames.
 */
#include "BluetoothTestSupport.h"

#include "Kelvor/core/Links.h"
#include "peers/TestDesktopHost.h"
#include "platform/BleCentral.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using Fault = TestDesktopHost::BluetoothFault;

namespace {

const QString kSecret = u"a pairing secret of some length"_qs;

// A Bluetooth link to the test host, with what it reported.
struct Watched {
    std::shared_ptr<Link> link;
    int readies = 0;
    int closes = 0;
    bool readyBeforeFirstMessage = false;
    std::vector<RemoteMessage> messages;

    // The callbacks capture this, so a Watched has to stay where it was built for as long as its
    // link can call back.
    explicit Watched(std::shared_ptr<BleChannel> channel, const QString &secret = kSecret)
        : link(Link::overChannel(std::move(channel), u"bluetooth"_qs, secret))
    {
        link->onReady = [this](Link &ready) {
            ++readies;
            EXPECT_TRUE(ready.isReady());
            // Sending from inside onReady makes the hello the first sealed frame, and the test
            // host answers it with its own. Many waits below rely on that answer.
            ready.send(Msg::Hello{u"Telefon"_qs, {}, {}, u"ios"_qs, {}});
        };
        link->onMessage = [this](Link &, const RemoteMessage &message) { messages.push_back(message); };
        link->onClose = [this](Link &closed) {
            ++closes;
            // The link's state has already changed when the owner hears of the close, so a
            // callback that asks sees it as closed and not ready.
            EXPECT_TRUE(closed.closed());
            EXPECT_FALSE(closed.isReady());
        };
    }
};

class BluetoothLink : public ::testing::Test {
protected:
    test::TempHome home;
    TestDesktopHost host{{.secret = kSecret, .motion = false}};
};

} // namespace

TEST_F(BluetoothLink, ProvesTheSecretThenSealsEveryFrameFromCounterZero)
{
    Watched w(host.acceptBluetooth());
    EXPECT_EQ(w.link->kind(), LinkKind::bluetooth);
    EXPECT_EQ(w.link->id(), u"bluetooth"_qs);
    ASSERT_TRUE(test::waitFor([&] { return w.readies == 1 && !w.messages.empty(); }));

    // auth went first and plain; the owner's hello followed, sealed under counter 0; the host's
    // hello came back sealed and was opened.
    ASSERT_GE(host.received().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Msg::Auth>(host.received()[0].message));
    EXPECT_EQ(host.received()[0].sealedAs, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<Msg::Hello>(host.received()[1].message));
    EXPECT_EQ(host.received()[1].sealedAs, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(host.bluetooth(1)->authenticated());
    EXPECT_TRUE(std::holds_alternative<Msg::Hello>(w.messages[0]));

    // The second sealed frame. The host echoes 4.5 in its pong, and has opened the ping under
    // counter 1.
    w.link->send(Msg::Ping{4.5});
    ASSERT_TRUE(test::waitFor([&] { return w.messages.size() == 2; }));
    EXPECT_EQ(std::get<Msg::Pong>(w.messages[1]).t, 4.5);
    EXPECT_EQ(host.received().back().sealedAs, std::optional<std::uint64_t>(1));

    // No motion channel and no host address: moves go on the stream.
    EXPECT_FALSE(w.link->hasMotionChannel());
    EXPECT_FALSE(w.link->sendMotion(Msg::MoveTo{1, 2, 3}));
    EXPECT_EQ(w.link->remoteHost(), std::nullopt);
    w.link->send(Msg::Move{1, 2, 3});
    ASSERT_TRUE(test::waitFor([&] { return std::holds_alternative<Msg::Move>(host.received().back().message); }));

    w.link->close();
    w.link->close();
    EXPECT_EQ(w.closes, 1);
    EXPECT_EQ(w.readies, 1);
    EXPECT_TRUE(test::waitFor([&] { return host.openConnections() == 0; }));
}

// Whatever the host does wrong, the owner hears of one close and gets no message. How far the link
// came shows in the other columns: a bad challenge stops it before auth, a wrong proof after auth,
// and a bad frame after the owner's hello.
TEST_F(BluetoothLink, AHostThatFailsTheHandshakeOrItsFramesIsLeftOnce)
{
    const QStringList none;
    const QStringList failedAuthentication{u"Bluetooth peer failed authentication"_qs};
    const QStringList failedToDecrypt{u"Bluetooth frame failed to decrypt"_qs};
    struct Case {
        const char *name;
        Fault fault;
        int readies;
        size_t hostReceived;   // auth, then the owner's hello once ready
        QStringList linksLog, linkSupportLog;
    };
    // A malformed challenge closes without a log line, while proof and decryption failures are
    // logged, each under its own name. In the plain-frame row the bytes behind authOK may already
    // have been read, yet they must go through the cipher and fail there.
    const Case cases[] = {
        {"a wrong proof in authOK", Fault::wrongProof, 0, 1, failedAuthentication, none},
        {"a 31-byte nonce", Fault::shortNonce, 0, 0, none, none},
        {"a 33-byte nonce", Fault::longNonce, 0, 0, none, none},
        {"the all-zero host key", Fault::zeroKey, 0, 0, none, none},
        {"a plain frame right behind authOK, in the same read", Fault::plainAfterAuthOK, 1, 2, none, failedToDecrypt},
        {"a tampered tag on the host's first sealed frame", Fault::tamperedTag, 1, 2, none, failedToDecrypt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A home and a host for each row, since the log is compared whole and the received frames
        // are counted from zero.
        test::TempHome caseHome;
        TestDesktopHost caseHost({.secret = kSecret, .motion = false});
        Watched w(caseHost.acceptBluetooth(c.fault));
        ASSERT_TRUE(test::waitFor([&] { return w.closes > 0; }));
        w.link->close();   // the owner closing afterwards reports nothing more
        // Gives a second close report the chance to arrive before the count is checked.
        test::drain();
        EXPECT_EQ(w.closes, 1);
        EXPECT_EQ(w.readies, c.readies);
        EXPECT_TRUE(w.messages.empty());
        EXPECT_EQ(caseHost.received().size(), c.hostReceived);
        EXPECT_EQ(bttest::logLines(u"Links"_qs), c.linksLog);
        EXPECT_EQ(bttest::logLines(u"LinkSupport"_qs), c.linkSupportLog);
        EXPECT_TRUE(test::waitFor([&] { return caseHost.openConnections() == 0; })) << "the channel ended";
    }
}

// The host's hello comes as the first sealed frame after the handshake: one that cannot be read is
// logged with why, and the link goes on.
TEST(BluetoothLinkHello, AnUnreadableHelloIsLoggedWithWhy)
{
    test::TempHome home;
    // The frame decrypts well but is not valid UTF-8. The text before the bad byte is 21
    // characters long, counting from the opening brace through Mac, which gives the offset 21 in
    // the log; the byte itself is logged as U+FFFD.
    TestDesktopHost host({.secret = kSecret,
                          .motion = false,
                          .helloFrame = QByteArray("{\"hello\":{\"name\":\"Mac\xff\",\"tailscale\":[],\"lan\":[]}}")});
    Watched w(host.acceptBluetooth());
    ASSERT_TRUE(test::waitFor([&] { return w.readies == 1 && host.received().size() >= 2; }));
    // The pong is the first message handed on, so the unreadable hello was not. It also shows that
    // the frame still counted, as the next one could not be opened otherwise.
    w.link->send(Msg::Ping{1});
    ASSERT_TRUE(test::waitFor([&] { return !w.messages.empty(); }));
    EXPECT_TRUE(std::holds_alternative<Msg::Pong>(w.messages[0]));
    EXPECT_EQ(bttest::logLines(u"Links"_qs),
              QStringList{u"bluetooth hello unreadable (invalid UTF8 string at offset 21): "
                          "{\"hello\":{\"name\":\"Mac\ufffd\",\"tailscale\":[],\"lan\":[]}}"_qs});
    EXPECT_TRUE(w.link->isReady());
}

// The phone proves itself first, so with differing secrets the host is the one to refuse, and the
// link never gets to check a proof.
TEST_F(BluetoothLink, AWrongSecretIsRefusedByTheHost)
{
    Watched w(host.acceptBluetooth(), u"another secret entirely"_qs);
    ASSERT_TRUE(test::waitFor([&] { return w.closes > 0; }));
    EXPECT_EQ(host.bluetooth(1)->rejectedProofs(), 1);
    EXPECT_EQ(w.readies, 0);
}

TEST_F(BluetoothLink, MessagesBeforeAuthOKAreIgnoredAndTheLinkWaits)
{
    Watched w(host.acceptBluetooth(Fault::holdAuthOK));
    ASSERT_TRUE(test::waitFor([&] { return host.received().size() == 1; }));
    // Written with a length prefix but unsealed, since no cipher is in use before authOK.
    host.sendRaw(lengthPrefixed(*wireEncoder().encode(Msg::Hello{u"Early"_qs, {}, {}, u"mac"_qs, {}})));
    host.sendRaw(lengthPrefixed(*wireEncoder().encode(Msg::Pong{1, true})));
    w.link->send(Msg::Ping{1});   // not ready: dropped, not queued
    EXPECT_EQ(w.readies, 0);

    // authOK follows the early frames on the stream, so once the link is ready they were all read:
    // a link they had closed would never get there, and what they carried was not handed on.
    host.bluetooth(1)->releaseAuthOK();
    ASSERT_TRUE(test::waitFor([&] { return w.readies == 1 && !w.messages.empty(); }));
    EXPECT_FALSE(w.link->closed());
    ASSERT_EQ(w.messages.size(), 1u);
    const auto *hello = std::get_if<Msg::Hello>(&w.messages[0]);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->name, u"Test Mac"_qs) << "the answer to the phone's hello, not the early one";
    ASSERT_EQ(host.received().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Msg::Hello>(host.received()[1].message)) << "the ping never went";
}

// The pong and the end of the stream may arrive together. What was read has to be delivered before
// the close is reported, or the last message would be lost.
TEST_F(BluetoothLink, TheHostEndingTheStreamClosesOnce)
{
    Watched w(host.acceptBluetooth());
    ASSERT_TRUE(test::waitFor([&] { return w.readies == 1 && !w.messages.empty(); }));
    host.send(Msg::Pong{9, true});
    host.closeConnections();
    ASSERT_TRUE(test::waitFor([&] { return w.closes == 1; }));
    EXPECT_TRUE(std::holds_alternative<Msg::Pong>(w.messages.back())) << "what came before the end";
    w.link->close();
    EXPECT_EQ(w.closes, 1);
}

// Refusals the test host never makes on its own, written frame by frame.
TEST(BluetoothLinkRaw, ChallengesAndProofsOutOfTurnClose)
{
    // Only a valid public key is needed, so the handshake behind it can go at once.
    const QByteArray key = BluetoothHandshake(BluetoothHandshake::Role::mac, kSecret).publicKey();
    const Msg::Challenge good{Crypto::randomBytes(32), key};
    struct Case { const char *name; std::vector<RemoteMessage> frames; int authFrames; QStringList linksLog; };
    // The early authOK has a proof of the right length, so it is refused for coming before a
    // challenge. With two challenges the first is answered, which gives the one auth frame, and
    // the second closes the link.
    const Case cases[] = {
        {"authOK before any challenge", {Msg::AuthOK{QByteArray(32, 'p')}}, 0,
         {u"Bluetooth peer failed authentication"_qs}},
        {"a second challenge", {good, good}, 1, {}},
        {"a host key of 31 bytes", {Msg::Challenge{good.nonce, key.first(31)}}, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        bttest::RawPeer peer;
        Watched w(peer.takeChannel());
        for (const auto &frame : c.frames)
            peer.writeMessage(frame);
        ASSERT_TRUE(test::waitFor([&] { return w.closes > 0; }));
        QByteArray wire;
        ASSERT_TRUE(test::waitFor([&] {
            // Bytes are gathered across polls because a frame may arrive in pieces; they are
            // counted as frames only once the stream has ended.
            wire += peer.readAvailable();
            return peer.ended();
        }));
        EXPECT_EQ(int(bttest::framesIn(wire).size()), c.authFrames);
        EXPECT_EQ(w.closes, 1);
        EXPECT_EQ(w.readies, 0);
        EXPECT_EQ(bttest::logLines(u"Links"_qs), c.linksLog);
    }
}

// The callback drops the owner's reference while the link is still in the middle of calling it, so
// the link may not rely on the owner to keep it alive. Releasing ends the channel but, unlike
// close, does not call onClose.
TEST(BluetoothLinkRaw, TheOwnerMayReleaseTheLinkInsideItsCallbacks)
{
    TestDesktopHost host({.secret = kSecret, .motion = false});
    auto link = Link::overChannel(host.acceptBluetooth(), u"bluetooth"_qs, kSecret);
    int closes = 0;
    link->onReady = [&](Link &) { link.reset(); };
    link->onClose = [&](Link &) { ++closes; };
    ASSERT_TRUE(test::waitFor([&] { return link == nullptr; }));
    EXPECT_TRUE(test::waitFor([&] { return host.openConnections() == 0; })) << "releasing ends the channel";
    EXPECT_EQ(closes, 0);
}

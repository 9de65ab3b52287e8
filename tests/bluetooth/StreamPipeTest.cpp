/*
 * Drives a StreamPipe over a socket pair and checks both directions: what send puts on the wire,
 * and which messages and closes come out of the bytes the far end writes. Pipe bundles the far
 * end, the pipe under test and a record of its callbacks. Socket traffic moves while the event
 * loop turns, so tests poll with waitFor, and drain afterwards where a second report must not
 * follow. Where frames are sealed, a second FrameCipher with the shared key in the opposite place
 * plays the host.
 */
#include "BluetoothTestSupport.h"

#include "Kelvor/core/FrameCipher.h"
#include "Kelvor/core/StreamPipe.h"
#include "platform/BleCentral.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>

using bttest::RawPeer;

namespace {

QByteArray json(const RemoteMessage &message)
{
    return *wireEncoder().encode(message);
}

// A text message whose frame is exactly the given size.
Msg::Text textFramedAs(qsizetype frameSize)
{
    // The overhead is the 4-byte length prefix plus the JSON of an empty text, and each 'a' then
    // adds one byte. If that JSON took 20 bytes, a frame of 2000 would need 1976 letters. The size
    // asked for must not be below the overhead.
    const qsizetype overhead = 4 + json(Msg::Text{}).size();
    return Msg::Text{QString(frameSize - overhead, u'a')};
}

struct Pipe {
    RawPeer peer;
    std::shared_ptr<StreamPipe> pipe;
    std::vector<RemoteMessage> messages;
    int closes = 0;

    explicit Pipe(bool fillFirst = false)
    {
        // Has to come before takeChannel: filling goes through the channel that the peer still
        // holds, and once it is taken the call does nothing.
        if (fillFirst)
            peer.fillPhoneSide();
        pipe = StreamPipe::make(peer.takeChannel());
        pipe->onMessage = [this](const RemoteMessage &message) { messages.push_back(message); };
        pipe->onClose = [this] { ++closes; };
    }
};

QStringList names(const std::vector<RemoteMessage> &messages)
{
    QStringList out;
    for (const auto &message : messages)
        out << caseName(message);
    return out;
}

} // namespace

TEST(StreamPipe, WritesPlainFramesUntilACipherIsInstalled)
{
    Pipe p;
    const QByteArray key = Crypto::randomBytes(32);
    p.pipe->send(Msg::Auth{"k", "p"});
    p.pipe->setCipher(std::make_shared<FrameCipher>(key, Crypto::randomBytes(32)));
    p.pipe->send(Msg::Ping{1.5});
    p.pipe->send(Msg::Ping{2.5});

    QByteArray wire;
    ASSERT_TRUE(test::waitFor([&] {
        // A read may end in the middle of a frame, so the bytes are gathered and cut afresh from
        // the start on each try.
        wire += p.peer.readAvailable();
        return bttest::framesIn(wire).size() == 3;
    }));
    const auto frames = bttest::framesIn(wire);
    EXPECT_EQ(frames[0], json(Msg::Auth{"k", "p"}));
    // The first key seals and the second opens, so the shared key stands second here and first in
    // the pipe's cipher. The frames have to be opened in the order they were sealed, since both
    // sides count along. The plain Auth frame used no counter.
    FrameCipher host(Crypto::randomBytes(32), key);
    EXPECT_EQ(frames[1].size(), json(Msg::Ping{1.5}).size() + 16);
    EXPECT_EQ(host.open(frames[1]), json(Msg::Ping{1.5})) << "sealed under counter 0";
    EXPECT_EQ(host.open(frames[2]), json(Msg::Ping{2.5}));
    EXPECT_EQ(p.pipe->outboxSize(), 0);
}

TEST(StreamPipe, AMessageThatDoesNotEncodeIsNotSentAndUsesNoCounter)
{
    Pipe p;
    const QByteArray key = Crypto::randomBytes(32);
    auto cipher = std::make_shared<FrameCipher>(key, Crypto::randomBytes(32));
    p.pipe->setCipher(cipher);
    // JSON has no form for NaN or infinity, so these two fail to encode. Had they used up counters
    // 0 and 1, the host, which starts at 0, could not open the first Ping.
    p.pipe->send(Msg::Move{std::nan(""), 0, 0});
    p.pipe->send(Msg::Scroll{0, INFINITY});
    EXPECT_EQ(cipher->sent(), 0u);
    EXPECT_EQ(p.pipe->outboxSize(), 0);
    p.pipe->send(Msg::Ping{1});
    p.pipe->send(Msg::Ping{2});   // the witness: once it is there, so is everything sent before it
    EXPECT_EQ(cipher->sent(), 2u);
    QByteArray wire;
    ASSERT_TRUE(test::waitFor([&] {
        wire += p.peer.readAvailable();
        return wire.size() >= 2 * (4 + json(Msg::Ping{1}).size() + 16);
    }));
    const auto frames = bttest::framesIn(wire);
    ASSERT_EQ(frames.size(), 2u) << "no empty frame went out";
    FrameCipher host(Crypto::randomBytes(32), key);
    EXPECT_EQ(host.open(frames[0]), json(Msg::Ping{1})) << "counter 0, the first that was used";
    EXPECT_FALSE(p.pipe->closed());
}

TEST(StreamPipe, MovesAreShedOverTwoThousandWaitingBytesOthersQueue)
{
    struct Case { const char *name; qsizetype backlog; RemoteMessage message; bool queued; };
    const Case cases[] = {
        {"a move behind exactly 2,000 bytes", 2000, Msg::Move{1, 2, 3}, true},
        {"a move behind 2,001 bytes", 2001, Msg::Move{1, 2, 3}, false},
        {"a key behind 2,001 bytes", 2001, Msg::Key{SpecialKey::tab, {}}, true},
        {"a key behind exactly 2,000 bytes", 2000, Msg::Key{SpecialKey::tab, {}}, true},
        {"a move with nothing waiting", 0, Msg::Move{1, 2, 3}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pipe p(true);   // the socket takes nothing more, so everything waits in the outbox
        if (c.backlog > 0)
            p.pipe->send(textFramedAs(c.backlog));
        ASSERT_EQ(p.pipe->outboxSize(), c.backlog);
        p.pipe->send(c.message);
        // A frame costs its JSON plus the 4-byte prefix. Behind 2001 bytes a move leaves the
        // outbox at 2001, while a key raises it to 2005 plus the size of its JSON. At exactly 2000
        // the move is still queued, so the limit itself is allowed.
        const qsizetype added = c.queued ? 4 + json(c.message).size() : 0;
        EXPECT_EQ(p.pipe->outboxSize(), c.backlog + added);
    }
}

TEST(StreamPipe, WaitingBytesGoOutWhenTheSocketHasRoomAgain)
{
    Pipe p(true);
    p.pipe->send(Msg::Ping{7});
    ASSERT_GT(p.pipe->outboxSize(), 0);
    QByteArray wire;
    // Reading the filler makes room; the queued frame follows it.
    ASSERT_TRUE(test::waitFor([&] {
        wire += p.peer.readAvailable();
        // The filler is a run of plain 'x' bytes and not frames, so framesIn cannot be used here;
        // the end of the stream is compared instead.
        return p.pipe->outboxSize() == 0 && wire.endsWith(json(Msg::Ping{7}));
    }));
}

TEST(StreamPipe, DeliversInOrderSkipsStrangersAndClosesOnTheEnd)
{
    Pipe p;
    p.peer.writeMessage(Msg::Hello{u"Mac"_qs, {}, {}, u"mac"_qs, u"id"_qs});
    // A well-formed frame whose payload is no message. It must be skipped without closing the
    // pipe, or the Pong behind it would be lost.
    p.peer.writeFrame("this is no message");
    p.peer.writeMessage(Msg::Pong{1, true});
    // Bytes already written stay readable after this end closes, so the pipe still gets both
    // messages before it sees the end.
    p.peer.close();
    ASSERT_TRUE(test::waitFor([&] { return p.closes > 0; }));
    EXPECT_EQ(names(p.messages), (QStringList{u"hello"_qs, u"pong"_qs})) << "what came before the end";
    test::drain();
    EXPECT_EQ(p.closes, 1);
}

TEST(StreamPipe, AnOversizedHeaderClosesAfterTheFramesBeforeIt)
{
    Pipe p;
    QByteArray oversized(4, '\0');
    // One more than the longest frame allowed, in the byte order of the length prefix. The Pong in
    // front is complete and must still be delivered, though all of it is sent in one write.
    qToBigEndian(quint32(maxFrameLength + 1), oversized.data());
    p.peer.write(lengthPrefixed(json(Msg::Pong{1, true})) + oversized + "tail");
    ASSERT_TRUE(test::waitFor([&] { return p.closes > 0; }));
    EXPECT_EQ(names(p.messages), QStringList{u"pong"_qs});
    EXPECT_TRUE(p.pipe->closed());
}

TEST(StreamPipe, AFrameThatDoesNotOpenIsLoggedAndEndsEverything)
{
    test::TempHome home;
    Pipe p;
    const QByteArray key = Crypto::randomBytes(32);
    p.pipe->setCipher(std::make_shared<FrameCipher>(Crypto::randomBytes(32), key));
    FrameCipher host(key, Crypto::randomBytes(32));
    const QByteArray good = *host.seal(json(Msg::Pong{1, true}));
    QByteArray bad = *host.seal(json(Msg::Pong{2, true}));
    // Flipping one bit keeps the length right, so the frame is cut out correctly and fails only
    // when it is opened. The frame after it is sealed properly, so its absence from the messages
    // shows that reading stopped at the bad one.
    bad[bad.size() - 1] = char(bad.back() ^ 1);
    const QByteArray later = *host.seal(json(Msg::Pong{3, true}));
    p.peer.write(lengthPrefixed(good) + lengthPrefixed(bad) + lengthPrefixed(later));

    ASSERT_TRUE(test::waitFor([&] { return p.closes > 0; }));
    ASSERT_EQ(p.messages.size(), 1u) << "frames after the bad one are not looked at";
    EXPECT_EQ(std::get<Msg::Pong>(p.messages[0]).t, 1);
    EXPECT_EQ(bttest::logLines(u"LinkSupport"_qs), QStringList{u"Bluetooth frame failed to decrypt"_qs});
    test::drain();
    EXPECT_EQ(p.closes, 1);
}

TEST(StreamPipe, AfterCloseNothingIsSentOrReported)
{
    Pipe p;
    p.pipe->close();
    p.pipe->close();
    // The count is checked without turning the event loop, so close() has to report from inside
    // the call, and the second call must not report again.
    EXPECT_EQ(p.closes, 1);
    p.pipe->send(Msg::Key{SpecialKey::tab, {}});
    p.pipe->flush();
    EXPECT_EQ(p.pipe->outboxSize(), 0);
    EXPECT_TRUE(test::waitFor([&] {
        // The peer notices the end only while reading, so ended() would stay false without this
        // call.
        p.peer.readAvailable();
        return p.peer.ended();
    })) << "the far end sees the stream end";
    EXPECT_TRUE(p.messages.empty());
}

TEST(StreamPipe, TheOwnerMayReleaseThePipeInsideItsCallbacks)
{
    RawPeer peer;
    auto pipe = StreamPipe::make(peer.takeChannel());
    int messages = 0;
    pipe->onMessage = [&](const RemoteMessage &) {
        ++messages;
        pipe->close();
        // Drops the test's reference while the pipe is still inside its own callback, so the pipe
        // has to outlast that call by other means. The second Pong may already have been read by
        // then and must not be delivered.
        pipe.reset();
    };
    peer.writeMessage(Msg::Pong{1, true});
    peer.writeMessage(Msg::Pong{2, true});
    ASSERT_TRUE(test::waitFor([&] { return pipe == nullptr; }));
    test::drain();
    EXPECT_EQ(messages, 1);
}

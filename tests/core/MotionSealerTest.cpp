// The motion datagram: layout, sequence numbers, and what the receiver's tag check catches.
#include "Kelvor/core/MotionSealer.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Dereferences the encoder's result unchecked, so pass only messages that encode; a MoveTo holding
// NaN, for one, has no JSON to return.
QByteArray json(const RemoteMessage &message)
{
    return *wireEncoder().encode(message);
}

// Opens a datagram the way the host does, with only the announced key.
std::optional<QByteArray> openAsHost(const Msg::MotionKey &announced, const QByteArray &datagram)
{
    // 44 is the length with an empty message: 16 header bytes, 12 of nonce and a 16-byte tag.
    // Testing the size first also keeps first() and sliced() within bounds.
    if (datagram.size() < 44 || datagram.first(8) != announced.id)
        return std::nullopt;
    return Crypto::ChaChaPoly(announced.key).open(datagram.sliced(16), datagram.first(16));
}

TEST(MotionSealer, DatagramIsHeaderNonceCiphertextTag)
{
    MotionSealer sealer;
    const Msg::MotionKey announced = sealer.announcement();
    ASSERT_EQ(announced.id.size(), 8);
    ASSERT_EQ(announced.key.size(), 32);

    const RemoteMessage move = Msg::MoveTo{12.5, -3, 81.25};
    std::vector<QByteArray> datagrams;
    for (int i = 0; i < 3; ++i)
        datagrams.push_back(*sealer.seal(move));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QByteArray &datagram = datagrams[size_t(i)];
        EXPECT_EQ(datagram.size(), json(move).size() + 44);
        EXPECT_EQ(datagram.first(8), announced.id);
        // The number sits in header bytes 8 to 15 and starts at 1, so the datagram at index 0
        // carries 1.
        EXPECT_EQ(qFromBigEndian<quint64>(datagram.constData() + 8), quint64(i + 1));
        EXPECT_EQ(openAsHost(announced, datagram), json(move));
    }
    // The explicit length is needed because the literal starts with a NUL, where a plain C string
    // would end.
    EXPECT_EQ(datagrams[0].mid(8, 8), QByteArray("\0\0\0\0\0\0\0\x01", 8));
    EXPECT_NE(datagrams[0].mid(16, 12), datagrams[1].mid(16, 12)) << "a fresh nonce for every datagram";
    EXPECT_EQ(sealer.seq(), 3u);
}

TEST(MotionSealer, LengthIsTheJsonPlus44ForEveryShape)
{
    MotionSealer sealer;
    const RemoteMessage messages[] = {Msg::KeepAlive{}, Msg::MoveTo{1e300, -1e-300, 0},
                                      Msg::Text{u"șir lung "_qs.repeated(50)}};
    for (const auto &message : messages)
        EXPECT_EQ(sealer.seal(message)->size(), json(message).size() + 44);
}

TEST(MotionSealer, EveryLinkHasItsOwnIdKeyAndSequence)
{
    MotionSealer first, second;
    EXPECT_NE(first.id(), second.id());
    EXPECT_NE(first.key(), second.key());
    first.seal(Msg::KeepAlive{});
    first.seal(Msg::KeepAlive{});
    const QByteArray datagram = *second.seal(Msg::KeepAlive{});
    EXPECT_EQ(qFromBigEndian<quint64>(datagram.constData() + 8), 1u);
    // The id matches, so openAsHost gets past its early return and it is the wrong key that makes
    // open() fail.
    EXPECT_FALSE(openAsHost({second.id(), first.key()}, datagram));
}

TEST(MotionSealer, ChangingAnyHeaderByteFailsTheTag)
{
    MotionSealer sealer;
    const QByteArray datagram = *sealer.seal(Msg::MoveTo{1, 2, 3});
    Crypto::ChaChaPoly host(sealer.key());
    // Without this baseline, the failures below could come from a datagram that never opened.
    ASSERT_TRUE(host.open(datagram.sliced(16), datagram.first(16)));
    // The host takes the id to find the key, and the whole header as associated data.
    for (int i = 0; i < 16; ++i) {
        // A new copy each round leaves exactly one header byte changed, while the sealed part from
        // byte 16 on stays intact.
        QByteArray tampered = datagram;
        tampered[i] = char(tampered[i] ^ 0x80);
        EXPECT_FALSE(host.open(tampered.sliced(16), tampered.first(16))) << "byte " << i;
    }
}

TEST(MotionSealer, AMessageThatDoesNotEncodeIsNotSealedButCountsItsNumber)
{
    MotionSealer sealer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(sealer.seal(Msg::MoveTo{nan, 0, 0}));
    EXPECT_FALSE(sealer.seal(Msg::MoveTo{0, std::numeric_limits<double>::infinity(), 0}));
    const QByteArray next = *sealer.seal(Msg::KeepAlive{});
    // The two failed seals used up 1 and 2, so a gap in the numbers doesn't by itself mean a lost
    // datagram.
    EXPECT_EQ(qFromBigEndian<quint64>(next.constData() + 8), 3u);
}

} // namespace

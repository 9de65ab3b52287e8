/*
 * Checks the byte format of the TV pointer link without a connection: decoding the secret and the
 * pairing link, deriving the handshake values, sealing and opening frames, and packing and reading
 * payloads. Sender and receiver each count frames on their own, and the count forms the nonce, so
 * several tests depend on frames being sealed and opened in a set order. The expected bytes are
 * mostly written out by hand, and the last test compares the results with those of a separate
 * Python implementation. An empty optional stands for refused or incomplete input.
 */
#include "Kelvor/core/Crypto.h"
#include "Kelvor/tv/TVCursorWire.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUrl>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <limits>

using namespace TVCursorWire;

namespace {

// Takes ints so that values above 0x7f can be written plainly; each is cut down to one byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray lengthPrefix(qsizetype length)
{
    QByteArray prefix(2, Qt::Uninitialized);
    // Overwrites both uninitialized bytes. The cast keeps 16 bits, so lengths up to 0xFFFF can be
    // expressed.
    qToBigEndian(quint16(length), prefix.data());
    return prefix;
}

const QByteArray kKey = QByteArray(32, '\x5a');

} // namespace

TEST(TVCursorWire, DecodesBase64URL)
{
    struct Case { const char *name; QString text; std::optional<QByteArray> bytes; };
    // Three characters -_8 carry 18 bits, of which 16 make the bytes fb ff. Five characters cannot
    // be a whole number of bytes, so they are refused rather than cut short. Empty text decodes to
    // empty bytes, not to a failure, so refusing an empty secret is left to the code that reads
    // the link.
    const Case cases[] = {
        {"URL alphabet, no padding", u"-_8"_qs, bytes({0xfb, 0xff})},
        {"URL alphabet, padded", u"-_8="_qs, bytes({0xfb, 0xff})},
        {"the standard alphabet passes too", u"+/8"_qs, bytes({0xfb, 0xff})},
        {"two bytes of padding added", u"YQ"_qs, QByteArray("a")},
        {"empty", QString(), QByteArray()},
        {"one character too many", u"YWJjZ"_qs, std::nullopt},
        {"white space", u"YW Jj"_qs, std::nullopt},
        {"a character outside the alphabet", u"YW*j"_qs, std::nullopt},
        {"not ASCII", u"YWJă"_qs, std::nullopt},
        {"padding in the middle", u"YQ==YQ"_qs, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBase64URL(c.text), c.bytes);
    }
}

TEST(TVCursorWire, ReadsThePairingLink)
{
    const QString secret = u"AARBQzMONluMUJxQMD0THd"_qs;   // 16 bytes
    struct Case { const char *name; QString url; std::optional<PairingLink> link; };
    // The scheme and the host may be in any case, but the names of the query items may not. The
    // link keeps the secret as text: in the escaped row %77 is w, which completes the same 22
    // characters. Its decoded length must still reach 16 bytes, so the 12-byte and 15-byte secrets
    // are refused.
    const Case cases[] = {
        {"secret and host", u"kelvor://tvcursor?secret="_qs + secret + u"&host=192.168.1.30"_qs,
         PairingLink{secret, u"192.168.1.30"_qs}},
        {"no host", u"kelvor://tvcursor?secret="_qs + secret, PairingLink{secret, std::nullopt}},
        {"an empty host is none", u"kelvor://tvcursor?host=&secret="_qs + secret, PairingLink{secret, std::nullopt}},
        {"scheme and host in capitals", u"KELVOR://TVCURSOR?secret="_qs + secret, PairingLink{secret, std::nullopt}},
        {"mixed case", u"Kelvor://TvCursor?secret="_qs + secret, PairingLink{secret, std::nullopt}},
        {"escapes decoded", u"kelvor://tvcursor?secret=AAXJHhBBTgyDSWcUGS6ID%77"_qs, PairingLink{secret, std::nullopt}},
        {"the first secret decides", u"kelvor://tvcursor?secret="_qs + secret + u"&secret=x"_qs,
         PairingLink{secret, std::nullopt}},
        {"a capital S is another item", u"kelvor://tvcursor?Secret="_qs + secret, std::nullopt},
        {"no secret", u"kelvor://tvcursor?host=192.168.1.30"_qs, std::nullopt},
        {"an empty secret", u"kelvor://tvcursor?secret="_qs, std::nullopt},
        {"a 12-byte secret", u"kelvor://tvcursor?secret=AAECAwQFBgcICQoL"_qs, std::nullopt},
        {"a 15-byte secret", u"kelvor://tvcursor?secret=AAXJHhBBTgyDSWcUGS6I"_qs, std::nullopt},
        {"not base64url", u"kelvor://tvcursor?secret=AARBQzMONluMUJxQMD0THd!!"_qs, std::nullopt},
        {"no query", u"kelvor://tvcursor"_qs, std::nullopt},
        {"the computer's pairing link", u"kelvor://pair?secret="_qs + secret, std::nullopt},
        {"another scheme", u"https://tvcursor?secret="_qs + secret, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PairingLink::fromUrl(QUrl(c.url)), c.link);
    }
}

TEST(TVCursorWire, HandshakeValuesAreMacsOfTheLabelsAndBothNonces)
{
    // A length of 20 shows that the secret need not be 16 or 32 bytes long.
    const QByteArray secret = QByteArray(20, '\x11'), nonceP(16, '\x01'), nonceT(16, '\x02');
    const QByteArray nonces = nonceP + nonceT;
    const Handshake handshake = Handshake::derive(secret, nonces);
    // The same nonces give four different values because each has its own label. Without the
    // labels, one side could send the other's proof back as its own, and both directions would
    // share a key.
    EXPECT_EQ(handshake.phoneProof, Crypto::hmacSha256(secret, "phone" + nonces));
    EXPECT_EQ(handshake.tvProof, Crypto::hmacSha256(secret, "tv" + nonces));
    EXPECT_EQ(handshake.phoneToTV, Crypto::hmacSha256(secret, "p2t" + nonces));
    EXPECT_EQ(handshake.tvToPhone, Crypto::hmacSha256(secret, "t2p" + nonces));
    EXPECT_NE(Handshake::derive(secret, nonceT + nonceP).phoneProof, handshake.phoneProof) << "the order counts";
}

TEST(TVCursorWire, AFrameIsItsLengthThenTheSealedTypeAndPayload)
{
    Sealer sealer(kKey);
    const auto frame = sealer.seal(FrameType::move, pairPayload(1.5, -2));
    ASSERT_TRUE(frame);
    // Two length bytes, then one type byte with eight of payload, then the 16-byte tag. The prefix
    // counts only what follows it, so it reads 25 and not 27.
    ASSERT_EQ(frame->size(), 2 + 9 + 16);
    EXPECT_EQ(frame->left(2), bytes({0, 25}));
    EXPECT_EQ(sealer.counter(), 1u);

    // Opens the frame with the bare cipher instead of an Opener, so a mistake shared by Sealer and
    // Opener would not go unseen.
    Crypto::ChaChaPoly reference(kKey);
    const auto plaintext = reference.open(nonce(0) + frame->mid(2));
    ASSERT_TRUE(plaintext);
    EXPECT_EQ(*plaintext, bytes({1, 0x3f, 0xc0, 0, 0, 0xc0, 0, 0, 0}));
    // Four zero bytes, then the counter as eight bytes, highest first.
    EXPECT_EQ(nonce(0x0102030405060708), bytes({0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));

    EXPECT_EQ(sealer.seal(FrameType::click, {})->size(), 2 + 1 + 16) << "an empty payload is one type byte";
    // The tag adds 16 bytes, so maximumBodySize - 15 of plaintext would make a body one byte over
    // the limit.
    EXPECT_FALSE(sealer.sealPlaintext(QByteArray(maximumBodySize - 15, 'x'))) << "a body must fit the length";
    // Had the refused frame used up a number, the next one would be sealed with a nonce the
    // receiver does not expect.
    EXPECT_EQ(sealer.counter(), 2u) << "only a sealed frame counts";
}

TEST(TVCursorWire, OnlyAnOpenedFrameAdvancesTheCounter)
{
    Sealer sealer(kKey);
    // An Opener takes the body alone, so the two length bytes are cut off. These three frames are
    // sealed with the counters 0, 1 and 2.
    const QByteArray first = sealer.seal(FrameType::pong, {})->mid(2);
    const QByteArray second = sealer.seal(FrameType::key, bytes({0, 0, 0, 23}))->mid(2);
    const QByteArray third = sealer.seal(FrameType::app, "YouTube")->mid(2);
    QByteArray wrongTag = second;
    // Flips one bit in the last byte, which belongs to the tag.
    wrongTag[wrongTag.size() - 1] = char(wrongTag.back() ^ 1);

    struct Case { const char *name; QByteArray body; bool opens; quint64 counterAfter; };
    // One Opener goes through the rows, so their order is part of the test. After the first frame
    // it expects counter 1: the replay was sealed with 0 and the third frame with 2, so both fail.
    // The counter stays at 1, and the second frame still opens after five failures.
    const Case cases[] = {
        {"the first frame", first, true, 1},
        {"shorter than a tag", QByteArray(15, 'x'), false, 1},
        {"empty", QByteArray(), false, 1},
        {"a wrong tag", wrongTag, false, 1},
        {"the first again (a replay)", first, false, 1},
        {"a frame from further on", third, false, 1},
        {"the expected frame still opens", second, true, 2},
        {"and the one after it", third, true, 3},
    };
    Opener opener(kKey);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(opener.open(c.body).has_value(), c.opens);
        EXPECT_EQ(opener.counter(), c.counterAfter);
    }
}

TEST(TVCursorWire, SplitsFramesAsTheyComplete)
{
    const QByteArray a = lengthPrefix(3) + "abc", b = lengthPrefix(1) + "d", empty = lengthPrefix(0);
    // The largest length that two bytes can hold.
    const QByteArray large = lengthPrefix(0xFFFF) + QByteArray(0xFFFF, 'z');
    struct Case { const char *name; QByteArrayList chunks; QByteArrayList bodies; qsizetype left; };
    // left is what must stay in the buffer. A length without its whole body is not consumed, so
    // both its bytes are still there when the rest arrives.
    const Case cases[] = {
        {"two frames in one read", {a + b}, {"abc", "d"}, 0},
        {"one frame over three reads", {a.left(1), a.mid(1, 2), a.mid(3)}, {"abc"}, 0},
        {"a length alone waits", {lengthPrefix(5)}, {}, 2},
        {"half a frame waits", {a + b.left(2)}, {"abc"}, 2},
        {"an empty body", {empty + b}, {"", "d"}, 0},
        {"the largest body", {large}, {QByteArray(0xFFFF, 'z')}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray buffer;
        QByteArrayList got;
        for (const QByteArray &chunk : c.chunks) {
            buffer.append(chunk);
            // Takes out all the frames completed so far, since one read may end several. An empty
            // body is still a value and does not end the loop; only an incomplete frame does.
            while (auto body = takeFrame(buffer))
                got << *body;
        }
        EXPECT_EQ(got, c.bodies);
        EXPECT_EQ(buffer.size(), c.left);
    }
}

TEST(TVCursorWire, ReadsWhatTheTVSays)
{
    using namespace Incoming;
    struct Case { const char *name; QByteArray plaintext; Event event; };
    // The first byte is the type and the rest the payload. A key code is the first four payload
    // bytes, highest first: 01 02 03 04 gives 0x01020304, and the bytes after it are not read. A
    // short key, an unknown type or an empty plaintext becomes Ignored, so the caller has no error
    // to handle.
    const Case cases[] = {
        {"pong, payload unread", bytes({0x86, 1, 2, 3}), Pong{}},
        {"a key", bytes({0x87, 0, 0, 0, 23}), Key{23}},
        {"a key with 6 payload bytes reads the first 4", bytes({0x87, 0x01, 0x02, 0x03, 0x04, 9, 9}), Key{0x01020304}},
        {"a key with 3 payload bytes is ignored", bytes({0x87, 0, 0, 23}), Ignored{}},
        {"the largest key code", bytes({0x87, 0xff, 0xff, 0xff, 0xff}), Key{0xffffffffu}},
        {"an app name", "\x88" + QByteArray("Netflix ț"), App{u"Netflix ț"_qs}},
        {"an empty app name", bytes({0x88}), App{}},
        {"invalid UTF-8 replaced", bytes({0x88, 'a', 0xff, 'b'}), App{u"a\uFFFDb"_qs}},
        {"a type of the phone's", bytes({0x01, 0, 0, 0, 0, 0, 0, 0, 0}), Ignored{}},
        {"an unknown type", bytes({0x99}), Ignored{}},
        {"nothing at all", QByteArray(), Ignored{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readEvent(c.plaintext), c.event);
    }
}

TEST(TVCursorWire, PayloadsAreBigEndianFloats)
{
    // Reads the eight bytes back by hand: x in the first four, y in the last four.
    const auto pairOf = [](const QByteArray &payload) {
        return std::pair(std::bit_cast<float>(qFromBigEndian<quint32>(payload.constData())),
                         std::bit_cast<float>(qFromBigEndian<quint32>(payload.constData() + 4)));
    };
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case { const char *name; double dx, dy; float x, y; };
    // The float max times 1 + 1e-9 lies much nearer to the max than to the next step up, so it
    // rounds back down. 1e300 is far out of range and becomes infinity, while 1e-50 is too small
    // for a float and becomes zero.
    const Case cases[] = {
        {"plain values", 3.5, -1.25, 3.5f, -1.25f},
        {"rounded to the nearest float", 0.1, 1e-50, 0.1f, 0.0f},
        {"just past the largest float stays the largest", double(largest) * (1 + 1e-9), -double(largest) * (1 + 1e-9),
         largest, -largest},
        {"far past it is infinity", 1e300, -1e300, infinity, -infinity},
        {"infinities stay", HUGE_VAL, -HUGE_VAL, infinity, -infinity},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray payload = pairPayload(c.dx, c.dy);
        ASSERT_EQ(payload.size(), 8);
        EXPECT_EQ(pairOf(payload), std::pair(c.x, c.y));
    }
    // Checked apart from the table because NaN does not equal itself.
    EXPECT_TRUE(std::isnan(pairOf(pairPayload(std::nan(""), 0)).first));
    // Unlike the pointer pair, a ping carries one 8-byte double: 812.5 is 40 89 64 followed by
    // five zero bytes.
    EXPECT_EQ(pingPayload(812.5), bytes({0x40, 0x89, 0x64, 0, 0, 0, 0, 0}));
}

// The same proof and frame computed by Python's cryptography package: an implementation that
// shares nothing with ours, with the labels written out as the pointer app must use them.
TEST(TVCursorWire, AgreesWithAnIndependentImplementation)
{
    // Prints four lines of hex: the phone's proof, the TV's proof, a move frame from the phone
    // sealed with the given counter, and a key frame from the TV sealed with counter zero.
    const char *script = R"(
import hmac, hashlib, struct, sys
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
secret, nonces = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])
counter, dx, dy = int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
mac = lambda label: hmac.new(secret, label + nonces, hashlib.sha256).digest()
print(mac(b"phone").hex())
print(mac(b"tv").hex())
body = ChaCha20Poly1305(mac(b"p2t")).encrypt(bytes(4) + counter.to_bytes(8, "big"), b"\x01" + struct.pack(">ff", dx, dy), None)
print((len(body).to_bytes(2, "big") + body).hex())
body = ChaCha20Poly1305(mac(b"t2p")).encrypt(bytes(12), b"\x87" + struct.pack(">I", 23), None)
print((len(body).to_bytes(2, "big") + body).hex())
)";
    // New values on each run. The 32 nonce bytes stand for both 16-byte nonces already joined.
    const QByteArray secret = Crypto::randomBytes(32), nonces = Crypto::randomBytes(32);
    QProcess python;
    // The counter is 3. 1.5 and -2.25 have exact float forms, so rounding cannot make the two
    // sides differ.
    python.start(u"/usr/bin/python3"_qs, {u"-c"_qs, QString::fromUtf8(script), QString::fromLatin1(secret.toHex()),
                                          QString::fromLatin1(nonces.toHex()), u"3"_qs, u"1.5"_qs, u"-2.25"_qs});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData()
                                    << "(scripts/setup installs python3-cryptography)";
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    // Must hold before the lines are indexed below.
    ASSERT_EQ(lines.size(), 4);

    const Handshake handshake = Handshake::derive(secret, nonces);
    EXPECT_EQ(handshake.phoneProof.toHex(), lines[0]);
    EXPECT_EQ(handshake.tvProof.toHex(), lines[1]);
    Sealer sealer(handshake.phoneToTV);
    // Uses up the counters 0, 1 and 2, so the next frame is sealed with 3 like the script's.
    for (int i = 0; i < 3; ++i)
        sealer.seal(FrameType::click, {});
    EXPECT_EQ(sealer.seal(FrameType::move, pairPayload(1.5, -2.25))->toHex(), lines[2]);
    // A new Opener expects counter zero, which matches the twelve zero bytes the script used as
    // its nonce.
    Opener opener(handshake.tvToPhone);
    const auto opened = opener.open(QByteArray::fromHex(lines[3]).mid(2));
    ASSERT_TRUE(opened);
    EXPECT_EQ(readEvent(*opened), Event(Incoming::Key{23}));
}

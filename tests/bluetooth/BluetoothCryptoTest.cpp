/*
 * Pins the cryptography of the Bluetooth link: how two handshakes turn a pairing secret, exchanged
 * public keys and a transcript into proofs and into a pair of frame ciphers. Fixed private keys
 * give repeatable known answers, while random ones show that independently made sides understand
 * each other. A handshake's finish yields a FrameCipher, which seals with one key and opens with
 * another and counts each direction separately. The counter is not sent along, so both sides must
 * handle the same frames in the same order.
 */
#include "Kelvor/core/BluetoothHandshake.h"
#include "Kelvor/core/FrameCipher.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/WireConstants.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// RFC 7748's two key pairs: the phone takes Alice's, the host Bob's.
const QByteArray phonePrivate = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const QByteArray hostPrivate = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const QString secret = u"correct horse"_qs;

// Gives a predictable nonce: counting(32) holds the bytes 0 to 31. counting(33).mid(1), used
// further down, is just as long but holds 1 to 32, so it differs in content only.
QByteArray counting(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(i);
    return out;
}

struct Pair {
    BluetoothHandshake phone{BluetoothHandshake::Role::phone, secret, phonePrivate};
    BluetoothHandshake host{BluetoothHandshake::Role::mac, secret, hostPrivate};
    // Declared last because its initializer reads both handshakes, and members are initialized in
    // declaration order. The order of the parts is nonce, host key, phone key; both sides must
    // build it identically or their keys and proofs will not match.
    QByteArray transcript = counting(32) + host.publicKey() + phone.publicKey();
};

} // namespace

// A nonce is 12 bytes: four zeros, then the 64-bit counter with its high byte first. For 2^32 the
// 1 therefore lands in the eighth byte, and even the largest counter leaves the first four at
// zero.
TEST(FrameCipher, NoncesCountBigEndianAfterFourZeroBytes)
{
    struct Case { const char *name; std::uint64_t counter; const char *nonce; };
    const Case cases[] = {
        {"the first frame: twelve zero bytes", 0, "000000000000000000000000"},
        {"the second frame", 1, "000000000000000000000001"},
        {"past one byte", 256, "000000000000000000000100"},
        {"past 32 bits", 0x100000000ull, "000000000000000100000000"},
        {"the last counter", ~0ull, "00000000ffffffffffffffff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrameCipher::nonce(c.counter).toHex(), QByteArray(c.nonce));
    }
}

// Computed once with an independent implementation (Python's cryptography package) from the
// constants in WireConstants.h, so that a desktop host can check its own side against them.
TEST(BluetoothHandshake, KnownAnswersPinTheWireForm)
{
    Pair pair;
    EXPECT_EQ(pair.phone.publicKey().toHex(), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(pair.phone.proof(WireConstants::bluetoothPhoneProofLabel, pair.transcript).toHex(),
              "b77e0f03c3d7d8230b9f26aae65e5f437fd211d04c7744b554dc2ef36b717d22");
    EXPECT_EQ(pair.host.proof(WireConstants::bluetoothHostProofLabel, pair.transcript).toHex(),
              "6f22fe8bf61fc41a6c0443a453ba665a3a8d6f976bb4069b979c38a138d20d72");

    // The X25519 result for the two key pairs, written out so that the key derivation is checked
    // apart from the key exchange.
    const QByteArray shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    const QByteArray salt = Crypto::sha256("kelvor-ble" + secret.toUtf8());
    EXPECT_EQ(deriveDirectionKey(shared, salt, "mac->phone", pair.transcript).toHex(),
              "5ca815cd7126ed392fcd7de8a9dd413ec3499cb89fde01bbc63d7371a50ae520");
    EXPECT_EQ(deriveDirectionKey(shared, salt, "phone->mac", pair.transcript).toHex(),
              "878cd3f1d384ba22faf9624ad77e6d574a53ad61dc991edca4db3299f5c1b4fd");

    auto phone = pair.phone.finish(pair.host.publicKey(), pair.transcript);
    auto host = pair.host.finish(pair.phone.publicKey(), pair.transcript);
    ASSERT_TRUE(phone && host);
    EXPECT_EQ(phone->seal(R"({"keepAlive":{}})")->toHex(),
              "c182e528ab5745d2f674b91c1c7bc94db4fc209a7dfc357a65e3a425e7974d6c");
    // This uses up the host's counter 0, so the known answer below is for counter 1. Each
    // plaintext there is 16 bytes and each sealed frame 32, with no room taken by a counter.
    ASSERT_TRUE(host->seal("{}"));   // the host's frame 0
    EXPECT_EQ(host->seal(R"({"keepAlive":{}})")->toHex(),
              "4790dbd10a41e886a80c46befb2c3a7b1835e0e7da4ba791997d184f7bf4c597");
}

TEST(BluetoothHandshake, PhoneAndHostOpenEachOthersFrames)
{
    const QByteArray nonce = Crypto::randomBytes(32);
    BluetoothHandshake phone(BluetoothHandshake::Role::phone, secret);
    BluetoothHandshake host(BluetoothHandshake::Role::mac, secret);
    const QByteArray transcript = nonce + host.publicKey() + phone.publicKey();
    auto phoneCipher = phone.finish(host.publicKey(), transcript);
    auto hostCipher = host.finish(phone.publicKey(), transcript);
    ASSERT_TRUE(phoneCipher && hostCipher);

    // The same two ciphers serve all three sizes, so each direction also runs through counters 0,
    // 1 and 2.
    for (const QByteArray json : {QByteArray(R"({"hello":{}})"), QByteArray(), QByteArray(5000, 'x')}) {
        const auto toHost = phoneCipher->seal(json);
        ASSERT_TRUE(toHost);
        EXPECT_EQ(toHost->size(), json.size() + 16) << "the tag is all a sealed frame adds";
        EXPECT_EQ(hostCipher->open(*toHost), json);
        const auto toPhone = hostCipher->seal(json);
        ASSERT_TRUE(toPhone);
        EXPECT_EQ(phoneCipher->open(*toPhone), json);
    }
    // The two directions have keys of their own: a side cannot open what it sealed itself.
    auto again = phone.finish(host.publicKey(), transcript);
    const QByteArray own = *again->seal("x");
    // The new cipher sealed under counter 0 and also expects counter 0 when opening, so the
    // refusal comes from the key and not from the count.
    EXPECT_FALSE(again->open(own));
}

TEST(BluetoothHandshake, KeysNeedTheSameSecretAndTranscript)
{
    Pair pair;
    auto host = pair.host.finish(pair.phone.publicKey(), pair.transcript);
    struct Case { const char *name; QString secret; QByteArray transcript; };
    const Case cases[] = {
        {"another secret", u"correct horse!"_qs, pair.transcript},
        {"another nonce", secret, counting(33).mid(1) + pair.host.publicKey() + pair.phone.publicKey()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BluetoothHandshake phone(BluetoothHandshake::Role::phone, c.secret, phonePrivate);
        // A wrong secret or nonce does not make finish fail; it yields a cipher with other keys.
        // The mismatch shows only when a frame is opened, which is why the sides also exchange
        // proofs.
        auto cipher = phone.finish(pair.host.publicKey(), c.transcript);
        ASSERT_TRUE(cipher);
        EXPECT_FALSE(host->open(*cipher->seal("{}")));
        EXPECT_EQ(host->received(), 0u);
    }

    // Each link draws its own key: two handshakes with one secret and one nonce still differ.
    BluetoothHandshake first(BluetoothHandshake::Role::phone, secret);
    BluetoothHandshake second(BluetoothHandshake::Role::phone, secret);
    EXPECT_NE(first.publicKey(), second.publicKey());
    // Both get the same transcript, although it names neither of their public keys, so the drawn
    // private key is the only thing that can make the sealed frames differ.
    auto a = first.finish(pair.host.publicKey(), pair.transcript);
    auto b = second.finish(pair.host.publicKey(), pair.transcript);
    EXPECT_NE(a->seal("{}"), b->seal("{}"));
}

// finish reports an unusable peer key with a null pointer, so a caller must test the result before
// sealing. The lengths 31 and 33 sit on either side of the required 32.
TEST(BluetoothHandshake, RefusesKeysThatAgreeOnNothing)
{
    Pair pair;
    struct Case { const char *name; QByteArray key; };
    const Case cases[] = {
        {"all zero: a low-order point", QByteArray(32, '\0')},
        {"31 bytes", pair.host.publicKey().first(31)},
        {"33 bytes", pair.host.publicKey() + '\0'},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pair.phone.finish(c.key, pair.transcript), nullptr);
    }
}

TEST(BluetoothHandshake, VerifiesOnlyTheExactProof)
{
    Pair pair;
    const QByteArray good = pair.host.proof(WireConstants::bluetoothHostProofLabel, pair.transcript);
    QByteArray flipped = good;
    // Changes one bit in the last byte, which a comparison that stopped short of the end would
    // miss.
    flipped[31] = char(flipped.at(31) ^ 0x80);
    // Keeps the phone's private key, so only the secret differs from the accepted case.
    BluetoothHandshake otherSecret(BluetoothHandshake::Role::phone, u"another"_qs, phonePrivate);
    struct Case { const char *name; const BluetoothHandshake &checker; QByteArray proof; const char *label; bool valid; };
    const Case cases[] = {
        {"the host's proof", pair.phone, good, WireConstants::bluetoothHostProofLabel, true},
        {"under the phone's label", pair.phone, good, WireConstants::bluetoothPhoneProofLabel, false},
        {"one bit changed", pair.phone, flipped, WireConstants::bluetoothHostProofLabel, false},
        {"31 bytes", pair.phone, good.first(31), WireConstants::bluetoothHostProofLabel, false},
        {"33 bytes", pair.phone, good + 'x', WireConstants::bluetoothHostProofLabel, false},
        {"empty", pair.phone, QByteArray(), WireConstants::bluetoothHostProofLabel, false},
        {"checked with another secret", otherSecret, good, WireConstants::bluetoothHostProofLabel, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.checker.verify(c.proof, c.label, pair.transcript), c.valid);
    }
}

TEST(FrameCipher, OpensEachFrameOnceAndInOrder)
{
    const QByteArray key = Crypto::randomBytes(32);
    // The first key seals and the second opens. The shared key therefore goes first here and
    // second in the receiver; the random keys fill the direction that is not used.
    FrameCipher sender(key, Crypto::randomBytes(32));
    FrameCipher receiver(Crypto::randomBytes(32), key);
    const QByteArray first = *sender.seal("");
    const QByteArray second = *sender.seal("two");
    EXPECT_EQ(sender.sent(), 2u);
    ASSERT_EQ(first.size(), 16) << "an empty plaintext seals to its tag alone";

    EXPECT_FALSE(receiver.open(first.first(15))) << "shorter than a tag";
    // Sealed under counter 1 while the receiver still expects 0. It opens further down, once the
    // first frame has moved the count on.
    EXPECT_FALSE(receiver.open(second)) << "not the next frame";
    QByteArray tampered = first;
    tampered[0] = char(tampered.at(0) ^ 1);
    EXPECT_FALSE(receiver.open(tampered));
    EXPECT_EQ(receiver.received(), 0u) << "failures leave the counter";

    EXPECT_EQ(receiver.open(first), QByteArray(""));
    EXPECT_FALSE(receiver.open(first)) << "the same frame again";
    EXPECT_EQ(receiver.open(second), QByteArray("two"));
    EXPECT_EQ(receiver.received(), 2u);
}

// The two counters treat failure differently. A failed seal still uses up its number, while a
// failed open leaves the count alone, so that a damaged frame does not put the receiver out of
// step with the sender.
TEST(FrameCipher, ABrokenKeySealsNothingButStillCounts)
{
    FrameCipher broken(QByteArray(31, 'k'), QByteArray(31, 'k'));
    EXPECT_FALSE(broken.seal("{}"));
    EXPECT_EQ(broken.sent(), 1u) << "a nonce is never used twice, even after a failure";
    EXPECT_FALSE(broken.open(QByteArray(16, '\0')));
    EXPECT_EQ(broken.received(), 0u);
}

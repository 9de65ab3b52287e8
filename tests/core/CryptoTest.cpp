// The crypto wrapper against the published test vectors, and its failure paths.
#include "Kelvor/core/Crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Turns vectors written as hex into the raw bytes the wrapper takes; results go the other way,
// through toHex(), so a mismatch prints as readable text.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

TEST(Crypto, HashesMatchPublishedVectors)
{
    EXPECT_EQ(Crypto::sha256("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231, test case 2.
    EXPECT_EQ(Crypto::hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // An empty key and an empty message are valid HMAC input and still give a full 32-byte digest.
    EXPECT_EQ(Crypto::hmacSha256("", "").size(), 32);
}

TEST(Crypto, ComparesProofsWholly)
{
    struct Case { const char *name; QByteArray a, b; bool equal; };
    // The inputs that differ in the last byte catch a comparison that stops early. The 16-byte
    // prefix catches one that looks only at the common length: unequal sizes must give false.
    const Case cases[] = {
        {"equal", QByteArray(32, '\x01'), QByteArray(32, '\x01'), true},
        {"the last byte differs", QByteArray(32, '\x01'), QByteArray(31, '\x01') + '\x02', false},
        {"a prefix is not equal", QByteArray(32, '\x01'), QByteArray(16, '\x01'), false},
        {"both empty", {}, {}, true},
        {"one empty", {}, "x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Crypto::equalConstantTime(c.a, c.b), c.equal);
    }
}

TEST(Crypto, HkdfMatchesRfc5869)
{
    // 42 bytes are more than one SHA-256 output, so the expansion needs a second block and uses 10
    // of its 32 bytes.
    const auto okm = Crypto::hkdfSha256(QByteArray(22, '\x0b'), hex("000102030405060708090a0b0c"),
                                        hex("f0f1f2f3f4f5f6f7f8f9"), 42);
    ASSERT_TRUE(okm);
    EXPECT_EQ(okm->toHex(), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Test case 3: no salt, no info.
    const auto noSalt = Crypto::hkdfSha256(QByteArray(22, '\x0b'), {}, {}, 42);
    ASSERT_TRUE(noSalt);
    EXPECT_EQ(noSalt->toHex(), "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    // HKDF numbers its blocks with one byte, which limits the output to 255 * 32 = 8160 bytes. One
    // byte more must yield no value, not a shortened key.
    EXPECT_FALSE(Crypto::hkdfSha256("k", {}, {}, 255 * 32 + 1));
}

TEST(Crypto, X25519AgreesAsRfc7748)
{
    const QByteArray alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const auto alicePublic = Crypto::x25519PublicKey(alice);
    const auto bobPublic = Crypto::x25519PublicKey(bob);
    // Both optionals are dereferenced below, so the test has to stop here if either derivation
    // failed.
    ASSERT_TRUE(alicePublic && bobPublic);
    EXPECT_EQ(alicePublic->toHex(), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(bobPublic->toHex(), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const auto shared = Crypto::x25519SharedSecret(alice, *bobPublic);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->toHex(), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // The agreement must be symmetric: the other private key with the other public key gives the
    // same secret. The optionals are compared whole, so a failure on this side counts as a
    // mismatch.
    EXPECT_EQ(Crypto::x25519SharedSecret(bob, *alicePublic), shared);

    const auto fresh = Crypto::x25519Generate();
    EXPECT_EQ(fresh.privateKey.size(), 32);
    // Deriving the public key again from the generated private key proves that the two halves
    // belong together.
    EXPECT_EQ(Crypto::x25519PublicKey(fresh.privateKey), fresh.publicKey);
}

TEST(Crypto, X25519RefusesMalformedAndLowOrderKeys)
{
    // A valid pair, so that each call below has just one bad argument: a 31-byte public key, a
    // 5-byte private key, then the zero point.
    const auto own = Crypto::x25519Generate();
    EXPECT_FALSE(Crypto::x25519SharedSecret(own.privateKey, QByteArray(31, '\x09')));
    EXPECT_FALSE(Crypto::x25519SharedSecret(QByteArray(5, '\x01'), own.publicKey));
    // The zero point has order one: every agreement with it gives zeros, so no secret.
    EXPECT_FALSE(Crypto::x25519SharedSecret(own.privateKey, QByteArray(32, '\0')));
}

// 114 bytes long, so encrypting it runs past the first 64-byte ChaCha20 block into a second one.
const char *const sunscreen = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
                              "sunscreen would be it.";

TEST(Crypto, ChaChaPolyMatchesRfc8439)
{
    QByteArray key;
    // Builds the 32 key bytes 0x80 to 0x9f. The counter is an int because these values do not fit
    // a signed char; the cast keeps their bit pattern.
    for (int i = 0x80; i < 0xa0; ++i)
        key.append(char(i));
    const QByteArray nonce = hex("070000004041424344454647");
    const QByteArray aad = hex("50515253c0c1c2c3c4c5c6c7");
    Crypto::ChaChaPoly cipher(key);
    const auto sealed = cipher.seal(nonce, sunscreen, aad);
    ASSERT_TRUE(sealed);
    // A sealed message is the 12-byte nonce, the ciphertext as long as the plaintext, and the
    // 16-byte tag: 12 + 114 + 16 = 142 bytes here. This is why open() takes no nonce argument.
    EXPECT_EQ(sealed->first(12), nonce);
    EXPECT_EQ(sealed->sliced(12).toHex(),
              "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e"
              "060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576"
              "d26586cec64b6116"
              "1ae10b594f09e26a7e902ecbd0600691");
    // The same context seals again with another nonce and opens both.
    const auto second = cipher.seal(hex("000000000000000000000001"), sunscreen, aad);
    ASSERT_TRUE(second);
    // Opened after the second seal on purpose: the nonce must come from the message, not from what
    // the context used last.
    EXPECT_EQ(cipher.open(*sealed, aad), QByteArray(sunscreen));
    EXPECT_EQ(cipher.open(*second, aad), QByteArray(sunscreen));
}

TEST(Crypto, ChaChaPolyRejectsEveryAlteration)
{
    Crypto::ChaChaPoly cipher(QByteArray(32, '\x42'));
    const auto sealed = cipher.seal(QByteArray(12, '\x01'), "payload", "header");
    ASSERT_TRUE(sealed);
    // 12 + 7 + 16 = 35 bytes, so flipping one bit in each byte in turn covers the nonce, the
    // ciphertext and the tag.
    for (qsizetype i = 0; i < sealed->size(); ++i) {
        QByteArray altered = *sealed;
        altered[i] = char(altered[i] ^ 0x01);
        EXPECT_FALSE(cipher.open(altered, "header")) << "byte " << i;
    }
    // The associated data is not part of the sealed bytes, yet it is authenticated: a changed
    // letter or leaving it out must fail just as an altered byte does.
    EXPECT_FALSE(cipher.open(*sealed, "headeR"));
    EXPECT_FALSE(cipher.open(*sealed, {}));
    // 27 bytes is one less than nonce plus tag (12 + 16), so it cannot hold even an empty message
    // and has to be refused by its length.
    EXPECT_FALSE(cipher.open(sealed->first(27), "header"));
    EXPECT_FALSE(Crypto::ChaChaPoly(QByteArray(32, '\x43')).open(*sealed, "header"));
    // The context is still good after the failures.
    EXPECT_EQ(cipher.open(*sealed, "header"), QByteArray("payload"));
}

TEST(Crypto, ChaChaPolySealsEmptyPlaintextAndRefusesBadKeys)
{
    Crypto::ChaChaPoly cipher(QByteArray(32, '\x07'));
    const auto sealed = cipher.seal(QByteArray(12, '\0'), {}, "aad");
    ASSERT_TRUE(sealed);
    // With no plaintext just the nonce and the tag remain, 12 + 16 = 28 bytes. Opening it gives an
    // empty array, which is a success and not nullopt.
    EXPECT_EQ(sealed->size(), 28);
    EXPECT_EQ(cipher.open(*sealed, "aad"), QByteArray());

    // The constructor has no result to report a key of the wrong length, so the refusal shows up
    // in seal(). The 8-byte nonce below is refused by a cipher whose key is good.
    Crypto::ChaChaPoly shortKey(QByteArray(16, '\x07'));
    EXPECT_FALSE(shortKey.seal(QByteArray(12, '\0'), "x"));
    EXPECT_FALSE(cipher.seal(QByteArray(8, '\0'), "x"));
}

TEST(Crypto, RandomSourcesNeverRepeat)
{
    EXPECT_TRUE(Crypto::randomBytes(0).isEmpty());
    EXPECT_EQ(Crypto::randomBytes(33).size(), 33);
    EXPECT_NE(Crypto::randomBytes(32), Crypto::randomBytes(32));

    // Far more nonces than one block holds: all distinct, so blocks are refilled and never reused.
    Crypto::RandomPool pool;
    // insert() reports false in its second member when the value is already there, which is how a
    // repeated nonce is noticed.
    std::set<QByteArray> seen;
    for (int i = 0; i < 1000; ++i) {
        // The buffer starts uninitialized, so take() has to fill all 12 bytes itself. The loop
        // draws 12,000 bytes in total.
        QByteArray nonce(12, Qt::Uninitialized);
        pool.take(nonce.data(), 12);
        EXPECT_TRUE(seen.insert(nonce).second) << "nonce " << i << " repeated";
    }
    // One request much larger than a nonce. Starting from zeros makes a buffer that was never
    // written recognizable.
    QByteArray large(5000, '\0');
    pool.take(large.data(), size_t(large.size()));
    EXPECT_NE(large, QByteArray(5000, '\0'));
}

} // namespace

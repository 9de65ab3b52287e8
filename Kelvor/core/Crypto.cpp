/*
 * Wraps OpenSSL's EVP calls so that callers deal in Qt byte arrays, with sizes checked on the way
 * in and out. A failure comes back as an empty array, false or nullopt, except that a failed
 * random generator or key generation aborts the process. Random bytes come through one function,
 * either directly or by way of the pool's block. The cipher class makes one context per direction
 * when it is first needed and then sets only a new nonce per message; its combined calls wrap the
 * raw ones by putting the nonce in front.
 */
#include "Kelvor/core/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Crypto {

namespace {

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// These deleters let the X25519 functions return early at any failed step without leaking the
// OpenSSL objects made so far.
struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

// Gives an empty array when OpenSSL refuses; x25519PublicKey turns that into nullopt.
QByteArray rawKey(EVP_PKEY *key, bool privatePart)
{
    QByteArray out(32, Qt::Uninitialized);
    // In and out: the call reads the buffer's capacity here and writes back the bytes it stored,
    // hence the check for 32 afterwards.
    size_t length = size_t(out.size());
    auto *data = reinterpret_cast<unsigned char *>(out.data());
    const int ok = privatePart ? EVP_PKEY_get_raw_private_key(key, data, &length)
                               : EVP_PKEY_get_raw_public_key(key, data, &length);
    if (ok != 1 || length != 32)
        return {};
    return out;
}

} // namespace

QByteArray sha256(QByteArrayView data)
{
    QByteArray out(sha256Size, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char *>(out.data()), &length,
                   EVP_sha256(), nullptr) != 1
        || length != sha256Size)
        return {};
    return out;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    QByteArray out(sha256Size, Qt::Uninitialized);
    size_t length = 0;
    // An empty key is valid HMAC; OpenSSL wants a non-null pointer for it.
    static const unsigned char emptyKey = 0;
    // EVP_Q_mac returns a pointer to the MAC rather than a status of 1, so failure is a null
    // result.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.isEmpty() ? &emptyKey : bytes(key),
                   size_t(key.size()), bytes(data), size_t(data.size()),
                   reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()), &length)
        || length != sha256Size)
        return {};
    return out;
}

bool equalConstantTime(QByteArrayView a, QByteArrayView b)
{
    // Only the contents are compared in constant time; a length mismatch returns at once and so
    // shows in the timing.
    if (a.size() != b.size())
        return false;
    // Two empty views are equal, and their pointers, which may be null, are not handed to OpenSSL.
    return a.isEmpty() || CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

std::optional<QByteArray> hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, int length)
{
    // HKDF numbers its 32-byte output blocks with a single byte starting at 1, so 255 * 32 = 8160
    // bytes is the most it can give.
    if (length < 0 || length > 255 * sha256Size)
        return std::nullopt;
    // A request for nothing succeeds with an empty array, which callers can tell from the nullopt
    // of a failure.
    if (length == 0)
        return QByteArray();
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return std::nullopt;
    EVP_KDF_CTX *context = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go before the context
    // is used, and the early return below leaks nothing.
    EVP_KDF_free(kdf);
    if (!context)
        return std::nullopt;

    char digest[] = "SHA256";
    static unsigned char empty = 0;
    auto octets = [](QByteArrayView view) { return view.isEmpty() ? &empty : const_cast<unsigned char *>(bytes(view)); };
    // Room for digest, key, salt, info and the end marker. Without a salt only four are filled,
    // and the end marker moves up with n.
    OSSL_PARAM params[5];
    int n = 0;
    // A size of 0 makes OpenSSL measure the string itself. The array is not const because the
    // constructor takes a plain char pointer.
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, octets(inputKey), size_t(inputKey.size()));
    // No salt is the same as a salt of zeros (RFC 5869, 2.2), which is what OpenSSL uses when it is left out.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), size_t(salt.size()));
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();

    QByteArray out(length, Qt::Uninitialized);
    const int ok = EVP_KDF_derive(context, reinterpret_cast<unsigned char *>(out.data()), size_t(length), params);
    EVP_KDF_CTX_free(context);
    if (ok != 1)
        return std::nullopt;
    return out;
}

void fillRandom(void *buffer, std::size_t count)
{
    auto *out = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        // RAND_bytes takes an int count, so a large request goes in pieces of at most 1 MiB: 2.5
        // MiB takes three calls.
        const int chunk = int(std::min<std::size_t>(count, 1 << 20));
        if (RAND_bytes(out, chunk) != 1) {
            std::fputs("Kelvor: the system's secure random generator failed\n", stderr);
            std::abort();
        }
        out += chunk;
        count -= std::size_t(chunk);
    }
}

QByteArray randomBytes(qsizetype count)
{
    if (count <= 0)
        return {};
    QByteArray out(count, Qt::Uninitialized);
    fillRandom(out.data(), std::size_t(count));
    return out;
}

void RandomPool::take(char *out, std::size_t count)
{
    // A request larger than the whole block bypasses it and leaves the bytes still in it for later
    // calls.
    if (count > blockSize) {
        fillRandom(out, count);
        return;
    }
    // m_used starts at blockSize, so the first call always fills the block. Its 3072 bytes serve
    // 256 takes of 12. A remainder too short for the request is overwritten, not joined to the new
    // block: with 8 bytes left, a take of 12 starts afresh at 0.
    if (blockSize - m_used < count) {
        fillRandom(m_block, blockSize);
        m_used = 0;
    }
    std::memcpy(out, m_block + m_used, count);
    OPENSSL_cleanse(m_block + m_used, count);   // handed out once, never again
    m_used += count;
}

X25519KeyPair x25519Generate()
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    if (!key) {
        std::fputs("Kelvor: X25519 key generation failed\n", stderr);
        std::abort();
    }
    return {rawKey(key.get(), true), rawKey(key.get(), false)};
}

std::optional<QByteArray> x25519PublicKey(QByteArrayView privateKey)
{
    // The size has to be checked first, since the call below is told 32 whatever the view holds.
    if (privateKey.size() != 32)
        return std::nullopt;
    Pkey key(EVP_PKEY_new_raw_private_key_ex(nullptr, "X25519", nullptr, bytes(privateKey), 32));
    if (!key)
        return std::nullopt;
    QByteArray out = rawKey(key.get(), false);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QByteArray> x25519SharedSecret(QByteArrayView privateKey, QByteArrayView peerPublicKey)
{
    if (privateKey.size() != 32 || peerPublicKey.size() != 32)
        return std::nullopt;
    Pkey own(EVP_PKEY_new_raw_private_key_ex(nullptr, "X25519", nullptr, bytes(privateKey), 32));
    Pkey peer(EVP_PKEY_new_raw_public_key_ex(nullptr, "X25519", nullptr, bytes(peerPublicKey), 32));
    if (!own || !peer)
        return std::nullopt;
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    // OpenSSL needs this order: start the derivation, set the peer's key, then derive.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
        return std::nullopt;
    QByteArray out(32, Qt::Uninitialized);
    size_t length = size_t(out.size());
    if (EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char *>(out.data()), &length) != 1 || length != 32)
        return std::nullopt;
    // A low-order peer key gives all zeros: no secret at all.
    if (out.count('\0') == out.size())
        return std::nullopt;
    return out;
}

// A key of the wrong size leaves m_keyValid false; context() then gives null, and that is how
// later calls fail.
ChaChaPoly::ChaChaPoly(QByteArrayView key)
{
    if (key.size() != keySize)
        return;
    std::memcpy(m_key, key.data(), keySize);
    m_keyValid = true;
}

ChaChaPoly::~ChaChaPoly()
{
    // Either context may never have been made; freeing null does nothing.
    EVP_CIPHER_CTX_free(m_seal);
    EVP_CIPHER_CTX_free(m_open);
    OPENSSL_cleanse(m_key, sizeof m_key);
}

// Returns the direction's context, making it on first use. The slot is set only after the key went
// in, so a failed attempt leaves it null and the next call tries again.
EVP_CIPHER_CTX *ChaChaPoly::context(bool encrypt)
{
    EVP_CIPHER_CTX *&slot = encrypt ? m_seal : m_open;
    if (slot || !m_keyValid)
        return slot;
    EVP_CIPHER_CTX *created = EVP_CIPHER_CTX_new();
    if (!created)
        return nullptr;
    const int ok = encrypt ? EVP_EncryptInit_ex2(created, EVP_chacha20_poly1305(), m_key, nullptr, nullptr)
                           : EVP_DecryptInit_ex2(created, EVP_chacha20_poly1305(), m_key, nullptr, nullptr);
    if (ok != 1) {
        EVP_CIPHER_CTX_free(created);
        return nullptr;
    }
    slot = created;
    return slot;
}

bool ChaChaPoly::sealInto(const char *nonce, QByteArrayView plaintext, QByteArrayView aad, char *out)
{
    EVP_CIPHER_CTX *ctx = context(true);
    // OpenSSL's update calls take int lengths, so larger inputs are refused before the casts below
    // could cut them.
    if (!ctx || plaintext.size() > INT32_MAX - tagSize || aad.size() > INT32_MAX)
        return false;
    auto *output = reinterpret_cast<unsigned char *>(out);
    int length = 0;
    // Null for cipher and key keeps those already set; only the nonce changes, and a new message
    // begins.
    if (EVP_EncryptInit_ex2(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(nonce), nullptr) != 1)
        return false;
    // A null output pointer tells OpenSSL that these bytes are authenticated only, not encrypted.
    if (!aad.isEmpty() && EVP_EncryptUpdate(ctx, nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return false;
    int written = 0;
    if (!plaintext.isEmpty()) {
        if (EVP_EncryptUpdate(ctx, output, &length, bytes(plaintext), int(plaintext.size())) != 1)
            return false;
        written = length;
    }
    if (EVP_EncryptFinal_ex(ctx, output + written, &length) != 1)
        return false;
    written += length;
    // ChaCha20 is a stream cipher, so the ciphertext is exactly as long as the plaintext and the
    // tag starts right behind it.
    if (written != plaintext.size())
        return false;
    // The tag exists only once the final call has succeeded.
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, tagSize, output + written) == 1;
}

bool ChaChaPoly::openInto(const char *nonce, QByteArrayView sealed, QByteArrayView aad, char *out)
{
    EVP_CIPHER_CTX *ctx = context(false);
    if (!ctx || sealed.size() < tagSize || sealed.size() > INT32_MAX || aad.size() > INT32_MAX)
        return false;
    const qsizetype cipherLength = sealed.size() - tagSize;
    auto *output = reinterpret_cast<unsigned char *>(out);
    int length = 0;
    if (EVP_DecryptInit_ex2(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(nonce), nullptr) != 1)
        return false;
    unsigned char tag[tagSize];
    std::memcpy(tag, sealed.data() + cipherLength, tagSize);
    // The expected tag must be set before the final call, which does the comparison.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, tagSize, tag) != 1)
        return false;
    if (!aad.isEmpty() && EVP_DecryptUpdate(ctx, nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return false;
    int written = 0;
    if (cipherLength > 0) {
        // Plaintext reaches out before the tag has been checked, so callers must not use the
        // buffer unless this method returns true.
        if (EVP_DecryptUpdate(ctx, output, &length, bytes(sealed), int(cipherLength)) != 1)
            return false;
        written = length;
    }
    if (EVP_DecryptFinal_ex(ctx, output + written, &length) != 1) {
        OPENSSL_cleanse(out, size_t(cipherLength));   // never hand out unauthenticated plaintext
        return false;
    }
    return written + length == cipherLength;
}

std::optional<QByteArray> ChaChaPoly::seal(QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad)
{
    if (nonce.size() != nonceSize)
        return std::nullopt;
    // A 5-byte plaintext gives 12 + 5 + 16 = 33 bytes.
    QByteArray out(nonceSize + plaintext.size() + tagSize, Qt::Uninitialized);
    std::memcpy(out.data(), nonce.data(), nonceSize);
    if (!sealInto(nonce.data(), plaintext, aad, out.data() + nonceSize))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> ChaChaPoly::open(QByteArrayView combined, QByteArrayView aad)
{
    // Keeps the size below from going negative; exactly 28 bytes is a sealed empty plaintext.
    if (combined.size() < nonceSize + tagSize)
        return std::nullopt;
    QByteArray out(combined.size() - nonceSize - tagSize, Qt::Uninitialized);
    if (!openInto(combined.data(), combined.sliced(nonceSize), aad, out.data()))
        return std::nullopt;
    return out;
}

} // namespace Crypto

#pragma once

// The few cryptographic primitives the links need, over OpenSSL 3's EVP interfaces:
// hashes and MACs, HKDF, X25519, ChaCha20-Poly1305 and the system's secure random source.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <optional>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace Crypto {

constexpr int sha256Size = 32;

QByteArray sha256(QByteArrayView data);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
// Whether two byte strings are equal, in time that depends only on their length (for MACs and proofs).
bool equalConstantTime(QByteArrayView a, QByteArrayView b);

// HKDF-SHA256 (RFC 5869), extract and expand; none when length exceeds 255 * 32.
std::optional<QByteArray> hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, int length);

// Fills the buffer from the system's secure generator. The process cannot go on safely without
// one, so a broken generator aborts rather than handing out predictable keys.
void fillRandom(void *buffer, std::size_t count);
QByteArray randomBytes(qsizetype count);

// Hands out secure random bytes from a block drawn at once: one generator call per many nonces.
// Bytes are never handed out twice. Not thread-safe; one owner.
class RandomPool {
public:
    void take(char *out, std::size_t count);

private:
    static constexpr std::size_t blockSize = 256 * 12;
    unsigned char m_block[blockSize];
    std::size_t m_used = blockSize;
};

// X25519 key agreement (RFC 7748) on raw 32-byte keys.
struct X25519KeyPair {
    QByteArray privateKey;   // 32 bytes
    QByteArray publicKey;    // 32 bytes
};
X25519KeyPair x25519Generate();
std::optional<QByteArray> x25519PublicKey(QByteArrayView privateKey);
// The shared secret; none for malformed keys or an all-zero result (a low-order peer key).
std::optional<QByteArray> x25519SharedSecret(QByteArrayView privateKey, QByteArrayView peerPublicKey);

// ChaCha20-Poly1305 (RFC 8439) under one key. The key schedule is set up once; every call only
// changes the nonce, which keeps a seal well under a microsecond for small messages.
class ChaChaPoly {
public:
    static constexpr int keySize = 32;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;

    explicit ChaChaPoly(QByteArrayView key);   // the key must be 32 bytes; otherwise every call fails
    ~ChaChaPoly();
    ChaChaPoly(const ChaChaPoly &) = delete;
    ChaChaPoly &operator=(const ChaChaPoly &) = delete;

    // Writes ciphertext then tag (plaintext.size() + 16 bytes) to out. False on failure.
    bool sealInto(const char *nonce, QByteArrayView plaintext, QByteArrayView aad, char *out);
    // Reads ciphertext then tag from sealed, writes the plaintext (sealed.size() - 16 bytes) to out.
    // False when the tag does not match or the input is too short.
    bool openInto(const char *nonce, QByteArrayView sealed, QByteArrayView aad, char *out);

    // The combined form: nonce, ciphertext, tag.
    std::optional<QByteArray> seal(QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad = {});
    std::optional<QByteArray> open(QByteArrayView combined, QByteArrayView aad = {});

private:
    EVP_CIPHER_CTX *context(bool encrypt);

    unsigned char m_key[keySize] = {};
    bool m_keyValid = false;
    EVP_CIPHER_CTX *m_seal = nullptr;
    EVP_CIPHER_CTX *m_open = nullptr;
};

} // namespace Crypto

/*
 * Supplies the key and certificate that the phone presents to a TV, and the proof that ends a
 * pairing. androidTVIdentity is the way in: it searches the keyring first and, when nothing usable
 * is found, makes and stores a pair and then loads it back, so a new identity passes the same
 * checks as an old one. OpenSSL objects stay inside owning pointers here, and callers exchange
 * plain DER bytes instead, apart from the key handed to the certificate maker. For the pairing
 * secret, keys are reduced to bare modulus and exponent by one DER reader, then hashed with part
 * of the typed code.
 */
#include "Kelvor/tv/AndroidTVIdentity.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/PairedComputers.h"

#include <QDateTime>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

const QString identityLabel = QStringLiteral("Kelvor Android TV remote");
// The account names of the two items; the key's is the tag its key carries on other platforms.
const QString keyTag = QStringLiteral("com.zentu.kelvor.atv.key");
// A changed account name would leave stored items unfound, so a new identity would be made that no
// TV has paired with.
const QString certificateTag = QStringLiteral("com.zentu.kelvor.atv.certificate");
const QString identityCommonName = QStringLiteral("atvremote");
constexpr int keyBits = 2048;
constexpr int serialBytes = 8;
// The start of validity lies a day back, so a TV whose clock runs some hours behind the phone's
// does not see a certificate from the future.
constexpr qint64 backdateSeconds = 86'400;
constexpr qint64 lifetimeSeconds = 315'360'000;   // 3,650 days

// The free function is a template argument, so the deleter holds no state; unique_ptr skips it for
// a null pointer, which lets failed OpenSSL calls be wrapped directly.
template <auto free>
struct Deleter {
    template <typename T>
    void operator()(T *pointer) const { free(pointer); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Pointer = std::unique_ptr<X509, Deleter<X509_free>>;
using NamePointer = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using ExtensionPointer = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BignumPointer = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using IntegerPointer = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using EncoderPointer = std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX_free>>;

// The result borrows the view's memory and is valid only as long as the bytes behind it.
const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// DER puts a zero byte before an INTEGER whose top bit is set, so a 2048-bit modulus arrives as
// 257 bytes and leaves as 256. A value of only zeros becomes empty.
QByteArray withoutLeadingZeros(QByteArrayView value)
{
    qsizetype start = 0;
    while (start < value.size() && value[start] == 0)
        ++start;
    return value.sliced(start).toByteArray();
}

// The last OpenSSL error as text, or "nil" when it left none; the queue is emptied either way.
QString openSSLError()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (!code)
        return u"nil"_qs;
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// Null when the bytes do not decode; OpenSSL's error then stays queued, and the callers clear it.
X509Pointer certificateFromDER(QByteArrayView der)
{
    const unsigned char *cursor = bytes(der);
    // d2i_X509 moves the cursor past what it read, which is what the check for trailing bytes
    // compares.
    X509Pointer certificate(d2i_X509(nullptr, &cursor, long(der.size())));
    // Trailing bytes mean this is not one certificate.
    if (certificate && cursor != bytes(der) + der.size())
        certificate.reset();
    return certificate;
}

// The public key in PKCS#1 RSAPublicKey DER; empty when the key is not RSA.
QByteArray pkcs1PublicKey(const EVP_PKEY *key)
{
    if (!key || !EVP_PKEY_is_a(key, "RSA"))
        return {};
    unsigned char *out = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself, so it must go back through
    // OPENSSL_free once copied.
    const int length = i2d_PublicKey(key, &out);
    if (length <= 0)
        return {};
    QByteArray der(reinterpret_cast<const char *>(out), length);
    OPENSSL_free(out);
    return der;
}

// The private key as unencrypted PKCS#8 DER (PrivateKeyInfo).
QByteArray pkcs8PrivateKey(EVP_PKEY *key)
{
    EncoderPointer encoder(OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr));
    unsigned char *out = nullptr;
    size_t length = 0;
    if (!encoder || OSSL_ENCODER_to_data(encoder.get(), &out, &length) != 1 || !out)
        return {};
    QByteArray der(reinterpret_cast<const char *>(out), qsizetype(length));
    // Overwrites OpenSSL's copy of the key before freeing it. The returned array is a second copy,
    // which the caller has to wipe.
    OPENSSL_clear_free(out, length);
    return der;
}

// Detects the key type from the data and accepts the PKCS#8 form that pkcs8PrivateKey writes; null
// when it does not decode.
Pkey privateKeyFromDER(QByteArrayView der)
{
    const unsigned char *cursor = bytes(der);
    return Pkey(d2i_AutoPrivateKey(nullptr, &cursor, long(der.size())));
}

// The digit's value from 0 to 15, or -1 for any other character, digits of other scripts included.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be
// released. data() detaches a shared array, so the secret must have no other copies for this to
// clear it.
void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

bool setTime(ASN1_TIME *field, const QDateTime &when)
{
    // UTCTime up to 2049, GeneralizedTime from 2050 on: UTCTime's two-digit year cannot say 2050.
    return field && ASN1_TIME_set(field, time_t(when.toSecsSinceEpoch()));
}

// The certificate is named as both issuer and subject because it signs itself. X509_add_ext stores
// a copy, so the local extension is still freed here; -1 appends it after the existing ones.
bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const ExtensionPointer extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Reads the key and the certificate from one place, shared or own, and never mixes the two. Once
// the key has been read, each failing path wipes it before returning.
std::optional<AndroidTVIdentity> loadPass(Keychain &keychain, bool shared)
{
    AndroidTVIdentity identity;
    if (keychain.copy(androidTVKeyItem(shared), &identity.privateKey) != Keychain::Status::success)
        return std::nullopt;
    if (keychain.copy(androidTVCertificateItem(shared), &identity.certificate) != Keychain::Status::success) {
        wipe(identity.privateKey);
        return std::nullopt;
    }
    const X509Pointer certificate = certificateFromDER(identity.certificate);
    const Pkey key = privateKeyFromDER(identity.privateKey);
    // The two items make an identity only together: a certificate of another key is no identity.
    const auto publicKey = certificate ? RSAPublicKey::fromDER(pkcs1PublicKey(X509_get0_pubkey(certificate.get())))
                                       : std::nullopt;
    if (!key || !publicKey || X509_check_private_key(certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        wipe(identity.privateKey);
        return std::nullopt;
    }
    identity.publicKey = *publicKey;
    return identity;
}

} // namespace

std::optional<QByteArrayView> readDERElement(quint8 tag, QByteArrayView &buffer)
{
    if (buffer.size() < 2 || quint8(buffer[0]) != tag)
        return std::nullopt;
    // Below 0x80 this byte is the length itself; otherwise its low seven bits say how many length
    // bytes follow. For 30 82 01 0A the count is 2, the length 0x010A = 266, and the content
    // starts at position 4.
    const auto first = quint8(buffer[1]);
    qsizetype position = 2;
    quint64 length = first;
    if (first & 0x80) {
        const int count = first & 0x7F;
        // Four length bytes at most keep the length within 32 bits, so the shifts cannot overflow.
        if (count > 4 || buffer.size() - position < count)
            return std::nullopt;
        length = 0;
        for (int index = 0; index < count; ++index)
            length = length << 8 | quint8(buffer[position++]);
    }
    // Compared as unsigned 64-bit before the length is narrowed, so an oversized claim cannot turn
    // into a small or negative slice.
    if (length > quint64(buffer.size() - position))
        return std::nullopt;
    const QByteArrayView content = buffer.sliced(position, qsizetype(length));
    // The buffer moves only after every check has passed. Both views still point into the caller's
    // bytes.
    buffer = buffer.sliced(position + qsizetype(length));
    return content;
}

// The view is taken by value, so the caller's own is not moved. The content of the SEQUENCE
// becomes a second buffer, from which the modulus must be read before the exponent.
std::optional<RSAPublicKey> RSAPublicKey::fromDER(QByteArrayView der)
{
    constexpr quint8 sequenceTag = 0x30, integerTag = 0x02;
    auto sequence = readDERElement(sequenceTag, der);
    if (!sequence)
        return std::nullopt;
    const auto modulus = readDERElement(integerTag, *sequence);
    // Stays empty when the modulus was missing, so the one test below covers both numbers.
    const auto exponent = modulus ? readDERElement(integerTag, *sequence) : std::nullopt;
    if (!exponent)
        return std::nullopt;
    return RSAPublicKey{withoutLeadingZeros(*modulus), withoutLeadingZeros(*exponent)};
}

// A key that is not RSA gives empty bytes from pkcs1PublicKey, which fromDER then refuses, so that
// case needs no test here.
std::optional<RSAPublicKey> rsaPublicKeyOfCertificate(QByteArrayView certificateDER)
{
    const X509Pointer certificate = certificateFromDER(certificateDER);
    if (!certificate) {
        ERR_clear_error();
        return std::nullopt;
    }
    return RSAPublicKey::fromDER(pkcs1PublicKey(X509_get0_pubkey(certificate.get())));
}

Keychain::Item androidTVKeyItem(bool shared)
{
    return {identityLabel, keyTag, shared ? appGroupID : QString()};
}

Keychain::Item androidTVCertificateItem(bool shared)
{
    return {identityLabel, certificateTag, shared ? appGroupID : QString()};
}

std::optional<AndroidTVIdentity> loadAndroidTVIdentity(Keychain &keychain)
{
    for (bool shared : {true, false})
        if (auto identity = loadPass(keychain, shared))
            return identity;
    return std::nullopt;
}

// Tries shared storage before the device's own. Each attempt is followed by a fresh load, so what
// was stored has to be readable and its two halves have to match before it is returned.
std::optional<AndroidTVIdentity> androidTVIdentity(Keychain &keychain)
{
    if (auto identity = loadAndroidTVIdentity(keychain))
        return identity;
    if (createAndroidTVIdentity(true, keychain))
        if (auto identity = loadAndroidTVIdentity(keychain))
            return identity;
    if (createAndroidTVIdentity(false, keychain))
        return loadAndroidTVIdentity(keychain);
    return std::nullopt;
}

// Works in a fixed order: make the key, store it, build the certificate from it, store that. The
// key object stays alive to the end because the certificate is signed with it.
bool createAndroidTVIdentity(bool shared, Keychain &keychain)
{
    const QString sharedText = shared ? u"true"_qs : u"false"_qs;
    const Pkey key(EVP_RSA_gen(keyBits));
    QByteArray privateKey = key ? pkcs8PrivateKey(key.get()) : QByteArray();
    QString failure;
    // The public half is tried before anything is stored, so a key that could not be read back as
    // RSA never reaches the keyring.
    if (privateKey.isEmpty() || pkcs1PublicKey(key.get()).isEmpty()) {
        failure = openSSLError();
    } else if (const auto status = keychain.add(androidTVKeyItem(shared), privateKey);
               status != Keychain::Status::success) {
        failure = u"keychain status %1"_qs.arg(int(status));
    }
    // Placed ahead of the failure return so that the exported key is cleared on both outcomes.
    wipe(privateKey);
    if (!failure.isEmpty()) {
        AppLog::log(u"cannot make the Android TV key (shared: %1): %2"_qs.arg(sharedText, failure));
        return false;
    }

    const QByteArray serial = Crypto::randomBytes(serialBytes);
    const auto certificate =
        makeAndroidTVCertificate(key.get(), identityCommonName, serial, QDateTime::currentDateTimeUtc());
    // The new DER is decoded once more before it is stored.
    if (!certificate || !certificateFromDER(*certificate)) {
        ERR_clear_error();
        return false;
    }
    const Keychain::Status status = keychain.add(androidTVCertificateItem(shared), *certificate);
    if (status != Keychain::Status::success) {
        AppLog::log(u"cannot store the Android TV certificate: %1"_qs.arg(int(status)));
        return false;
    }
    return true;
}

std::optional<QByteArray> makeAndroidTVCertificate(EVP_PKEY *key, const QString &commonName, QByteArrayView serial,
                                                   const QDateTime &now)
{
    const X509Pointer certificate(X509_new());
    const NamePointer name(X509_NAME_new());
    const QByteArray nameBytes = commonName.toUtf8();
    // The bytes are read as an unsigned big-endian number, so a serial starting with 0xFF still
    // becomes a positive INTEGER.
    const BignumPointer serialNumber(BN_bin2bn(bytes(serial), int(serial.size()), nullptr));
    const IntegerPointer serialInteger(serialNumber ? BN_to_ASN1_INTEGER(serialNumber.get(), nullptr) : nullptr);
    // The chain stops at the first step that fails. Signing comes last because the signature
    // covers all fields set before it. The certificate copies the name and the serial, so their
    // owners here still free them.
    const bool built =
        key && certificate && name && serialInteger
        && X509_set_version(certificate.get(), X509_VERSION_3) == 1
        && X509_set_serialNumber(certificate.get(), serialInteger.get()) == 1
        && X509_NAME_add_entry_by_NID(name.get(), NID_commonName, V_ASN1_UTF8STRING, bytes(nameBytes),
                                      int(nameBytes.size()), -1, 0) == 1
        && X509_set_issuer_name(certificate.get(), name.get()) == 1
        && X509_set_subject_name(certificate.get(), name.get()) == 1
        && setTime(X509_getm_notBefore(certificate.get()), now.addSecs(-backdateSeconds))
        && setTime(X509_getm_notAfter(certificate.get()), now.addSecs(lifetimeSeconds))
        && X509_set_pubkey(certificate.get(), key) == 1
        && addExtension(certificate.get(), NID_basic_constraints, "CA:TRUE,pathlen:0")
        && addExtension(certificate.get(), NID_subject_alt_name, "DNS:atvremote")
        && X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    if (!built) {
        ERR_clear_error();
        return std::nullopt;
    }
    unsigned char *out = nullptr;
    const int length = i2d_X509(certificate.get(), &out);
    if (length <= 0)
        return std::nullopt;
    QByteArray der(reinterpret_cast<const char *>(out), length);
    OPENSSL_free(out);
    return der;
}

// Empty text gives an empty array, not none; an odd length or one foreign character refuses the
// whole text.
std::optional<QByteArray> hexBytes(QStringView text)
{
    if (text.size() % 2)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype index = 0; index < text.size(); index += 2) {
        const int high = hexDigit(text[index]);
        const int low = hexDigit(text[index + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "A7" the digits are 10 and 7, and 10 << 4 | 7 is 167, or 0xA7.
        out.append(char(high << 4 | low));
    }
    return out;
}

std::optional<QByteArray> androidTVPairingSecret(QStringView code, const RSAPublicKey &client,
                                                 const RSAPublicKey &server)
{
    constexpr int codeLength = 6;
    // The length is tested after the change of case, which can lengthen a text ("ß" becomes "SS"),
    // so the slices below stay in range.
    const QString upper = code.toString().toUpper();
    if (upper.size() != codeLength)
        return std::nullopt;
    // "A1B2C3" splits into the check byte A1 and the nonce B2 C3.
    const auto check = hexBytes(QStringView(upper).first(2));
    const auto nonce = hexBytes(QStringView(upper).sliced(2));
    if (!check || !nonce)
        return std::nullopt;
    // The TV computes the same hash, so the order, client before server and modulus before
    // exponent, and the stripped leading zeros are fixed. The check byte itself is not hashed.
    const QByteArray digest =
        Crypto::sha256(client.modulus + client.exponent + server.modulus + server.exponent + *nonce);
    // The digest's first byte must equal the check byte, A1 in the example. This catches most
    // typing errors before anything is sent, though a wrong code still passes about once in 256.
    if (digest.size() != Crypto::sha256Size || !Crypto::equalConstantTime(digest.first(1), *check))
        return std::nullopt;
    return digest;
}

// The phone's Android TV identity: its certificate as the openssl command reads it, the keyring items
// with their fallbacks, the DER reader of RSA keys and the pairing secret.
#include "Kelvor/tv/AndroidTVIdentity.h"

#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/PairedComputers.h"
#include "TVTestSupport.h"
#include "TestSupport.h"
#include "core/StoreTestSupport.h"
#include "platform/MemoryKeychain.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

using Status = Keychain::Status;
using Operation = MemoryKeychain::Operation;

// Text is read as hex pairs, so the two digits "ff" become one byte. fromHex skips characters that
// are not hex digits instead of failing, so a typo in a literal shows up as a shorter array.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// One RSA-2048 key for the tests of this process: making one costs a noticeable moment.
EVP_PKEY *testKey()
{
    // The static is made on the first call and freed with EVP_PKEY_free when the process ends.
    // Callers borrow the pointer and must not free it. Because the tests share this key,
    // certificates from certificateAt differ just in serial and dates.
    static const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
    return key.get();
}

// A failed build comes back as an empty array, which is why the tests assert that the result is
// not empty before they hand it to openssl.
QByteArray certificateAt(const QDateTime &now, const QByteArray &serial = hex("0102030405060708"))
{
    return makeAndroidTVCertificate(testKey(), u"atvremote"_qs, serial, now).value_or(QByteArray());
}

QString text(const QByteArray &der)
{
    return test::openssl({u"x509"_qs, u"-inform"_qs, u"DER"_qs, u"-noout"_qs, u"-text"_qs}, der).output;
}

QDateTime openSSLDate(const QByteArray &der, const QString &which)
{
    // openssl prints a line such as "notBefore=2024-04-30 12:00:00Z". The part after the equals
    // sign, with its blank turned into a T, is an ISO date, and the final Z makes Qt read it as
    // UTC, so it compares correctly with the UTC times of the cases.
    const QString out = test::openssl({u"x509"_qs, u"-inform"_qs, u"DER"_qs, u"-noout"_qs, u"-"_qs + which,
                                       u"-dateopt"_qs, u"iso_8601"_qs}, der).output.trimmed();
    return QDateTime::fromString(out.section(u'=', 1).replace(u' ', u'T'), Qt::ISODate);
}

// The content of the serial number INTEGER, walked to with our own DER reader.
QByteArray serialContent(QByteArrayView der)
{
    // readDERElement returns the content and moves the view it was given past the element. The
    // order of reads therefore matters: the outer sequence, the sequence inside it, then the 0xA0
    // version element, which has to be consumed before the INTEGER is next in line. A failed step
    // yields "no serial", whose hex matches none of the expected values.
    auto certificate = readDERElement(0x30, der);
    auto tbs = certificate ? readDERElement(0x30, *certificate) : std::nullopt;
    if (!tbs || !readDERElement(0xA0, *tbs))
        return "no serial";
    const auto serial = readDERElement(0x02, *tbs);
    return serial ? serial->toByteArray() : "no serial";
}

TEST(AndroidTVCertificate, IsWhatOpenSSLExpectsOfASelfSignedV3Certificate)
{
    const QByteArray der = certificateAt(QDateTime::currentDateTimeUtc());
    ASSERT_FALSE(der.isEmpty());
    const QString out = text(der);
    // The serial passed in is the default 0102030405060708, which openssl shows both in decimal
    // and in hex. The line breaks and blanks in the extension texts are part of openssl's layout
    // and have to match exactly.
    for (const char *expected : {"Version: 3 (0x2)", "Signature Algorithm: sha256WithRSAEncryption",
                                 "Issuer: CN = atvremote", "Subject: CN = atvremote", "Public-Key: (2048 bit)",
                                 "Exponent: 65537 (0x10001)", "X509v3 Basic Constraints: \n                CA:TRUE, pathlen:0",
                                 "X509v3 Subject Alternative Name: \n                DNS:atvremote",
                                 "Serial Number: 72623859790382856 (0x102030405060708)"})
        EXPECT_TRUE(out.contains(QLatin1StringView(expected))) << expected << "\n" << out.toStdString();
    EXPECT_FALSE(out.contains(u"critical"_qs));
    // openssl writes "X509v3 extensions:" once and then one "X509v3" title for each of the two
    // extensions, hence three. A further extension with such a title would raise the count.
    EXPECT_EQ(out.count(u"X509v3"_qs), 3) << "the extensions header and exactly two extensions";

    // The common name is a UTF8String.
    EXPECT_TRUE(test::openssl({u"asn1parse"_qs, u"-inform"_qs, u"DER"_qs}, der).output
                    .contains(QRegularExpression(u"UTF8STRING +:atvremote"_qs)));

    // openssl takes the trusted certificate from a file, so the DER is first converted to PEM on
    // disk. The certificate serves as its own authority here. Verification also compares the
    // validity with the machine's clock, which is why this test builds the certificate for the
    // current time and not for a fixed date.
    QTemporaryDir dir;
    const QString pem = dir.filePath(u"certificate.pem"_qs);
    ASSERT_EQ(test::openssl({u"x509"_qs, u"-inform"_qs, u"DER"_qs, u"-out"_qs, pem}, der).exitCode, 0);
    const auto verified = test::openssl({u"verify"_qs, u"-CAfile"_qs, pem, pem});
    EXPECT_EQ(verified.exitCode, 0) << verified.output.toStdString();
    EXPECT_TRUE(verified.output.contains(u": OK"_qs));
}

TEST(AndroidTVCertificate, ValidityStartsADayEarlyAndLasts3650DaysFromNow)
{
    struct Case { const char *name; QDateTime now; const char *notBeforeType; const char *notAfterType; };
    // RFC 5280 wants UTCTime through 2049 and GeneralizedTime from 2050, chosen for each date
    // separately. The 3650 days are not ten calendar years: from 24 December 2039 they end on 21
    // December 2049, because three leap days fall between. From 5 January 2040 they end on 2
    // January 2050, so that one certificate carries both types.
    const Case cases[] = {
        {"today", QDateTime({2024, 5, 1}, {12, 0, 0}, Qt::UTC), "UTCTIME", "UTCTIME"},
        {"the end lands in 2049", QDateTime({2039, 12, 24}, {23, 59, 59}, Qt::UTC), "UTCTIME", "UTCTIME"},
        // UTCTime's two-digit year would read 2050 as 1950.
        {"the end lands in 2050", QDateTime({2040, 1, 5}, {0, 0, 0}, Qt::UTC), "UTCTIME", "GENERALIZEDTIME"},
        {"both in GeneralizedTime", QDateTime({2055, 3, 3}, {3, 3, 3}, Qt::UTC), "GENERALIZEDTIME", "GENERALIZEDTIME"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray der = certificateAt(c.now);
        ASSERT_FALSE(der.isEmpty());
        const QDateTime notBefore = openSSLDate(der, u"startdate"_qs), notAfter = openSSLDate(der, u"enddate"_qs);
        // One day is 86,400 seconds, and 3650 days are 315,360,000. The early start is not taken
        // off the end, so the whole span is 3651 days, or 315,446,400 seconds.
        EXPECT_EQ(notBefore, c.now.addSecs(-86'400));
        EXPECT_EQ(notAfter, c.now.addSecs(315'360'000));
        EXPECT_EQ(notBefore.secsTo(notAfter), 315'446'400);

        const QString parsed = test::openssl({u"asn1parse"_qs, u"-inform"_qs, u"DER"_qs}, der).output;
        // asn1parse lists elements in file order, so the first match is the start and the second
        // the end. Comparing the whole list also fails if a third time appears.
        const QRegularExpression times(u"prim: (UTCTIME|GENERALIZEDTIME) "_qs);
        QStringList types;
        for (auto match = times.globalMatch(parsed); match.hasNext();)
            types << match.next().captured(1);
        EXPECT_EQ(types, QStringList({QString::fromLatin1(c.notBeforeType), QString::fromLatin1(c.notAfterType)}));
    }
}

TEST(AndroidTVCertificate, SerialIsAPositiveMinimalInteger)
{
    struct Case { const char *name; QByteArray serial; QByteArray content; };
    // A DER INTEGER is signed and has to be as short as possible. 0x80 has its top bit set and
    // would read as negative, so a zero byte goes in front and eight bytes become nine. A leading
    // zero before 0x11 carries nothing and is dropped, but of eight zeros one must stay, since an
    // INTEGER cannot be empty.
    const Case cases[] = {
        {"eight random bytes", hex("1122334455667788"), hex("1122334455667788")},
        {"a leading zero byte is dropped", hex("0011223344556677"), hex("11223344556677")},
        {"a top bit set gets a zero in front", hex("8011223344556677"), hex("008011223344556677")},
        {"eight zero bytes are zero", hex("0000000000000000"), hex("00")},
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialContent(certificateAt(now, c.serial)).toHex(), c.content.toHex());
    }
}

TEST(AndroidTVCertificate, ItsPublicKeyIsReadBack)
{
    const QByteArray der = certificateAt(QDateTime::currentDateTimeUtc());
    const auto key = rsaPublicKeyOfCertificate(der);
    ASSERT_TRUE(key.has_value());
    const QString modulus = test::openssl({u"x509"_qs, u"-inform"_qs, u"DER"_qs, u"-noout"_qs, u"-modulus"_qs}, der)
                                .output.trimmed().section(u'=', 1);
    // openssl prints "Modulus=" followed by upper-case digits, so our hex is raised to upper case
    // before the comparison.
    EXPECT_EQ(key->modulus.toHex().toUpper(), modulus.toLatin1());
    // 2048 bits are 256 bytes. The modulus has its top bit set, so its DER form holds 257 with the
    // sign zero; the reader has to strip that zero, or the size and the hashed bytes would be off
    // by one.
    EXPECT_EQ(key->modulus.size(), 256);
    EXPECT_EQ(key->exponent, hex("010001"));
    // The input has to be exactly one certificate: one byte missing and one byte too many are both
    // refused.
    EXPECT_FALSE(rsaPublicKeyOfCertificate(der.first(der.size() - 1)).has_value());
    EXPECT_FALSE(rsaPublicKeyOfCertificate(der + "x").has_value());
}

TEST(AndroidTVCertificate, AKeyOtherThanRSAHasNoRSAPublicKey)
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    // Making a certificate works with an elliptic-curve key too. The assertion on the next line
    // ensures that the missing RSA key below comes from the reader and not from a certificate that
    // was never made.
    const auto der = makeAndroidTVCertificate(key.get(), u"tv"_qs, hex("01"), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(der.has_value());
    EXPECT_FALSE(rsaPublicKeyOfCertificate(*der).has_value());
}

TEST(DERReader, ReadsElementsAndLeavesTheBufferAloneOnFailure)
{
    struct Case { const char *name; QByteArray input; quint8 tag; std::optional<QByteArray> content; QByteArray rest; };
    // Below 0x80 the length byte is the length itself; above it, the low bits say how many length
    // bytes follow. So 81 81 means one length byte holding 129. 0x80 announces no length bytes and
    // counts as length zero here. 0x85 announces five and is refused although they spell 1 and
    // that byte is present. The length ffffffff with one byte left checks that the bounds test
    // does not wrap around.
    const Case cases[] = {
        {"short form", hex("0203010001ff"), 0x02, hex("010001"), hex("ff")},
        {"long form, one length byte", hex("0281") + hex("81") + QByteArray(129, 'a'), 0x02, QByteArray(129, 'a'), {}},
        {"0x80 reads an empty element", hex("0280ff"), 0x02, QByteArray(), hex("ff")},
        {"0x85 is refused", hex("02850000000001ff"), 0x02, std::nullopt, hex("02850000000001ff")},
        {"a length past the end", hex("020401"), 0x02, std::nullopt, hex("020401")},
        {"length bytes past the end", hex("028201"), 0x02, std::nullopt, hex("028201")},
        {"a four-byte length past the end", hex("0284ffffffff00"), 0x02, std::nullopt, hex("0284ffffffff00")},
        {"another tag", hex("0300"), 0x02, std::nullopt, hex("0300")},
        {"one byte", hex("02"), 0x02, std::nullopt, hex("02")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reader gets a view of the case's bytes and may move it. After a success it starts
        // behind the element; after a failure it must still cover the whole input, so that a
        // caller can try another tag at the same place.
        QByteArrayView buffer = c.input;
        const auto content = readDERElement(c.tag, buffer);
        // An empty element and a failure have to stay apart: the 0x80 case expects an optional
        // holding an empty array, the refused ones expect no value.
        EXPECT_EQ(content ? std::optional(content->toByteArray()) : std::nullopt, c.content);
        EXPECT_EQ(buffer.toByteArray().toHex(), c.rest.toHex());
    }
}

TEST(DERReader, ReadsRSAPublicKeys)
{
    struct Case { const char *name; QByteArray der; std::optional<RSAPublicKey> key; };
    // In the first case 0x0c is 12 bytes: 2 + 5 for the modulus and 2 + 3 for the exponent. The
    // modulus loses its sign zero and comes out as four bytes. In the "longer than the input" case
    // 0x10 promises 16 bytes while 6 follow, so the key is refused even though both integers are
    // complete.
    const Case cases[] = {
        {"modulus with a leading zero, exponent 65537", hex("300c" "0205" "00c0ffee01" "0203" "010001"),
         RSAPublicKey{hex("c0ffee01"), hex("010001")}},
        {"bytes after the integers and after the sequence are ignored", hex("3009" "020101" "020103" "0500ff" "aa"),
         RSAPublicKey{hex("01"), hex("03")}},
        {"no exponent", hex("3003" "020101"), std::nullopt},
        {"not a sequence", hex("3103" "020101"), std::nullopt},
        {"a sequence longer than the input", hex("3010" "020101" "020103"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RSAPublicKey::fromDER(c.der), c.key);
    }
}

TEST(AndroidTVPairingSecret, FollowsTheCodeOnTheScreen)
{
    // The keys are a few bytes long because the secret just hashes them; no RSA operation is done
    // with them.
    const RSAPublicKey client{hex("c1c2c3c4"), hex("010001")};
    const RSAPublicKey server{hex("d1d2d3"), hex("03")};
    const QByteArray nonce = hex("a5f0");
    // The hash runs over the client's modulus and exponent, the server's modulus and exponent, and
    // then the nonce, with no separators or lengths. Changing the order or keeping a sign zero
    // would give another digest.
    const QByteArray digest = Crypto::sha256(hex("c1c2c3c4" "010001" "d1d2d3" "03" "a5f0"));
    const QString check = QString::fromLatin1(digest.first(1).toHex().toUpper());
    // Flipping the lowest bit guarantees a check byte that differs from the right one, whatever
    // the digest is.
    const QString wrongCheck = QString::fromLatin1(QByteArray(1, char(quint8(digest[0]) ^ 0x01)).toHex());

    struct Case { const char *name; QString code; bool accepted; };
    // A code is six hex digits: two for the first byte of the digest, four for the nonce. With
    // A5F1 the digest is another one, and its first byte no longer matches the check. A lenient
    // hex reader would skip the blank in "A5 0", and U+0660 is a decimal digit in Unicode, so both
    // cases keep the length at six to test the digits themselves.
    const Case cases[] = {
        {"as shown", check + u"A5F0"_qs, true},
        {"in lower case", check.toLower() + u"a5f0"_qs, true},
        {"another check byte", wrongCheck + u"A5F0"_qs, false},
        {"another nonce", check + u"A5F1"_qs, false},
        {"five characters", check + u"A5F"_qs, false},
        {"seven characters", check + u"A5F00"_qs, false},
        {"not hexadecimal in the nonce", check + u"A5FG"_qs, false},
        {"not hexadecimal in the check byte", u"G"_qs + check.right(1) + u"A5F0"_qs, false},
        {"a blank inside", check + u"A5 0"_qs, false},
        {"non-ASCII", check + u"A5F\u0660"_qs, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto secret = androidTVPairingSecret(c.code, client, server);
        EXPECT_EQ(secret.has_value(), c.accepted);
        if (secret) {
            // The secret is the full 32-byte digest, not just the byte that was compared.
            EXPECT_EQ(*secret, digest);
        }
    }
}

TEST(HexBytes, TakesAnEvenNumberOfDigitsOnly)
{
    // No digits at all are a valid, empty result, distinct from the refusal of "abc" for its odd
    // length. "0x" and "+1" have an even length, so they are refused for their characters, which
    // number parsers often accept as a prefix or sign.
    EXPECT_EQ(hexBytes(u"00aFfF"_qs), hex("00afff"));
    EXPECT_EQ(hexBytes(QString()), QByteArray());
    EXPECT_EQ(hexBytes(u"abc"_qs), std::nullopt);
    EXPECT_EQ(hexBytes(u"0x"_qs), std::nullopt);
    EXPECT_EQ(hexBytes(u"+1"_qs), std::nullopt);
}

// The keyring: the real Secret Service for the normal path, a scripted one for the fallbacks.

TEST(AndroidTVIdentityStore, MadeOnceAndFoundAgainInTheSecretService)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::IsolatedKeychain keychain;
    const auto first = androidTVIdentity(keychain);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(keychain.adds, 2);   // the key and the certificate
    // A null output asks just whether the item exists. Since the shared items could be stored, the
    // device-only key must be absent.
    EXPECT_EQ(keychain.copy(androidTVKeyItem(true), nullptr), Status::success);
    EXPECT_EQ(keychain.copy(androidTVCertificateItem(true), nullptr), Status::success);
    EXPECT_EQ(keychain.copy(androidTVKeyItem(false), nullptr), Status::notFound);

    // The second call has to load what the first one stored: the add counter stays at 2 and all
    // three parts of the identity are equal.
    const auto second = androidTVIdentity(keychain);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(keychain.adds, 2) << "nothing new in the keyring";
    EXPECT_EQ(second->certificate, first->certificate);
    EXPECT_EQ(second->privateKey, first->privateKey);
    EXPECT_EQ(second->publicKey, first->publicKey);
    EXPECT_EQ(rsaPublicKeyOfCertificate(first->certificate), first->publicKey);

    // The key is kept as unencrypted PKCS#8.
    const QString key = test::openssl({u"asn1parse"_qs, u"-inform"_qs, u"DER"_qs}, first->privateKey).output;
    // Plain PKCS#8 starts with version 0, then the algorithm rsaEncryption with NULL parameters,
    // then the key in an OCTET STRING. An encrypted one would start with its encryption algorithm
    // instead of the version.
    EXPECT_TRUE(key.contains(QRegularExpression(u"INTEGER +:00 *\\n.*\\n.*:rsaEncryption *\\n.*NULL *\\n.*OCTET STRING"_qs)))
        << key.toStdString();
    EXPECT_TRUE(text(first->certificate).contains(u"Subject: CN = atvremote"_qs));
}

TEST(AndroidTVIdentityStore, FoundInTheSharedGroupFirstThenOnThisDevice)
{
    MemoryKeychain source;
    ASSERT_TRUE(createAndroidTVIdentity(false, source));
    const auto local = loadAndroidTVIdentity(source);
    ASSERT_TRUE(local.has_value());
    // Picks the reads out of the call log in the order they happened. The log is captured by
    // reference, so each call of the lambda sees its current state.
    const auto copies = [&source] {
        std::vector<Keychain::Item> items;
        for (const auto &[operation, item] : source.calls)
            if (operation == Operation::copy)
                items.push_back(item);
        return items;
    };
    // Without a shared key the first pass stops before asking for a certificate, so three reads
    // are enough. The log was not cleared after the creation above, which shows that creating an
    // identity reads nothing.
    const std::vector<Keychain::Item> bothPasses = {androidTVKeyItem(true), androidTVKeyItem(false),
                                                    androidTVCertificateItem(false)};
    EXPECT_EQ(copies(), bothPasses);

    ASSERT_TRUE(createAndroidTVIdentity(true, source));
    // Clearing the log leaves just the reads of the next load. The device-only identity is still
    // stored, so the different certificate below proves that the shared one takes precedence.
    source.calls.clear();
    const auto shared = loadAndroidTVIdentity(source);
    ASSERT_TRUE(shared.has_value());
    EXPECT_NE(shared->certificate, local->certificate);
    const std::vector<Keychain::Item> firstPass = {androidTVKeyItem(true), androidTVCertificateItem(true)};
    EXPECT_EQ(copies(), firstPass);
}

TEST(AndroidTVIdentityStore, FallsBackToThisDeviceWhenTheGroupRefuses)
{
    test::TempHome home;
    MemoryKeychain keychain;
    // A returned status replaces the outcome of the operation; no value lets it through. Just adds
    // with an access group are refused, so the device-only attempt succeeds.
    keychain.fault = [](Operation operation, const Keychain::Item &item) -> std::optional<Status> {
        if (operation == Operation::add && !item.accessGroup.isEmpty())
            return Status::groupUnavailable;
        return std::nullopt;
    };
    const auto identity = androidTVIdentity(keychain);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(keychain.stored(androidTVCertificateItem(false)), identity->certificate);
    EXPECT_FALSE(keychain.stored(androidTVKeyItem(true)).has_value());
    EXPECT_EQ(test::logLinesWith(u"cannot make the Android TV key (shared: true): keychain status -34018"_qs).size(), 1);
}

TEST(AndroidTVIdentityStore, NoneWhenNothingCanBeStored)
{
    test::TempHome home;
    // Without a Secret Service every operation fails.
    const auto everything = [](Operation, const Keychain::Item &) -> std::optional<Status> { return Status::other; };
    // Matching on the account and not on the access group makes the fault hit the shared and the
    // device-only certificate alike, while both keys can be stored.
    const auto certificates = [](Operation operation, const Keychain::Item &item) -> std::optional<Status> {
        if (operation == Operation::add && item.account == androidTVCertificateItem(true).account)
            return Status::other;
        return std::nullopt;
    };
    struct Case {
        const char *name;
        std::function<std::optional<Status>(Operation, const Keychain::Item &)> fault;
        QStringList logged;
        bool keysStay;
    };
    // Without a keyring each attempt ends at its key, so no certificate is mentioned in the log.
    // With certificates refused, each attempt has already stored its key, and that key stays
    // behind.
    const Case cases[] = {
        {"no keyring", everything,
         {u"cannot make the Android TV key (shared: true): keychain status -25291"_qs,
          u"cannot make the Android TV key (shared: false): keychain status -25291"_qs},
         false},
        {"certificates refused", certificates,
         {u"cannot store the Android TV certificate: -25291"_qs, u"cannot store the Android TV certificate: -25291"_qs},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryKeychain keychain;
        keychain.fault = c.fault;
        // The log keeps growing from case to case, so its length is noted first and just the lines
        // after it are compared.
        const qsizetype before = test::logLines().size();
        EXPECT_FALSE(androidTVIdentity(keychain).has_value());
        QStringList lines = test::logLines().mid(before).filter(u"] AndroidTVIdentity: "_qs);
        for (QString &line : lines)
            line = line.section(u"AndroidTVIdentity: "_qs, 1);
        EXPECT_EQ(lines, c.logged);
        EXPECT_EQ(keychain.stored(androidTVKeyItem(true)).has_value(), c.keysStay);
        EXPECT_EQ(keychain.stored(androidTVKeyItem(false)).has_value(), c.keysStay);
    }
}

TEST(AndroidTVIdentityStore, AKeyAndACertificateThatDoNotBelongTogetherAreReplaced)
{
    MemoryKeychain keychain;
    ASSERT_TRUE(createAndroidTVIdentity(true, keychain));
    // Each creation makes a new key pair and overwrites the items. The first certificate is kept
    // aside here because the next call replaces it in the keychain.
    const QByteArray firstCertificate = *keychain.stored(androidTVCertificateItem(true));
    ASSERT_TRUE(createAndroidTVIdentity(true, keychain));
    // Put the first certificate beside the second key.
    ASSERT_EQ(keychain.add(androidTVCertificateItem(true), firstCertificate), Status::success);
    // Loading alone reports a mismatched pair as no identity. androidTVIdentity then creates a new
    // one, and its certificate takes the place of the stray one.
    EXPECT_FALSE(loadAndroidTVIdentity(keychain).has_value());

    const auto identity = androidTVIdentity(keychain);
    ASSERT_TRUE(identity.has_value());
    EXPECT_NE(identity->certificate, firstCertificate);
    EXPECT_EQ(keychain.stored(androidTVCertificateItem(true)), identity->certificate);
}

} // namespace

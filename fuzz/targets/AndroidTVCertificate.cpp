// The certificate an Android TV presents while pairing, and the DER inside it, read by our own
// walker: any bytes give a key or nothing, never a read past the input; an element read leaves the
// rest of the buffer exactly behind it; a key's numbers carry no leading zero; and a pairing code
// either gives a secret of one hash or nothing.
//
// Input: the same bytes as a certificate, as a PKCS#1 public key, as DER elements one after
// another, and as the code a TV shows.

#include "FuzzTarget.h"

#include "Kelvor/tv/AndroidTVIdentity.h"

namespace {

void checkKey(const std::optional<RSAPublicKey> &key, qsizetype inputSize)
{
    if (!key)
        return;
    for (const QByteArray *number : {&key->modulus, &key->exponent}) {
        FUZZ_CHECK(number->isEmpty() || number->front() != 0);
        FUZZ_CHECK(number->size() <= inputSize);
    }
}

} // namespace

KELVOR_FUZZ_TARGET(AndroidTVCertificate)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));

    const auto certificateKey = rsaPublicKeyOfCertificate(input);
    checkKey(certificateKey, input.size());
    checkKey(RSAPublicKey::fromDER(input), input.size());

    // Element after element, whatever tag stands first: each read takes a header and its content
    // off the front, and a refused read takes nothing.
    QByteArrayView buffer = input;
    while (!buffer.isEmpty()) {
        const QByteArrayView before = buffer;
        const auto content = readDERElement(quint8(buffer.front()), buffer);
        if (!content) {
            FUZZ_CHECK(buffer.data() == before.data() && buffer.size() == before.size());
            break;
        }
        FUZZ_CHECK(content->data() >= before.data() + 2 && content->data() + content->size() == buffer.data());
        FUZZ_CHECK(buffer.data() + buffer.size() == before.data() + before.size());
        FUZZ_CHECK(content->data() - before.data() <= 6);
    }

    const QString code = QString::fromUtf8(input.first(std::min<qsizetype>(input.size(), 16)));
    if (const auto bytes = hexBytes(code))
        FUZZ_CHECK(bytes->size() * 2 == code.size() && bytes->toHex().compare(code.toLatin1(), Qt::CaseInsensitive) == 0);
    const RSAPublicKey client{QByteArray("\xc1\x01\x02", 3), QByteArray("\x01\x00\x01", 3)};
    const RSAPublicKey server = certificateKey.value_or(RSAPublicKey{QByteArray("\xd3", 1), QByteArray("\x03", 1)});
    if (const auto secret = androidTVPairingSecret(code, client, server))
        FUZZ_CHECK(secret->size() == 32 && code.size() == 6);
}

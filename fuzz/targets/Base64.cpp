// Keys and proofs: only canonical padded Base64 decodes, and what decodes encodes back to the same
// text; any bytes encode to text that decodes back to them.

#include "FuzzTarget.h"

#include "Kelvor/core/Base64.h"

KELVOR_FUZZ_TARGET(Base64)
{
    const QByteArrayView input(data, qsizetype(size));

    const auto decoded = base64Decode(input);
    if (decoded) {
        FUZZ_CHECK(base64Encode(*decoded) == input);
        // Qt's lenient decoder agrees on every text we accept.
        const auto lenient = QByteArray::fromBase64Encoding(input.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
        FUZZ_CHECK(lenient.decodingStatus == QByteArray::Base64DecodingStatus::Ok);
        FUZZ_CHECK(lenient.decoded == *decoded);
    }

    const QByteArray encoded = base64Encode(input);
    FUZZ_CHECK(encoded.size() == (input.size() + 2) / 3 * 4);
    FUZZ_CHECK(base64Decode(encoded) == input.toByteArray());
    QByteArray appended("prefix");
    appendBase64(appended, input);
    FUZZ_CHECK(appended == "prefix" + encoded);
}

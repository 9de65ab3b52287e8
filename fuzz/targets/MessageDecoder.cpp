// The desktop host's messages: whatever a host sends either fails to decode or decodes to a message
// that encodes and decodes again to the same wire form.

#include "FuzzTarget.h"

#include "Kelvor/core/RemoteMessage.h"

KELVOR_FUZZ_TARGET(MessageDecoder)
{
    const QByteArrayView input(data, qsizetype(size));
    QString error;
    const auto message = wireDecoder().decode(input, &error);
    if (!message) {
        FUZZ_CHECK(!error.isEmpty());
        return;
    }
    const auto encoded = wireEncoder().encode(*message);
    FUZZ_CHECK(encoded.has_value());
    if (!encoded)
        return;
    const auto again = wireDecoder().decode(*encoded);
    FUZZ_CHECK(again.has_value());
    if (!again)
        return;
    FUZZ_CHECK(caseName(*again) == caseName(*message));
    FUZZ_CHECK(wireEncoder().encode(*again) == encoded);
}

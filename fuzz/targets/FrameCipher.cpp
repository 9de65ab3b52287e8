// The opener of sealed Bluetooth frames: nothing but the next frame sealed under the right key
// opens; a frame that does not open moves no counter, so the honest frame after it still opens.
//
// Input: one byte that picks a bit to flip, then the bytes as a frame and as a plaintext.

#include "FuzzTarget.h"

#include "Kelvor/core/FrameCipher.h"

namespace {

const QByteArray hostToPhone(32, '\x11');
const QByteArray phoneToHost(32, '\x22');

} // namespace

KELVOR_FUZZ_TARGET(FrameCipher)
{
    if (size == 0)
        return;
    const unsigned flip = data[0];
    const QByteArrayView bytes(data + 1, qsizetype(size - 1));

    FrameCipher phone(phoneToHost, hostToPhone);
    FrameCipher host(hostToPhone, phoneToHost);

    // Arbitrary bytes from the radio do not open.
    FUZZ_CHECK(!phone.open(bytes).has_value());
    FUZZ_CHECK(phone.received() == 0);

    const auto sealed = host.seal(bytes);
    FUZZ_CHECK(sealed.has_value() && sealed->size() == bytes.size() + FrameCipher::tagSize);
    if (!sealed)
        return;

    QByteArray tampered = *sealed;
    const qsizetype bit = qsizetype(flip) % (tampered.size() * 8);
    tampered[bit / 8] = char(tampered[bit / 8] ^ (1 << (bit % 8)));
    FUZZ_CHECK(!phone.open(tampered).has_value());
    FUZZ_CHECK(!phone.open(sealed->first(sealed->size() - 1)).has_value());
    FUZZ_CHECK(phone.received() == 0);

    FUZZ_CHECK(phone.open(*sealed) == bytes.toByteArray());
    FUZZ_CHECK(phone.received() == 1);
    // The same frame again is not the next one.
    FUZZ_CHECK(!phone.open(*sealed).has_value());
    // Nor is a frame sealed for the other direction.
    const auto ownFrame = phone.seal(bytes);
    FUZZ_CHECK(ownFrame.has_value() && !phone.open(*ownFrame).has_value());
}

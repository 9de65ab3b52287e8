// The screen decoder against streams ffmpeg made (tests/peers/fixtures/screen).

#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/client/ScreenDecoder.h"
#include "peers/ScreenFixture.h"
#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using screentest::bytes;
using screentest::nearColour;

namespace {

// The expectations here do not stop the test, as a fatal assertion cannot be used in a function
// that returns a value. A fixture that fails to open still gives back a decoder, and the caller's
// first decode then fails.
std::unique_ptr<ScreenDecoder> openedOn(const ScreenFixture &fixture)
{
    auto decoder = std::make_unique<ScreenDecoder>();
    const auto description = ScreenDecoder::formatDescription(fixture.sps, fixture.pps);
    EXPECT_TRUE(description.has_value());
    // The record is tested first, so that an empty one fails the expectation instead of being
    // dereferenced.
    EXPECT_TRUE(description && decoder->open(*description));
    return decoder;
}

} // namespace

TEST(ScreenDecoder, FormatDescriptionNeedsBothParameterSetsOfTheirTypes)
{
    // The low five bits of the first byte give the NAL unit's type: 0x67 gives 7, a sequence
    // parameter set, and 0x68 gives 8, a picture parameter set. The 0x65 used further down gives
    // 5, a slice of a keyframe.
    const QByteArray sps = bytes({0x67, 0x42, 0xc0, 0x1e, 0x8c});
    const QByteArray pps = bytes({0x68, 0xce, 0x3c, 0x80});
    struct Case {
        const char *name;
        QByteArray sps, pps;
        bool accepted;
    };
    // The record copies the three bytes after the set's first one, so a set of three bytes in all
    // lacks the last of them and is refused rather than read past its end.
    const Case cases[] = {
        {"both", sps, pps, true},
        {"empty sequence parameter set", {}, pps, false},
        {"sequence parameter set shorter than its header", sps.first(3), pps, false},
        {"empty picture parameter set", sps, {}, false},
        {"swapped", pps, sps, false},
        {"a slice where the sequence parameter set belongs", bytes({0x65, 0x88, 0x84, 0x00}), pps, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenDecoder::formatDescription(c.sps, c.pps).has_value(), c.accepted);
    }
    // The record: version 1, profile, compatibility and level from the set, 4-byte lengths, one of each.
    const QByteArray record = *ScreenDecoder::formatDescription(sps, pps);
    // Each set is preceded by its length in two bytes, high byte first: 0, 5 for the five bytes of
    // the first and 0, 4 for the four of the second. The low two bits of 0xff hold the size of a
    // length less one, 3 for 4 bytes, and the low five of 0xe1 the count, 1.
    EXPECT_EQ(record, bytes({1, 0x42, 0xc0, 0x1e, 0xff, 0xe1, 0, 5}) + sps + bytes({1, 0, 4}) + pps);
}

TEST(ScreenDecoder, DecodesEveryPictureOfTheStreamWithItsColours)
{
    const ScreenFixture &fixture = ScreenFixture::quadrant();
    auto decoder = openedOn(fixture);
    int pictures = 0;
    for (const auto &unit : fixture.units) {
        QImage image;
        // Fatal, because later pictures are predicted from earlier ones: after one failure the
        // rest would only repeat it.
        ASSERT_EQ(decoder->decode(unit.data, image), ScreenDecoder::Outcome::picture) << "picture " << pictures;
        ASSERT_EQ(image.size(), fixture.size);
        // The points lie well inside the red quarter and the blue beside it, away from the edge
        // where compression mixes the two. The comparison allows a tolerance, since neither the
        // coding nor the colour conversion is exact.
        EXPECT_TRUE(nearColour(image.pixel(80, 60), ScreenFixture::quadrantRed));
        EXPECT_TRUE(nearColour(image.pixel(240, 60), ScreenFixture::quadrantBlue));
        ++pictures;
    }
    // Without the count, a fixture that loaded no units would pass with nothing checked.
    EXPECT_EQ(pictures, 30);
}

TEST(ScreenDecoder, RefusesWhatItCannotDecode)
{
    const ScreenFixture &fixture = ScreenFixture::quadrant();
    QImage image;
    {
        SCOPED_TRACE("nothing opened");
        ScreenDecoder decoder;
        EXPECT_EQ(decoder.decode(fixture.units[0].data, image), ScreenDecoder::Outcome::failed);
    }
    {
        SCOPED_TRACE("an access unit cut short fails every time, not concealed");
        auto decoder = openedOn(fixture);
        ASSERT_EQ(decoder->decode(fixture.units[0].data, image), ScreenDecoder::Outcome::picture);
        // The unit before it decoded, so the failure comes from the missing bytes and not from a
        // missing reference picture.
        EXPECT_EQ(decoder->decode(ScreenFixture::truncated(fixture.units[1].data), image), ScreenDecoder::Outcome::failed);
        // A keyframe after a flush decodes again.
        decoder->flush();
        EXPECT_EQ(decoder->decode(fixture.units[10].data, image), ScreenDecoder::Outcome::picture);
    }
    {
        SCOPED_TRACE("a NAL length past the end of the access unit");
        auto decoder = openedOn(fixture);
        // Writing to this copy detaches it, so the fixture shared by the other tests keeps its
        // bytes.
        QByteArray unit = fixture.units[0].data;
        // The first byte is the highest of the 4-byte length, which becomes at least 0x7f000000,
        // about 2.1 billion bytes. It stays positive even when read as a signed 32-bit number, so
        // a check for negative lengths alone would not catch it.
        unit[0] = char(0x7f);
        EXPECT_EQ(decoder->decode(unit, image), ScreenDecoder::Outcome::failed);
    }
    {
        SCOPED_TRACE("an empty access unit is no picture and no end of stream");
        auto decoder = openedOn(fixture);
        EXPECT_EQ(decoder->decode({}, image), ScreenDecoder::Outcome::noPicture);
        // Decoding the first unit afterwards shows that the empty one did not put the decoder into
        // a state where it takes no more input.
        EXPECT_EQ(decoder->decode(fixture.units[0].data, image), ScreenDecoder::Outcome::picture);
    }
}

// New parameter sets in the middle of a keyframe interval: the running decoder takes them and the
// frames after them decode on the pictures before where the sets allow; where they do not, the first
// frame under them fails rather than quietly giving nothing, and a keyframe of the new format after
// a flush decodes again.
TEST(ScreenDecoder, ChangedParameterSetsMidIntervalGoOnOrFail)
{
    const ScreenFixture &busy = ScreenFixture::busy();
    const ScreenFixture &quadrant = ScreenFixture::quadrant();
    struct Case {
        const char *name;
        QByteArray sps, pps;
        ScreenDecoder::Outcome next;   // of the first predicted frame after the change
    };
    const Case cases[] = {
        {"only the level changed", ScreenFixture::withLevel(busy.sps, 0x33), busy.pps, ScreenDecoder::Outcome::picture},
        {"another encoder's sets", quadrant.sps, quadrant.pps, ScreenDecoder::Outcome::failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = openedOn(busy);
        // Gets the same units but is never told of the change, so its picture is what the other
        // decoder has to match.
        auto reference = openedOn(busy);
        QImage image, expected;
        // Ten pictures give both decoders the references that the next unit is predicted from.
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(decoder->decode(busy.units[size_t(i)].data, image), ScreenDecoder::Outcome::picture);
            ASSERT_EQ(reference->decode(busy.units[size_t(i)].data, expected), ScreenDecoder::Outcome::picture);
        }
        // A keyframe here would need no earlier picture, and the case would pass without showing
        // that the references survived the change.
        ASSERT_FALSE(busy.units[10].keyframe);
        // The change is accepted in both cases. Sets that do not fit the running stream show up
        // only at the next decode.
        ASSERT_TRUE(decoder->change(*ScreenDecoder::formatDescription(c.sps, c.pps)));
        ASSERT_EQ(decoder->decode(busy.units[10].data, image), c.next);
        if (c.next == ScreenDecoder::Outcome::picture) {
            // The same pictures as without the change, and on they go.
            ASSERT_EQ(reference->decode(busy.units[10].data, expected), ScreenDecoder::Outcome::picture);
            EXPECT_EQ(image, expected);
            // Only the outcome is checked from here on, as the reference decoder is not taken any
            // further.
            for (int i = 11; i < 20; ++i)
                EXPECT_EQ(decoder->decode(busy.units[size_t(i)].data, image), ScreenDecoder::Outcome::picture) << i;
        } else {
            // The decoder is not opened again: the format given by the change has to outlast the
            // flush, and the other fixture's first unit then decodes under it.
            decoder->flush();
            ASSERT_EQ(decoder->decode(quadrant.units[0].data, image), ScreenDecoder::Outcome::picture);
            EXPECT_EQ(image.size(), quadrant.size);
            EXPECT_TRUE(nearColour(image.pixel(80, 60), ScreenFixture::quadrantRed));
        }
    }

    // A record that is none of ours changes nothing; a closed decoder takes no change.
    auto decoder = openedOn(quadrant);
    // The record announces a set of 9 bytes and ends after one, so it has to be refused before
    // anything of the running decoder is replaced. The decode below shows that the earlier format
    // still works.
    EXPECT_FALSE(decoder->change(bytes({1, 0x42, 0xc0, 0x1e, 0xff, 0xe1, 0, 9, 0x67})));
    QImage image;
    EXPECT_EQ(decoder->decode(quadrant.units[0].data, image), ScreenDecoder::Outcome::picture);
    decoder->close();
    // The record itself is valid, so the refusal comes from the decoder being closed.
    EXPECT_FALSE(decoder->change(*ScreenDecoder::formatDescription(quadrant.sps, quadrant.pps)));
}

TEST(ScreenDecoder, BoundsPicturesToASideOf8192And7680x4320PixelsInAll)
{
    struct Case { const char *name; qint64 width, height; bool within; };
    // Both limits have to hold. 7680 x 4320 and 8192 x 4050 are each 33,177,600 pixels, exactly
    // the most allowed, and one more row of 8192 goes over. 8193 x 1 and 12288 x 1024 are far
    // below that total and fail on the side alone, so neither check can stand in for the other.
    const Case cases[] = {
        {"7680 x 4320 exactly", 7680, 4320, true},
        {"the same on its side", 4320, 7680, true},
        {"8192 wide, as many pixels as 7680 x 4320", 8192, 4050, true},
        {"one row more", 8192, 4051, false},
        {"8193 wide and one high", 8193, 1, false},
        {"12288 x 1024, fewer pixels but too wide", 12288, 1024, false},
        {"8192 x 8192", 8192, 8192, false},
        {"nothing", 0, 0, false},
        {"a negative side", -1920, 1080, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenDecoder::withinBounds(c.width, c.height), c.within);
    }
}

TEST(ScreenDecoder, RefusesAPictureOverTheBoundsAsOversized)
{
    for (const ScreenFixture *fixture : {&ScreenFixture::huge(), &ScreenFixture::wide()}) {
        SCOPED_TRACE(fixture->size.width());
        // Opening succeeds even for these streams; the size is judged when a picture is decoded.
        auto decoder = openedOn(*fixture);
        QImage image;
        EXPECT_EQ(decoder->decode(fixture->units[0].data, image), ScreenDecoder::Outcome::oversized);
        EXPECT_EQ(decoder->oversizedPicture(), fixture->size);
        // The caller's image is left untouched, so there is nothing that could be shown by
        // mistake.
        EXPECT_TRUE(image.isNull());
        // Whatever follows is no better.
        EXPECT_EQ(decoder->decode(fixture->units[1].data, image), ScreenDecoder::Outcome::oversized);
    }
}

TEST(ScreenDecoder, ReusesItsPicturesOnceNobodyHoldsThem)
{
    const ScreenFixture &fixture = ScreenFixture::quadrant();
    auto decoder = openedOn(fixture);
    QImage first;
    ASSERT_EQ(decoder->decode(fixture.units[0].data, first), ScreenDecoder::Outcome::picture);
    // Asking for the constant bits does not detach the image, so this is the address of the
    // decoder's own memory. It is only compared later, never read through.
    const uchar *memory = first.constBits();
    // Drops the last hold outside the decoder. While it lasted, the next picture would have to go
    // elsewhere, as the third one does below.
    first = QImage();
    QImage second;
    ASSERT_EQ(decoder->decode(fixture.units[1].data, second), ScreenDecoder::Outcome::picture);
    EXPECT_EQ(second.constBits(), memory);
    // A picture still held elsewhere is never written over.
    const QImage held = second;
    const QImage copy = held.copy();
    QImage third;
    ASSERT_EQ(decoder->decode(fixture.units[2].data, third), ScreenDecoder::Outcome::picture);
    EXPECT_NE(third.constBits(), held.constBits());
    EXPECT_EQ(held, copy);
}

TEST(ScreenClientStart, AsksForTheDisplaysNativeSizeLongerSideFirst)
{
    // Both orientations give the same answer, so turning the phone does not change what is asked
    // for.
    EXPECT_EQ(ScreenClient::maximumSize({1179, 2556}), QSizeF(2556, 1179));
    EXPECT_EQ(ScreenClient::maximumSize({2556, 1179}), QSizeF(2556, 1179));

    struct Case {
        const char *name;
        double maxWidth, maxHeight;
        std::int64_t width, height;
    };
    // Converting a double that is not a number or is out of range to an integer is undefined in
    // C++, so these values have to be dealt with before the conversion.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each side is converted on its own: an unusable width becomes 0 while the height of 800 is
    // kept. 2556.9 gives 2556, not 2557, so no more than the display has is asked for.
    const Case cases[] = {
        {"a phone of 1179 x 2556", 2556, 1179, 2556, 1179},
        {"fractions are truncated", 2556.9, 1179.5, 2556, 1179},
        {"not a number asks for 0", nan, 800, 0, 800},
        {"negative asks for 0", -5, 800, 0, 800},
        {"beyond the integer's range saturates", inf, 1e300, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Msg::ScreenStart start = ScreenClient::startMessage(c.maxWidth, c.maxHeight);
        EXPECT_EQ(start.maxWidth, c.width);
        EXPECT_EQ(start.maxHeight, c.height);
    }
    // On the wire exactly as the host reads it.
    EXPECT_EQ(*wireEncoder().encode(ScreenClient::startMessage(2556, 1179)),
              QByteArray(R"({"screenStart":{"maxWidth":2556,"maxHeight":1179}})"));
}

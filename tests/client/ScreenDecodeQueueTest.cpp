// The decoding thread with a real decoder and the fixture ffmpeg made: what reaches the layer, and
// what comes back to the main thread.

#include "Kelvor/client/ScreenDecodeQueue.h"
#include "Kelvor/client/ScreenDecoder.h"
#include "Kelvor/client/ScreenLayer.h"
#include "peers/ScreenFixture.h"

#include "TestSupport.h"

#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A queue already on stream 1 with the quadrant fixture's format, so a test can decode straight
// away. The callbacks write into this object through a captured pointer, so it has to stay where
// it was built.
struct Decoding {
    explicit Decoding(qsizetype limit = ScreenDecodeQueue::defaultBacklogLimit)
    {
        ScreenDecodeQueue::Callbacks callbacks;
        callbacks.presented = [this](quint64 stream) { presented.push_back(stream); };
        callbacks.roomAgain = [this] { ++roomAgain; };
        queue = std::make_unique<ScreenDecodeQueue>(layer, &context, std::move(callbacks), limit);
        // The reset comes first because it drops waiting formats; the other way round, the stream
        // could be left without one and its first picture would fail.
        queue->reset(1);
        queue->setFormat(*ScreenDecoder::formatDescription(fixture.sps, fixture.pps));
    }

    // Runs the event loop until everything queued so far was dealt with.
    void settle()
    {
        bool done = false;
        // The callback waits behind the work queued before it and arrives through the event loop,
        // so once the flag is set, the announcements of earlier pictures have been counted too.
        queue->whenDone([&] { done = true; });
        ASSERT_TRUE(test::waitFor([&] { return done; }));
    }

    const ScreenFixture &fixture = ScreenFixture::quadrant();
    QObject context;
    std::shared_ptr<ScreenLayer> layer = std::make_shared<ScreenLayer>();
    std::vector<quint64> presented;
    int roomAgain = 0;
    std::unique_ptr<ScreenDecodeQueue> queue;   // last: goes first
};

} // namespace

TEST(ScreenDecodeQueue, EveryPictureReachesTheLayerAndIsAnnouncedForItsStream)
{
    Decoding d;
    // Arrival times run from 100 to 111, one for each unit, so the 111.0 expected below can only
    // belong to the twelfth.
    for (std::size_t i = 0; i < 12; ++i)
        d.queue->decode(d.fixture.units[i].data, 100.0 + double(i));
    d.settle();
    EXPECT_EQ(d.presented, std::vector<quint64>(12, 1));
    const ScreenLayer::Frame frame = d.layer->current();
    EXPECT_EQ(frame.serial, 12u);
    EXPECT_EQ(frame.arrival, 111.0);
    EXPECT_EQ(frame.image.size(), d.fixture.size);
    EXPECT_EQ(d.queue->backlog(), 0);
    EXPECT_FALSE(d.queue->failed());
}

TEST(ScreenDecodeQueue, AFailureStopsDecodingUntilTheFlush)
{
    Decoding d;
    d.queue->decode(d.fixture.units[0].data, 1);
    // From here on the stream counts as failed, and the whole unit after this one is passed over
    // as well: one picture is announced, not two.
    d.queue->decode(ScreenFixture::truncated(d.fixture.units[1].data), 2);
    d.queue->decode(d.fixture.units[2].data, 3);   // would decode, with a picture missing
    d.settle();
    EXPECT_TRUE(d.queue->failed());
    EXPECT_EQ(d.presented.size(), 1u);

    d.queue->flush();
    // Checked without settling first: the flush clears the failure at once, not when the thread
    // gets to it.
    EXPECT_FALSE(d.queue->failed());
    d.queue->decode(d.fixture.units[10].data, 4);   // the next keyframe
    d.queue->decode(d.fixture.units[11].data, 5);
    d.settle();
    EXPECT_FALSE(d.queue->failed());
    // The list is not cleared by the flush: one picture from before it and two after.
    EXPECT_EQ(d.presented.size(), 3u);
    EXPECT_EQ(d.layer->current().arrival, 5.0);
}

TEST(ScreenDecodeQueue, NothingOfAStreamReachesTheLayerAfterItsReset)
{
    Decoding d;
    for (const auto &unit : d.fixture.units)
        d.queue->decode(unit.data, 1);
    d.queue->reset(2);
    // Some pictures may have reached the layer before the reset, so the serial is read now rather
    // than assumed to be 0. It must not move again while the thread winds down.
    const quint64 serial = d.layer->current().serial;
    d.settle();
    EXPECT_EQ(d.layer->current().serial, serial);
    EXPECT_EQ(d.queue->backlog(), 0);
    // The new stream needs its own format first: a picture without one is a failure.
    d.queue->decode(d.fixture.units[0].data, 1);
    d.settle();
    EXPECT_TRUE(d.queue->failed());
    // This also holds for an empty list, which is what is left if the reset came before the first
    // picture was announced.
    EXPECT_TRUE(std::all_of(d.presented.begin(), d.presented.end(), [](quint64 s) { return s == 1; }));
}

TEST(ScreenDecodeQueue, SaysWhenItIsBehindAndWhenItHasRoomAgain)
{
    // Small enough that a few of the fixture's units fill it.
    const qsizetype limit = 8 * 1024;
    Decoding d(limit);
    // Counts the units queued and picks the next one. Past the end it wraps to the first unit,
    // where the stream can be decoded from the start again.
    std::size_t i = 0;
    EXPECT_FALSE(d.queue->isBehind());
    // Queueing is far quicker than decoding, so the backlog soon reaches the limit.
    while (!d.queue->isBehind())
        d.queue->decode(d.fixture.units[i++ % d.fixture.units.size()].data, 1);
    d.settle();
    // One call for the whole time spent behind, not one for each picture that finishes under the
    // limit.
    EXPECT_EQ(d.roomAgain, 1);
    EXPECT_FALSE(d.queue->isBehind());
    // Being behind is only a signal: the units already queued, with the one that reached the
    // limit, are still decoded.
    EXPECT_EQ(d.presented.size(), i);
}

TEST(ScreenDecodeQueue, AFloodOfFormatsStaysWithinTheLimitAndTheLastOneDecodes)
{
    const qsizetype limit = 8 * 1024;
    Decoding d(limit);
    const ScreenFixture &busy = ScreenFixture::busy();
    // Both records are built before the loop, so that it does nothing but queue and gets as far
    // ahead of the thread as it can.
    const QByteArray quadrantFormat = *ScreenDecoder::formatDescription(d.fixture.sps, d.fixture.pps);
    const QByteArray busyFormat = *ScreenDecoder::formatDescription(busy.sps, busy.pps);
    for (int i = 0; i < 200'000; ++i) {
        d.queue->setFormat(i % 2 ? busyFormat : quadrantFormat);
        // Were the waiting formats to add up, even one byte each would pass 8,192 long before the
        // 200,000th. Stopping at the first excess names the round it happened in.
        ASSERT_LT(d.queue->backlog(), limit) << "after " << i + 1 << " formats";
    }
    EXPECT_FALSE(d.queue->isBehind());
    // The last index, 199,999, is odd, so the busy format is the one in force and its own first
    // unit has to decode. The size checked below tells the two fixtures apart.
    d.queue->decode(busy.units[0].data, 7);
    d.settle();
    EXPECT_FALSE(d.queue->failed());
    EXPECT_EQ(d.layer->current().image.size(), busy.size);
    EXPECT_EQ(d.roomAgain, 0);
}

TEST(ScreenDecodeQueue, APictureOverTheBoundsStopsTheStreamAndIsReportedOnce)
{
    for (const ScreenFixture *oversized : {&ScreenFixture::huge(), &ScreenFixture::wide()}) {
        SCOPED_TRACE(oversized->size.width());
        // Declared before the queue that writes to it through a captured reference, so it outlives
        // that queue.
        std::vector<std::pair<quint64, QSize>> reported;
        Decoding d;
        ScreenDecodeQueue::Callbacks callbacks;
        callbacks.oversized = [&](quint64 stream, QSize size) { reported.emplace_back(stream, size); };
        // Replaces the queue made by the constructor, whose callbacks have none for oversized
        // pictures. The layer and the context stay, but the new queue starts with neither stream
        // nor format, so both are set again.
        d.queue = std::make_unique<ScreenDecodeQueue>(d.layer, &d.context, std::move(callbacks));
        d.queue->reset(3);
        d.queue->setFormat(*ScreenDecoder::formatDescription(oversized->sps, oversized->pps));
        for (const auto &unit : oversized->units)
            d.queue->decode(unit.data, 1);
        d.settle();
        // The whole stream was queued, yet there is a single report, with the stream's number and
        // the size that was refused.
        EXPECT_EQ(reported, (std::vector<std::pair<quint64, QSize>>{{3, oversized->size}}));
        EXPECT_EQ(d.queue->oversized(), oversized->size);
        EXPECT_TRUE(d.queue->failed());
        // A flush does not cure it; only a new stream does.
        d.queue->flush();
        EXPECT_TRUE(d.queue->failed());
        d.queue->reset(4);
        EXPECT_FALSE(d.queue->oversized());
        // No picture was ever put on the layer, neither before the refusal nor after it.
        EXPECT_EQ(d.layer->current().serial, 0u);
    }
}

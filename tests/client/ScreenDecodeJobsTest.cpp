// The decoding thread's waiting work: what a host's packets, resets and flushes leave in it, and
// what it counts toward the backlog.

#include "Kelvor/client/ScreenDecodeJobs.h"

#include <QStringList>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// "reset", "flush", "done", "format <description>", "unit <data>", with " (old)" for work of an
// epoch before the current one.
QStringList described(const ScreenDecodeJobs &jobs)
{
    // Prints the queue as text so that a whole case can be compared in one expectation, order
    // included.
    QStringList out;
    for (const auto &queued : jobs.jobs()) {
        QString line = std::visit(
            [](const auto &job) -> QString {
                using T = std::decay_t<decltype(job)>;
                // The last branch has no test of its own: an alternative that none of the others
                // match is printed as a unit, and has to have a data member for this to compile.
                if constexpr (std::is_same_v<T, ScreenDecodeJobs::Reset>)
                    return u"reset"_qs;
                else if constexpr (std::is_same_v<T, ScreenDecodeJobs::Flush>)
                    return u"flush"_qs;
                else if constexpr (std::is_same_v<T, ScreenDecodeJobs::Done>)
                    return u"done"_qs;
                else if constexpr (std::is_same_v<T, ScreenDecodeJobs::Format>)
                    return u"format "_qs + QString::fromLatin1(job.description);
                else
                    return u"unit "_qs + QString::fromLatin1(job.data);
            },
            queued.job);
        // A reset moves the epoch on, but callbacks outlive it, so they can wait with an older
        // number. In the reset case below the callback prints as "done (old)", while the reset
        // itself already carries the new epoch and prints plain.
        if (queued.epoch != jobs.epoch())
            line += u" (old)"_qs;
        out << line;
    }
    return out;
}

TEST(ScreenDecodeJobs, KeepOnlyTheFormatsThatUnitsNeed)
{
    using Step = std::function<void(ScreenDecodeJobs &)>;
    // The text is captured as a pointer and read only when the step runs, which is fine for the
    // string literals passed here.
    const auto format = [](const char *d) -> Step { return [d](ScreenDecodeJobs &j) { j.format(d); }; };
    const auto unit = [](const char *d) -> Step { return [d](ScreenDecodeJobs &j) { j.unit(d, 0); }; };
    const Step reset = [](ScreenDecodeJobs &j) { j.reset(); };
    const Step flush = [](ScreenDecodeJobs &j) { j.flush(); };
    // The callback is never run here; what counts is that it keeps its place and that formats are
    // not moved across it.
    const Step done = [](ScreenDecodeJobs &j) { j.done([] {}); };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        QStringList jobs;
        // Bytes of the waiting formats and units; resets, flushes and callbacks add nothing.
        // "AAAA", "u1" and "BB" make 4 + 2 + 2 = 8, and with a callback in place of the unit it is
        // 4 + 2 = 6.
        qsizetype backlog;
    };
    const Case cases[] = {
        {"a newer format takes the place of one no unit follows", {format("AAAA"), format("BB")}, {u"format BB"_qs}, 2},
        {"a format that a unit follows stays", {format("AAAA"), unit("u1"), format("BB")},
         {u"format AAAA"_qs, u"unit u1"_qs, u"format BB"_qs}, 8},
        {"a format after a waiting callback is queued behind it", {format("AAAA"), done, format("BB")},
         {u"format AAAA"_qs, u"done"_qs, u"format BB"_qs}, 6},
        {"a reset drops every format and unit, not the callbacks",
         {format("AAAA"), unit("u1"), done, format("BB"), unit("u2"), reset},
         {u"done (old)"_qs, u"reset"_qs}, 0},
        {"nothing from before a reset takes a format's place after it", {format("AAAA"), reset, format("BB")},
         {u"reset"_qs, u"format BB"_qs}, 2},
        {"a flush keeps the newest format, after itself, for the units to come",
         {format("AAAA"), unit("u1"), format("BB"), unit("u2"), flush},
         {u"flush"_qs, u"format BB"_qs}, 2},
        {"a flush with no format waiting leaves the decoder's own", {unit("u1"), unit("u2"), flush}, {u"flush"_qs}, 0},
        {"the format a flush kept gives way to a newer one", {format("AAAA"), unit("u1"), flush, format("CCC")},
         {u"flush"_qs, u"format CCC"_qs}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new queue for each case, so no epoch or format carries over from the one before.
        ScreenDecodeJobs jobs;
        for (const Step &step : c.steps)
            step(jobs);
        EXPECT_EQ(described(jobs), c.jobs);
        EXPECT_EQ(jobs.backlog(), c.backlog);
    }
}

TEST(ScreenDecodeJobs, AFloodOfAlternatingFormatsIsOneJob)
{
    ScreenDecodeJobs jobs;
    // The unit in front shows that only the format behind it is replaced, and that the unit is
    // neither dropped nor overtaken.
    jobs.unit("a picture", 0);
    // The last index is 99,999, which is odd, so the longer text has to be the one left. The
    // backlog is then 9 + 18 = 27 bytes, however many formats went by.
    for (int i = 0; i < 100'000; ++i)
        jobs.format(i % 2 ? "odd parameter sets" : "even");
    EXPECT_EQ(described(jobs), (QStringList{u"unit a picture"_qs, u"format odd parameter sets"_qs}));
    EXPECT_EQ(jobs.backlog(), qsizetype(strlen("a picture") + strlen("odd parameter sets")));
}

TEST(ScreenDecodeJobs, TakingLeavesTheBacklogWithWhatWaits)
{
    ScreenDecodeJobs jobs;
    jobs.format("AAAA");
    jobs.unit("u1", 1.5);
    jobs.done([] {});
    // Read before anything is taken, to compare with the number that the job carries out of the
    // queue.
    const quint64 epoch = jobs.epoch();
    auto first = jobs.take();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<ScreenDecodeJobs::Format>(first->job));
    EXPECT_EQ(first->epoch, epoch);
    // Taking the format removes its 4 bytes at once, which leaves the 2 of "u1".
    EXPECT_EQ(jobs.backlog(), 2);
    auto second = jobs.take();
    ASSERT_TRUE(second);
    EXPECT_EQ(std::get<ScreenDecodeJobs::Unit>(second->job).arrival, 1.5);
    EXPECT_EQ(jobs.backlog(), 0);
    // A format after a unit was taken has nothing behind it: the next one replaces it.
    jobs.format("BB");
    jobs.format("C");
    // The callback queued earlier still waits in front. "BB" and "C" are neighbours behind it, so
    // the second replaces the first.
    EXPECT_EQ(described(jobs), (QStringList{u"done"_qs, u"format C"_qs}));
    ASSERT_TRUE(jobs.take());
    ASSERT_TRUE(jobs.take());
    // Taking from an empty queue gives an empty result rather than waiting for work.
    EXPECT_FALSE(jobs.take());
    EXPECT_TRUE(jobs.isEmpty());
}

} // namespace

// Widget reloads, the device name and delayed main-thread work (on the event loop or a manual clock): the small platform services of the
// connection object.
#include "platform/Defaults.h"
#include "platform/DeviceInfo.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/WidgetCenter.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace {

const QString kGroup = u"group.com.zentu.kelvor"_qs;

TEST(WidgetCenter, EveryReloadBumpsTheCounterTheWidgetProgramWatches)
{
    test::TempHome home;
    // A group that was never reloaded reads as zero.
    EXPECT_EQ(WidgetCenter::reloadCount(kGroup), 0u);
    EXPECT_TRUE(WidgetCenter::reloadAllTimelines(kGroup));
    EXPECT_TRUE(WidgetCenter::reloadAllTimelines(kGroup));
    EXPECT_EQ(WidgetCenter::reloadCount(kGroup), 2u);
    EXPECT_TRUE(WidgetCenter::counterPath(kGroup).startsWith(home.path())) << "it lives in the shared container";

    // A broken file starts again rather than blocking every later reload.
    QFile file(WidgetCenter::counterPath(kGroup));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a number");
    file.close();
    // Unreadable content counts as zero, so this reload writes 1; the two earlier reloads are
    // forgotten rather than continued as 3.
    WidgetCenter::reloadAllTimelines(kGroup);
    EXPECT_EQ(WidgetCenter::reloadCount(kGroup), 1u);
}

TEST(WidgetCenter, NoBumpIsLostBetweenThreads)
{
    test::TempHome home;
    std::vector<std::thread> threads;
    // Four threads of ten reloads make 40. Two threads reading the same old value before writing
    // would leave the total short.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i)
                WidgetCenter::reloadAllTimelines(kGroup);
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(WidgetCenter::reloadCount(kGroup), 40u);
}

TEST(WidgetCenter, AGroupWithoutContainerDoesNothing)
{
    test::TempHome home;
    // A group name that leads out of the containers gets no path, and all three calls agree on it:
    // false, zero and an empty path.
    EXPECT_FALSE(WidgetCenter::reloadAllTimelines(u"../escape"_qs)) << "a request that cannot be written says so";
    EXPECT_EQ(WidgetCenter::reloadCount(u"../escape"_qs), 0u);
    EXPECT_TRUE(WidgetCenter::counterPath(u"../escape"_qs).isEmpty());
}

TEST(WidgetCenter, AFifoForACounterCountsNothingAndStays)
{
    test::TempHome home;
    // Both the counter and the lock file beside it are tried. Opening a FIFO can block until
    // another process opens the other end, so a careless open would hang here instead of failing.
    for (const QString &path : {WidgetCenter::counterPath(kGroup), WidgetCenter::counterPath(kGroup) + u".lock"_qs}) {
        SCOPED_TRACE(path.toStdString());
        QFile::remove(WidgetCenter::counterPath(kGroup));
        ASSERT_TRUE(test::makeFifo(path));
        EXPECT_FALSE(WidgetCenter::reloadAllTimelines(kGroup));
        EXPECT_EQ(WidgetCenter::reloadCount(kGroup), 0u);
        // The reload must not clear the FIFO away or put a regular file in its place.
        EXPECT_TRUE(test::isFifo(path));
        QFile::remove(path);
    }
    EXPECT_TRUE(WidgetCenter::reloadAllTimelines(kGroup)) << "counts again once it is gone";
    EXPECT_EQ(WidgetCenter::reloadCount(kGroup), 1u);
}

TEST(DeviceInfo, TheHostNameUnlessTheSettingNamesTheDevice)
{
    test::TempHome home;
    const QString hostName = QSysInfo::machineHostName();
    EXPECT_EQ(DeviceInfo::name(), hostName);
    // Elsewhere the host can have any name, so there the result is compared only with what Qt
    // reports.
    if (test::inTestEnvironment()) {
        EXPECT_EQ(hostName, u"kelvor-test"_qs) << "the test environment names its host";
    }

    struct Case {
        const char *name;
        QString setting;
        QString expected;
    };
    const Case cases[] = {
        {"a chosen name wins", u"Telefonul Anei"_qs, u"Telefonul Anei"_qs},
        {"surrounding blanks are not part of it", u"  Ana \t"_qs, u"Ana"_qs},
        {"blanks only fall back to the host name", u" \t "_qs, hostName},
        {"so does an empty setting", u""_qs, hostName},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the setting of the one before, so the cases do not depend on their
        // order.
        Defaults::standard().setString(DeviceInfo::deviceNameKey, c.setting);
        EXPECT_EQ(DeviceInfo::name(), c.expected);
    }
}

TEST(MainQueue, RunsLaterOnTheMainThreadUnlessCancelled)
{
    std::vector<QString> ran;
    // Scheduled first but due last, so the final order shows that delays decide and not the order
    // of the calls.
    const auto first = MainQueue::after(0.02, [&] {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ran.push_back(u"first"_qs);
    });
    const auto cancelled = MainQueue::after(0.01, [&] { ran.push_back(u"cancelled"_qs); });
    const auto immediate = MainQueue::after(0, [&] { ran.push_back(u"immediate"_qs); });
    EXPECT_TRUE(ran.empty()) << "never inside the call that schedules it";
    cancelled->cancel();
    EXPECT_TRUE(cancelled->isCancelled());
    // The cancelled work fell due before "first": by the time "first" ran, it would have too.
    ASSERT_TRUE(test::waitFor([&] { return ran.size() >= 2; }));
    EXPECT_EQ(ran, (std::vector<QString>{u"immediate"_qs, u"first"_qs}));
    first->cancel();   // after it ran: harmless
}

TEST(MainQueue, AbsurdDelaysAreDefined)
{
    // Negative and not-a-number delays run at once; a huge one is clamped rather than overflowing.
    int ran = 0;
    bool marker = false;
    MainQueue::after(-5, [&] { ++ran; });
    // Every ordered comparison with NaN is false, so a plain test for a delay below zero would let
    // it through.
    MainQueue::after(std::numeric_limits<double>::quiet_NaN(), [&] { ++ran; });
    const auto far = MainQueue::after(1e300, [&] { ++ran; });
    // Had the far one wrapped round to no delay, it would run before this later one.
    MainQueue::after(0.001, [&] { marker = true; });
    ASSERT_TRUE(test::waitFor([&] { return marker; }));
    // The negative and the NaN delay make two; a third run would be the huge one, come far too
    // early.
    EXPECT_EQ(ran, 2);
    // Its work refers to the local ran, so it must not stay scheduled once the test returns.
    far->cancel();
}

TEST(MainQueue, CancelledWorkLetsGoOfItsTimerAndItsWorkAtOnce)
{
    // The watch bridge cancels and sets again a long stop for every message it gets.
    const int before = MainQueue::liveTimers();   // whatever earlier tests of this program left
    // Each scheduled closure holds a copy of this pointer, so use_count() is one more than the
    // number of closures still alive.
    auto held = std::make_shared<int>(0);
    std::vector<std::shared_ptr<MainQueue::WorkItem>> items;
    items.reserve(100'000);
    for (int i = 0; i < 100'000; ++i)
        items.push_back(MainQueue::after(25.0 + i % 7, [held] { ++*held; }));
    EXPECT_EQ(MainQueue::liveTimers(), before + 100'000);
    EXPECT_EQ(held.use_count(), 100'001);
    for (std::size_t i = 0; i < items.size(); i += 2)   // every other one, then the rest from the end
        items[i]->cancel();
    // Starts at 99999 and takes the odd indexes down to 1. Subtracting 2 then wraps the unsigned
    // index to a huge value, which ends the loop.
    for (std::size_t i = items.size() - 1; i < items.size(); i -= 2)
        items[i]->cancel();
    // The items are still held here, so it is cancel() that releases the timer and the closure,
    // not the end of the handle.
    EXPECT_EQ(MainQueue::liveTimers(), before);
    EXPECT_EQ(held.use_count(), 1) << "no cancelled work is kept";

    // Work that is left runs as it falls due, and what ran holds nothing either.
    bool ran = false;
    const auto kept = MainQueue::after(0.001, [&ran] { ran = true; });
    MainQueue::after(30, [] {})->cancel();
    EXPECT_EQ(MainQueue::liveTimers(), before + 1);
    ASSERT_TRUE(test::waitFor([&] { return ran; }));
    EXPECT_EQ(MainQueue::liveTimers(), before);
    EXPECT_EQ(*held, 0);
}

TEST(MainQueue, AManualQueueForgetsCancelledWork)
{
    MediaClock::Manual clock{10};
    // While this object lives, plain MainQueue::after() calls go to it instead of to the event
    // loop.
    MainQueue::Manual queue;
    auto held = std::make_shared<int>(0);
    const auto first = MainQueue::after(1, [held] { ++*held; });
    const auto second = MainQueue::after(2, [held] { ++*held; });
    first->cancel();
    EXPECT_EQ(queue.pending(), 1);
    // Due times are the clock's reading plus the delay: 10 + 2 is 12, and the cancelled entry for
    // 11 is gone.
    EXPECT_EQ(queue.dueTimes(), std::vector<double>{12});
    EXPECT_EQ(held.use_count(), 2);
    clock.set(12);
    queue.runDue();
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(held.use_count(), 1) << "work that ran is let go";
    const int before = MainQueue::liveTimers();
    MainQueue::after(3, [] {});
    EXPECT_EQ(MainQueue::liveTimers(), before) << "nothing reaches the event loop's timer";
}

TEST(MainQueue, UnderAManualQueueRepeatingWorkIsTheTestsToRun)
{
    MainQueue::Manual queue;
    QObject context;
    // No timer is made under a manual queue, so a caller of every() has to expect a null pointer.
    EXPECT_EQ(MainQueue::every(0.05, &context, [] {}), nullptr);
    EXPECT_TRUE(context.findChildren<QTimer *>().isEmpty());
}

TEST(MainQueue, RepeatsOnATimerThatGoesWithItsContext)
{
    int runs = 0;
    auto context = std::make_unique<QObject>();
    QTimer *timer = MainQueue::every(0.001, context.get(), [&] { ++runs; });
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->parent(), context.get());
    ASSERT_TRUE(test::waitFor([&] { return runs >= 3; }));
    context.reset();   // the timer goes with it
    const int total = runs;
    bool marker = false;
    // Five milliseconds cover several periods of the 1 ms timer, so one that had outlived its
    // context would have raised runs by then.
    MainQueue::after(0.005, [&] { marker = true; });
    ASSERT_TRUE(test::waitFor([&] { return marker; }));
    EXPECT_EQ(runs, total);
}

TEST(MainQueue, AManualQueueRunsWhatTheMediaClockHasReached)
{
    MediaClock::Manual clock{10};
    std::vector<QString> ran;
    {
        MainQueue::Manual queue;
        // Scheduled before a but due after it: the queue goes by due time, and by order of
        // scheduling when times are equal, as with b and c.
        MainQueue::after(2, [&] {
            ran.push_back(u"b at 12"_qs);
            MainQueue::after(0, [&] { ran.push_back(u"scheduled by b, at once"_qs); });
        });
        MainQueue::after(1, [&] {
            ran.push_back(u"a at 11"_qs);
            MainQueue::after(0.5, [&] { ran.push_back(u"scheduled by a, half a second after it ran"_qs); });
        });
        MainQueue::after(2, [&] { ran.push_back(u"c at 12, after b"_qs); });
        // NaN counts as no delay, so this is due at 10 and runs on the first runDue(), before the
        // clock moves.
        MainQueue::after(std::numeric_limits<double>::quiet_NaN(), [&] { ran.push_back(u"now"_qs); });
        MainQueue::after(3, [&] { ran.push_back(u"cancelled"_qs); })->cancel();
        MainQueue::after(4, [&] { ran.push_back(u"left when the queue goes"_qs); });
        // Six were scheduled from here and one was cancelled at once.
        EXPECT_EQ(queue.pending(), 5);

        queue.runDue();
        EXPECT_EQ(ran, std::vector<QString>{u"now"_qs});
        clock.set(12);
        // Work added during the pass joins it if already due: b's follow-up is due at 12 and runs
        // after c. The one from a is due at 12.5, since the clock already read 12 when a ran, and
        // has to wait.
        queue.runDue();
        EXPECT_EQ(ran, (std::vector<QString>{u"now"_qs, u"a at 11"_qs, u"b at 12"_qs, u"c at 12, after b"_qs,
                                             u"scheduled by b, at once"_qs}));
        clock.set(12.5);
        queue.runDue();
        EXPECT_EQ(ran.back(), u"scheduled by a, half a second after it ran"_qs) << "the clock read when a ran: 12";
        EXPECT_EQ(queue.pending(), 1);
        test::drain();
        EXPECT_EQ(ran.size(), 6u) << "the event loop runs none of it";
    }
    // Past 14, when the leftover work was due. Only "real" may still be added, so that work must
    // have gone with its queue.
    clock.set(20);
    const auto real = MainQueue::after(0, [&] { ran.push_back(u"real"_qs); });
    ASSERT_TRUE(test::waitFor([&] { return ran.size() == 7; })) << "without a manual queue, the loop's timers again";
    EXPECT_EQ(ran.back(), u"real"_qs);
}

} // namespace

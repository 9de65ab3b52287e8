// The work queues at the quit: once shut down, no result reaches the main thread, not even one
// already on its way, and every queue has run what it held.
#include "platform/SerialQueue.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

// Played in a process of its own, since the quit is the last thing a process does: the parent only
// reads what it printed.
void quitWhileWorking()
{
    int delivered = 0;
    const auto count = [&delivered](int) { ++delivered; };
    SerialQueue queue;

    // A result already on its way to the main loop when the quit comes.
    queue.post<int>([] { return 1; }, count);
    queue.runAndWait([] {});

    // Work still running when the quit starts, ending during it (before or after the quit has
    // stopped the deliveries: either way its result must not come).
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ran = false;
    queue.post<int>(
        [&] {
            released.wait();
            ran = true;
            return 2;
        },
        count);
    std::thread quit([] { SerialQueue::shutdown(); });
    release.set_value();
    quit.join();
    const bool drained = ran;

    // Work queued after the quit still runs; its result goes nowhere.
    std::atomic<bool> ranAfter = false;
    queue.post<int>(
        [&] {
            ranAfter = true;
            return 3;
        },
        count);
    queue.runAndWait([] {});

    test::drain();
    std::fprintf(stderr, "drained %d, ran after %d, delivered %d\n", int(drained), int(ranAfter.load()), delivered);
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(SerialQueueQuit, NoResultReachesTheMainThreadAfterTheShutdown)
{
    // The child runs this program afresh up to here, so the quit touches none of this process's queues.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhileWorking(), ::testing::ExitedWithCode(0), "drained 1, ran after 1, delivered 0");
}

TEST(SerialQueueQuit, BeforeItResultsComeBackInOrder)
{
    SerialQueue queue;
    std::vector<int> delivered;
    for (int i = 0; i < 5; ++i)
        queue.post<int>([i] { return i; }, [&delivered](int value) { delivered.push_back(value); });
    ASSERT_TRUE(test::waitFor([&] { return delivered.size() == 5; }));
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4}));
}

} // namespace

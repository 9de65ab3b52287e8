#include "TestSupport.h"
#include "platform/SceneState.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using Phase = SceneState::Phase;

TEST(SceneState, PhaseOfEachApplicationState)
{
    EXPECT_EQ(SceneState::phaseOf(Qt::ApplicationActive), Phase::active);
    EXPECT_EQ(SceneState::phaseOf(Qt::ApplicationInactive), Phase::inactive);
    EXPECT_EQ(SceneState::phaseOf(Qt::ApplicationHidden), Phase::background);
    EXPECT_EQ(SceneState::phaseOf(Qt::ApplicationSuspended), Phase::background);
}

// The offscreen platform turns the application active when one of its windows takes the focus
// (and never back: the other phases come only from a real windowing system).
TEST(SceneState, FollowsTheApplicationAndReportsEachChangeOnce)
{
    SceneState scene;
    std::vector<Phase> changes;
    scene.onChange = [&](Phase p) { changes.push_back(p); };
    ASSERT_EQ(scene.phase(), Phase::inactive);

    QWindow window;
    window.resize(100, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(test::waitFor([&] { return scene.phase() == Phase::active; }));

    QWindow other;
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));   // still active: nothing to report
    EXPECT_EQ(changes, std::vector<Phase>{Phase::active});
}

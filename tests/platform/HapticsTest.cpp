/*
 * Checks that Haptics records prepared styles and played requests in order, holds a bounded
 * history of the newest requests, and counts beyond that bound until cleared.
 */
#include "platform/Haptics.h"

#include <gtest/gtest.h>

using Style = HapticRequest::ImpactStyle;

TEST(Haptics, RecordsRequestsAndKeepsOnlyTheNewest)
{
    Haptics h;
    h.prepare(Style::rigid);
    h.play(HapticRequest::impact(Style::rigid, 0.75));
    h.play(HapticRequest::notify(HapticRequest::Notification::error));
    EXPECT_EQ(h.prepared(), std::vector<Style>{Style::rigid});
    EXPECT_EQ(h.played(), (std::vector<HapticRequest>{HapticRequest::impact(Style::rigid, 0.75),
                                                      HapticRequest::notify(HapticRequest::Notification::error)}));

    for (size_t i = 0; i < Haptics::keep + 10; ++i)
        h.play(HapticRequest::selection());
    EXPECT_EQ(h.played().size(), Haptics::keep);
    EXPECT_EQ(h.played().front(), HapticRequest::selection());
    // The total covers dropped requests too: two before the loop plus keep + 10 in it. The prepare
    // call is not counted.
    EXPECT_EQ(h.playedCount(), Haptics::keep + 12);
    h.clear();
    EXPECT_TRUE(h.played().empty());
    EXPECT_EQ(h.playedCount(), 0u);
}

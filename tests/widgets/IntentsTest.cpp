// What a person reads when a widget's send failed: the device intents' own sentences.
#include "KelvorWidgets/Intents.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(WidgetIntentFailure, SaysItInTheDeviceIntentsWords)
{
    const Target birou{u"c-1"_qs, u"Birou"_qs, u"macbook"_qs, false};
    const Target tv{u"t-1"_qs, u"Sufragerie"_qs, u"tv"_qs, true};
    const QString nothingPaired = u"Nu ai niciun dispozitiv asociat în Kelvor."_qs;
    const auto unreachable = [](const QString &name) {
        return name + u" nu răspunde. E pornit și în aceeași rețea sau pe Tailscale?"_qs;
    };
    struct Case { const char *name; QuickSender::Error error; std::optional<Target> target; QString sentence; };
    const Case cases[] = {
        {"nothing to send to", QuickSender::Failure::noComputer, std::nullopt, nothingPaired},
        {"no computer even with a stale target", QuickSender::Failure::noComputer, birou, nothingPaired},
        {"no secret for the computer", QuickSender::Failure::notPaired, birou, unreachable(u"Birou"_qs)},
        {"no answer in time", QuickSender::Failure::unreachable, birou, unreachable(u"Birou"_qs)},
        {"the last write failed", QuickSender::WriteError{u"Broken pipe"_qs}, birou, unreachable(u"Birou"_qs)},
        {"the TV asks its user first", TVQuickSender::Failure{TVQuickSender::Failures::NeedsPairing{}}, tv,
         unreachable(u"Sufragerie"_qs)},
        {"the TV failed with its own words", TVQuickSender::Failure{TVQuickSender::Failures::Failed{u"<b>no</b>"_qs}},
         tv, unreachable(u"Sufragerie"_qs)},
        {"a failure without a target says nothing is paired", QuickSender::Failure::unreachable, std::nullopt,
         nothingPaired},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidgetIntents::failureSentence(c.error, c.target), c.sentence);
    }
}

} // namespace

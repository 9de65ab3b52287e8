// What a person reads when a widget's send failed: the device intents' own sentences; and the
// switch to the next device, over a stored list that names one device twice.
#include "KelvorWidgets/Intents.h"

#include "Kelvor/core/PairedComputers.h"
#include "TestSupport.h"
#include "core/StoreTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

TEST(WidgetIntentFailure, SaysItInTheDeviceIntentsWords)
{
    // The target carries the name the sentence needs. Without one, even an error that normally
    // says "nu răspunde" falls back to the nothing-paired sentence, while noComputer gives that
    // sentence even when a target is passed.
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
        // The sentences do not repeat the error's own text: neither "Broken pipe" nor the TV's
        // markup may show up in them.
        EXPECT_EQ(WidgetIntents::failureSentence(c.error, c.target), c.sentence);
    }
}

TEST(WidgetNextComputer, ARepeatedIDDoesNotKeepTheSwitchFromTheDevicesAfterIt)
{
    test::TempHome home;
    const auto record = [](const QString &id, const QString &name) { return computerToJson(test::mac(id, name)); };
    const QJsonArray stored{record(u"a"_qs, u"Birou"_qs), record(u"b"_qs, u"Jocuri"_qs), record(u"a"_qs, u"Repetat"_qs),
                            record(u"c"_qs, u"Atelier"_qs)};
    // The list goes in as raw JSON, so the second record with id a is stored exactly as written
    // here.
    sharedDefaults().setData(pairedComputersKey, QJsonDocument(stored).toJson(QJsonDocument::Compact));
    savePairedTVs({test::tv(u"t"_qs, u"Sufragerie"_qs)});
    sharedDefaults().setString(selectedComputerIDKey, u"a"_qs);

    QStringList visited;
    // Starting at a, the steps must give b, c, t and then a again. A switch that stopped on the
    // repeated a would store the id a, find the first record by it next time and go to b once
    // more, so c and the TV would never be reached.
    for (int step = 0; step < 4; ++step) {
        const auto chosen = WidgetIntents::perform(WidgetIntents::NextComputerIntent{}).selected;
        ASSERT_TRUE(chosen);
        visited << chosen->id;
        // Each step starts from the stored id, so the choice has to be in the store before the
        // next call.
        EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), chosen->id);
    }
    EXPECT_EQ(visited, (QStringList{u"b"_qs, u"c"_qs, u"t"_qs, u"a"_qs}));
}

} // namespace

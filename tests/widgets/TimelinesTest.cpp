// The widgets' entries, built from the stores of a test home: the current device, the favourite
// applications, the gallery's placeholders, and the device a switch moves on to.
#include "KelvorWidgets/Timelines.h"
#include "KelvorWidgets/WidgetBundle.h"

#include "WidgetTestSupport.h"
#include "core/StoreTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace widgettest;

// Compares what the widgets read from the stores with what each test put there. A test that uses
// the stores creates a test::TempHome first, writes devices, a selection, favourites or an app
// cache, and then calls nextTarget, makeComputerEntry, makeAppsEntry or a provider, which read
// those stores at the call. Later steps build on what earlier ones stored, so the order of the
// writes matters. The small helpers reduce results to ids, which a table row can state briefly.
QStringList itemIds(const AppsEntry &entry)
{
    QStringList ids;
    for (const auto &item : entry.items)
        ids << item.id;
    return ids;
}

// Tests for a missing target before reading its id, so an empty device list yields nullopt and
// fits the same comparison as the other rows.
std::optional<QString> nextId(const std::vector<Target> &targets, const std::optional<QString> &selected)
{
    const auto next = nextTarget(targets, selected);
    return next ? std::optional(next->id) : std::nullopt;
}

TEST(WidgetBundle, FourKindsInGalleryOrder)
{
    QStringList kinds, names;
    for (const WidgetKind &widget : widgetBundle())
        kinds << widget.kind, names << widget.displayName;
    EXPECT_EQ(kinds, (QStringList{u"KelvorMedia"_qs, u"KelvorShortcuts"_qs, u"KelvorComputer"_qs, u"KelvorApps"_qs}));
    EXPECT_EQ(names, (QStringList{u"Media"_qs, u"Scurtături"_qs, u"Calculator"_qs, u"Aplicații"_qs}));

    using F = WidgetFamily;
    // The families are compared as ordered lists, so moving one fails the test just as dropping it
    // does.
    EXPECT_EQ(widgetKind(u"KelvorMedia")->families,
              (std::vector<F>{F::systemSmall, F::systemMedium, F::accessoryCircular, F::accessoryRectangular}));
    EXPECT_EQ(widgetKind(u"KelvorComputer")->families,
              (std::vector<F>{F::systemSmall, F::accessoryCircular, F::accessoryRectangular}));
    EXPECT_EQ(widgetKind(u"KelvorApps")->provider, WidgetProvider::apps);
    EXPECT_EQ(widgetKind(u"KelvorShortcuts")->description,
              u"Mission Control / Task View, desktopuri, blocare, captură, căutare."_qs);
    EXPECT_EQ(widgetKind(u"kelvormedia"), nullptr) << "kinds are exact";
    EXPECT_EQ(widgetFamilyFromRaw(u"accessoryRectangular"), F::accessoryRectangular);
    EXPECT_FALSE(widgetFamilyFromRaw(u"systemExtraLarge"));
}

TEST(NextTarget, MovesOnFromTheSelectionAndWrapsRound)
{
    const std::vector<Target> three{{u"A"_qs, u"Mac"_qs, u"macbook"_qs, false},
                                    {u"B"_qs, u"PC"_qs, u"pc"_qs, false},
                                    {u"C"_qs, u"TV"_qs, u"tv"_qs, true}};
    struct Case {
        const char *name;
        std::vector<Target> targets;
        std::optional<QString> selected;
        std::optional<QString> next;
    };
    // The step goes by position and wraps: C is index 2 of 3, so the next index is 0, which is A.
    // A missing or unknown selection counts as index 0, so the answer is index 1, B.
    const Case cases[] = {
        {"A selected: B", three, u"A"_qs, u"B"_qs},
        {"the last selected: the first again", three, u"C"_qs, u"A"_qs},
        {"nothing stored: the first is current, so the second", three, std::nullopt, u"B"_qs},
        {"a stored id naming no device: likewise", three, u"gone"_qs, u"B"_qs},
        {"one device: itself", {three[0]}, u"A"_qs, u"A"_qs},
        {"no device: none", {}, u"A"_qs, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextId(c.targets, c.selected), c.next);
    }
}

TEST(NextTarget, ReadsComputersThenTVsFromTheStores)
{
    test::TempHome home;
    EXPECT_FALSE(nextTarget()) << "nothing paired";
    // The stores hold m and w as computers and t as a TV, with w selected. The joined order is m,
    // w, t, so the step from w crosses over to the TV.
    test::storeDevices({test::mac(u"m"_qs), test::windowsPC(u"w"_qs)}, {test::tv(u"t"_qs)}, u"w"_qs);
    ASSERT_TRUE(nextTarget());
    EXPECT_EQ(nextTarget()->id, u"t"_qs);
    EXPECT_TRUE(nextTarget()->isTV);
    // Changes the stored selection alone. The next call must read it afresh: t is last of the
    // three, so the step wraps to m.
    sharedDefaults().setString(selectedComputerIDKey, u"t"_qs);
    EXPECT_EQ(nextTarget()->id, u"m"_qs);
}

TEST(ComputerEntry, FollowsTheSelection)
{
    test::TempHome home;
    // The computer and tv fields are the expected ids, and no row expects both. The count covers
    // computers and TVs together, so one Mac with three sets gives 4.
    struct Case {
        const char *name;
        std::vector<Computer> computers;
        std::vector<TVDevice> tvs;
        std::optional<QString> selected;
        std::optional<QString> computer, tv;
        qsizetype count;
        QString symbol, target, kind;
    };
    const TVDevice lg{u"t1"_qs, u"Sufragerie"_qs, TVBrand::lg, u"10.0.0.2"_qs};
    const TVDevice samsung{u"t2"_qs, u"Dormitor"_qs, TVBrand::samsung, u"10.0.0.3"_qs};
    const TVDevice android{u"t3"_qs, u"Bucătărie"_qs, TVBrand::androidTV, u"10.0.0.4"_qs};
    const Computer mac = test::mac(u"m"_qs, u"Birou"_qs);
    const Computer pc = test::windowsPC(u"w"_qs, u"Jocuri"_qs);
    // The fallback goes to the first computer and not to a TV. That is why the last row has a
    // count of 1 but still shows the texts for nothing paired.
    const Case cases[] = {
        {"nothing paired", {}, {}, std::nullopt, std::nullopt, std::nullopt, 0, u"macbook"_qs, u"Asociază în Kelvor"_qs,
         u"Mac"_qs},
        {"a Mac", {mac, pc}, {}, u"m"_qs, u"m"_qs, std::nullopt, 2, u"macbook"_qs, u"Birou"_qs, u"Mac"_qs},
        {"a Windows computer", {mac, pc}, {lg}, u"w"_qs, u"w"_qs, std::nullopt, 3, u"pc"_qs, u"Jocuri"_qs, u"Windows"_qs},
        {"an LG set", {mac}, {lg, samsung, android}, u"t1"_qs, std::nullopt, u"t1"_qs, 4, u"tv"_qs, u"Sufragerie"_qs,
         u"LG webOS"_qs},
        {"a Samsung set", {}, {lg, samsung}, u"t2"_qs, std::nullopt, u"t2"_qs, 2, u"tv"_qs, u"Dormitor"_qs, u"Samsung"_qs},
        {"an Android TV", {mac}, {android}, u"t3"_qs, std::nullopt, u"t3"_qs, 2, u"tv"_qs, u"Bucătărie"_qs,
         u"Android TV"_qs},
        {"a selection naming nothing: the first computer, no TV", {pc, mac}, {lg}, u"gone"_qs, u"w"_qs, std::nullopt, 3,
         u"pc"_qs, u"Jocuri"_qs, u"Windows"_qs},
        {"only TVs and nothing selected: neither", {}, {lg}, std::nullopt, std::nullopt, std::nullopt, 1,
         u"macbook"_qs, u"Asociază în Kelvor"_qs, u"Mac"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one home, so this has to replace the previous row's lists. The Samsung
        // row would count 3 instead of 2 if the Mac of the row before it stayed behind.
        test::storeDevices(c.computers, c.tvs, c.selected);
        const ComputerEntry entry = makeComputerEntry();
        EXPECT_EQ(test::idOf(entry.computer), c.computer);
        EXPECT_EQ(test::idOf(entry.tv), c.tv);
        EXPECT_EQ(entry.count, c.count);
        EXPECT_EQ(entry.symbolName(), c.symbol);
        EXPECT_EQ(entry.targetName(), c.target);
        EXPECT_EQ(entry.kindLabel(), c.kind);
        EXPECT_TRUE(entry.date.isValid());
    }
}

TEST(AppsEntry, FavouritesInTheirOrderFoundInTheCachedList)
{
    test::TempHome home;
    const Computer mac = test::mac(u"mac/1"_qs, u"Birou"_qs);   // a "/" in the id: the cache folder is its safe name
    test::storeDevices({mac}, {test::tv(u"t"_qs)}, mac.id);
    const std::vector<MacApp> twenty = numberedApps(20);
    saveAppsCache(twenty, mac.id);

    struct Case {
        const char *name;
        QStringList favourites;
        QStringList items;
    };
    // Reversing makes the favourites' order differ from the cache's, so the result shows which one
    // is followed: app20 down to app5, sixteen in all.
    QStringList reversed = idsOf(twenty);
    std::reverse(reversed.begin(), reversed.end());
    const QString a = u"com.example.app1"_qs, b = u"com.example.app2"_qs, x = u"com.example.missing"_qs;
    // The missing id uses up one of the sixteen places, so the result is app1 to app15 and app16
    // is not reached.
    QStringList missingThenTwenty{x};
    missingThenTwenty += idsOf(twenty);
    const Case cases[] = {
        {"twenty favourites: the first sixteen, in favourite order", reversed, reversed.mid(0, 16)},
        {"one not in the list is left out", {a, x, b}, {a, b}},
        {"another letter case is another application", {u"COM.EXAMPLE.APP1"_qs, b}, {b}},
        {"the limit counts favourites looked at, not items found", missingThenTwenty, idsOf(twenty).mid(0, 15)},
        {"no favourites", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setFavourites(mac.id, c.favourites);
        EXPECT_EQ(itemIds(makeAppsEntry()), c.items);
    }

    setFavourites(mac.id, {a, b});
    const AppsEntry entry = makeAppsEntry();
    // Stops here on a wrong size, because the lines below index both items.
    ASSERT_EQ(entry.items.size(), 2u);
    EXPECT_EQ(entry.items[0].name, u"App 1"_qs);
    EXPECT_FALSE(entry.items[0].icon.isNull()) << "app 1 has an icon in the cache";
    EXPECT_TRUE(entry.items[1].icon.isNull()) << "app 2 has none";
    EXPECT_EQ(test::idOf(entry.computer), mac.id);

    sharedDefaults().setString(AppCatalogue::favoritesKey(mac.id), a);
    EXPECT_TRUE(makeAppsEntry().items.empty()) << "favourites that are not a list count as none";

    // Puts a proper list back first, so the empty result below comes from the selected TV and not
    // from the malformed favourites stored above.
    setFavourites(mac.id, {a});
    sharedDefaults().setString(selectedComputerIDKey, u"t"_qs);
    const AppsEntry withTV = makeAppsEntry();
    EXPECT_FALSE(withTV.computer) << "a TV is selected";
    EXPECT_TRUE(withTV.items.empty());
}

TEST(AppsEntry, AnUnreadableCacheGivesNoItems)
{
    test::TempHome home;
    const Computer mac = test::mac(u"m"_qs);
    test::storeDevices({mac}, {}, mac.id);
    // The favourite is stored before any cache exists, so the missing cache is what leaves the
    // items empty.
    setFavourites(mac.id, {u"com.example.app1"_qs});
    EXPECT_TRUE(makeAppsEntry().items.empty()) << "no cache at all";

    saveAppsCache(numberedApps(1), mac.id);
    // Proves that this favourite is found while the cache is readable, which ties the later empty
    // result to the damaged list.
    ASSERT_EQ(makeAppsEntry().items.size(), 1u);
    QFile list(*appsCacheFolder(mac.id) + u"/apps.json"_qs);
    // Opening with WriteOnly truncates the good list. The text written leaves both the object and
    // the array open, and close() flushes it before the next read.
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[{\"name\": \"App 1\"");
    list.close();
    EXPECT_TRUE(makeAppsEntry().items.empty()) << "a list that does not decode";
}

TEST(Providers, OneEntryNeverRefreshedAndPlaceholdersOnlyInThePreview)
{
    test::TempHome home;
    const auto computerTimeline = ComputerProvider::timeline();
    ASSERT_EQ(computerTimeline.entries.size(), 1u);
    EXPECT_EQ(computerTimeline.policy, ReloadPolicy::never);
    EXPECT_FALSE(computerTimeline.entries[0].computer);
    EXPECT_EQ(computerTimeline.entries[0].count, 0);

    // Nothing paired: the gallery shows the sample, the home screen the empty entry.
    const ComputerEntry preview = ComputerProvider::snapshot(true);
    ASSERT_TRUE(preview.computer);
    EXPECT_EQ(preview.computer->id, u"preview"_qs);
    EXPECT_EQ(preview.targetName(), u"MacBook"_qs);
    // A count of 2 is enough for the small computer view to draw its switch button, so the sample
    // shows that too.
    EXPECT_EQ(preview.count, 2);
    EXPECT_FALSE(ComputerProvider::snapshot(false).computer);
    EXPECT_EQ(&ComputerProvider::placeholderEntry(), &ComputerProvider::placeholderEntry()) << "built once";

    const AppsEntry appsPreview = AppsProvider::snapshot(true);
    // The sample applications use plain names as ids and carry no icons, so they cannot be
    // mistaken for the cached ones.
    EXPECT_EQ(itemIds(appsPreview), (QStringList{u"Safari"_qs, u"Mail"_qs, u"Notes"_qs, u"Music"_qs}));
    EXPECT_EQ(appsPreview.items[2].name, u"Notes"_qs);
    EXPECT_TRUE(appsPreview.items[0].icon.isNull());
    EXPECT_TRUE(AppsProvider::snapshot(false).items.empty());
    const auto appsTimeline = AppsProvider::timeline();
    ASSERT_EQ(appsTimeline.entries.size(), 1u);
    EXPECT_FALSE(appsTimeline.entries[0].computer);

    // A paired computer without favourites: the preview still shows the sample applications, but
    // the live computer.
    const Computer mac = test::mac(u"m"_qs, u"Birou"_qs);
    test::storeDevices({mac}, {}, mac.id);
    EXPECT_EQ(ComputerProvider::snapshot(true).targetName(), u"Birou"_qs);
    EXPECT_EQ(AppsProvider::snapshot(true).items.size(), 4u);
    saveAppsCache(numberedApps(2), mac.id);
    // One favourite found in the cache replaces the whole sample: the result is app2 alone, not
    // app2 added to the four.
    setFavourites(mac.id, {u"com.example.app2"_qs});
    EXPECT_EQ(itemIds(AppsProvider::snapshot(true)), QStringList{u"com.example.app2"_qs});
}

} // namespace

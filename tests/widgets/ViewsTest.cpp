// The widgets' commands and views: each action's texts and message, and each view's tree per family
// (what it shows, what its buttons run), read through the tree the program draws.
#include "KelvorWidgets/RemoteAction.h"
#include "Kelvor/core/SymbolImages.h"
#include "KelvorWidgets/WidgetViews.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace WidgetView;

// Checks the widgets' commands as a table and their views as trees of Node. The view tests build
// entries by hand with entryFor or items, pass them with a family to a view function, and flatten
// the tree with buttons, texts and symbols, or index into it where the structure matters. The
// symbol test gathers the names those trees use and renders each one, and the last test pins the
// text form of a tree.
TEST(RemoteAction, EachCaseWithItsTextsAndMessage)
{
    // The mac and windows fields are the short labels for each platform, and wire is the JSON
    // expected from the encoder. The strings are UTF-8 because the labels hold diacritics and
    // arrows, hence fromUtf8 in the comparisons.
    struct Case {
        RemoteAction action;
        const char *raw, *title, *symbol, *mac, *windows, *wire;
    };
    // Only missionControl and search have short labels that differ between the platforms. On the
    // wire, lock, screenshot and search go out as a shortcut and the rest as a key; appSwitcher is
    // the one key whose second value is not 0.
    const Case cases[] = {
        {RemoteAction::playPause, "playPause", "Redare / pauză", "playpause.fill", "Redare / pauză", "Redare / pauză",
         R"({"key":{"_0":"playPause","_1":0}})"},
        {RemoteAction::next, "next", "Piesa următoare", "forward.fill", "Piesa următoare", "Piesa următoare",
         R"({"key":{"_0":"next","_1":0}})"},
        {RemoteAction::previous, "previous", "Piesa anterioară", "backward.fill", "Piesa anterioară",
         "Piesa anterioară", R"({"key":{"_0":"previous","_1":0}})"},
        {RemoteAction::volumeUp, "volumeUp", "Volum mai mare", "speaker.plus.fill", "Volum mai mare", "Volum mai mare",
         R"({"key":{"_0":"volumeUp","_1":0}})"},
        {RemoteAction::volumeDown, "volumeDown", "Volum mai mic", "speaker.minus.fill", "Volum mai mic",
         "Volum mai mic", R"({"key":{"_0":"volumeDown","_1":0}})"},
        {RemoteAction::mute, "mute", "Fără sunet", "speaker.slash.fill", "Fără sunet", "Fără sunet",
         R"({"key":{"_0":"mute","_1":0}})"},
        {RemoteAction::missionControl, "missionControl", "Toate ferestrele", "rectangle.3.group", "Mission Ctrl",
         "Task View", R"({"key":{"_0":"missionControl","_1":0}})"},
        {RemoteAction::spaceLeft, "spaceLeft", "Desktop stânga", "arrow.left.square", "Desktop ←", "Desktop ←",
         R"({"key":{"_0":"spaceLeft","_1":0}})"},
        {RemoteAction::spaceRight, "spaceRight", "Desktop dreapta", "arrow.right.square", "Desktop →", "Desktop →",
         R"({"key":{"_0":"spaceRight","_1":0}})"},
        {RemoteAction::lock, "lock", "Blochează ecranul", "lock.fill", "Blochează", "Blochează",
         R"({"shortcut":{"_0":"q","_1":5}})"},
        {RemoteAction::screenshot, "screenshot", "Captură de ecran", "camera.viewfinder", "Captură", "Captură",
         R"({"shortcut":{"_0":"4","_1":9}})"},
        {RemoteAction::search, "search", "Căutare", "magnifyingglass", "Spotlight", "Căutare",
         R"({"shortcut":{"_0":" ","_1":1}})"},
        {RemoteAction::appSwitcher, "appSwitcher", "Comută aplicația", "square.on.square", "Comută app", "Comută app",
         R"({"key":{"_0":"tab","_1":1}})"},
        {RemoteAction::brightnessUp, "brightnessUp", "Luminozitate mai mare", "sun.max.fill", "Luminozitate mai mare",
         "Luminozitate mai mare", R"({"key":{"_0":"brightnessUp","_1":0}})"},
        {RemoteAction::brightnessDown, "brightnessDown", "Luminozitate mai mică", "sun.min.fill",
         "Luminozitate mai mică", "Luminozitate mai mică", R"({"key":{"_0":"brightnessDown","_1":0}})"},
    };
    // The loop indexes both lists with the same i, so their sizes must agree first. An action
    // added without a row here stops the test at this line.
    ASSERT_EQ(std::size(cases), allRemoteActions().size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allRemoteActions()[i], c.action) << "declaration order";
        EXPECT_EQ(toRaw(c.action), QString::fromUtf8(c.raw));
        // Together with the line above, this shows that the raw name converts both ways without
        // loss.
        EXPECT_EQ(remoteActionFromRaw(QString::fromUtf8(c.raw)), c.action);
        EXPECT_EQ(RemoteActions::title(c.action), QString::fromUtf8(c.title));
        EXPECT_EQ(RemoteActions::symbol(c.action), QString::fromUtf8(c.symbol));
        EXPECT_EQ(RemoteActions::shortLabel(c.action, HostPlatform::mac), QString::fromUtf8(c.mac));
        EXPECT_EQ(RemoteActions::shortLabel(c.action, HostPlatform::windows), QString::fromUtf8(c.windows));
        // Compares the encoded bytes exactly, so member order and spacing are part of the
        // expectation, not just the JSON's meaning.
        EXPECT_EQ(wireEncoder().encode(RemoteActions::message(c.action)), QByteArray(c.wire));
    }
    EXPECT_FALSE(remoteActionFromRaw(u"PlayPause"));
    EXPECT_FALSE(remoteActionFromRaw(u""));
}

// Takes the count as given and does not derive it from the devices, so a test can ask for the look
// of two devices while supplying one. The date is the current time, which no expectation here
// depends on.
ComputerEntry entryFor(std::optional<Computer> computer, std::optional<TVDevice> tv, qsizetype count)
{
    return ComputerEntry{QDateTime::currentDateTime(), std::move(computer), std::move(tv), count};
}

// The three devices have different names, so a header's text tells which of them the tree was
// built from.
const Computer winPC{u"w"_qs, u"Jocuri"_qs, HostPlatform::windows, {}, {}};
const Computer aMac{u"m"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
const TVDevice aTV{u"t"_qs, u"Sufragerie"_qs, TVBrand::samsung, u"10.0.0.2"_qs};

// The accessibility labels of the buttons, and the texts they show.
QStringList buttonLabels(const Node &tree)
{
    // Adds one string per button, even an empty one, so an index in this list is also the button's
    // position in the tree.
    QStringList labels;
    for (const Node *button : buttons(tree))
        labels << button->accessibilityLabel;
    return labels;
}
QStringList buttonTexts(const Node &tree)
{
    // A button without text adds nothing here, so this list can be shorter than the list of
    // buttons. An empty result means that no button shows a label.
    QStringList shown;
    for (const Node *button : buttons(tree))
        shown << texts(*button);
    return shown;
}
QStringList intents(const Node &tree)
{
    QStringList all;
    // Joins the intent's name and options with spaces, giving for example "RemoteActionIntent
    // --action playPause". It dereferences the intent unchecked, so each button in the tree must
    // have one.
    for (const Node *button : buttons(tree))
        all << (QStringList{button->intent->name} + button->intent->options).join(u' ');
    return all;
}

TEST(ShortcutsView, AWindowsComputerLabelsItsButtonsAboveTheSmallSize)
{
    const ComputerEntry entry = entryFor(winPC, std::nullopt, 1);
    // One list serves both checks below, because in this size the visible text and the
    // accessibility label are the same short label.
    const QStringList medium{u"Task View"_qs,  u"Desktop ←"_qs, u"Desktop →"_qs, u"Căutare"_qs,
                             u"Comută app"_qs, u"Captură"_qs,   u"Blochează"_qs, u"Redare / pauză"_qs};
    const Node mediumTree = shortcutsWidgetView(WidgetFamily::systemMedium, entry);
    EXPECT_EQ(buttonLabels(mediumTree), medium);
    EXPECT_EQ(buttonTexts(mediumTree), medium) << "labelled";
    // The size is asserted before a row is indexed. The eight buttons are split into two rows of
    // four.
    ASSERT_EQ(mediumTree.children.size(), 3u) << "the header and two rows";
    EXPECT_EQ(mediumTree.children[1].children.size(), 4u);

    // The small size is not simply the first four of the medium one: the lock button moves up to
    // second place, before the two desktop buttons.
    const Node smallTree = shortcutsWidgetView(WidgetFamily::systemSmall, entry);
    EXPECT_EQ(buttonLabels(smallTree),
              (QStringList{u"Task View"_qs, u"Blochează"_qs, u"Desktop ←"_qs, u"Desktop →"_qs}));
    EXPECT_TRUE(buttonTexts(smallTree).isEmpty()) << "no labels in the small size";

    // Uses the Mac this time, so the first and third labels change to Mission Ctrl and Spotlight,
    // while the one between them is the same on both platforms.
    const Node largeTree = shortcutsWidgetView(WidgetFamily::systemLarge, entryFor(aMac, std::nullopt, 1));
    EXPECT_EQ(intents(largeTree).size(), 12);
    EXPECT_EQ(buttonTexts(largeTree).mid(0, 3), (QStringList{u"Mission Ctrl"_qs, u"Comută app"_qs, u"Spotlight"_qs}));
    EXPECT_EQ(intents(largeTree).last(), u"RemoteActionIntent --action volumeUp"_qs);
}

TEST(WidgetHeader, WithoutAComputerTheMacLabels)
{
    struct Case {
        const char *name;
        ComputerEntry entry;
        QStringList header;   // symbol and text
        QString searchLabel;
    };
    // A selected TV leaves the entry without a computer, so the header names the TV while the
    // buttons fall back to the Mac labels.
    const Case cases[] = {
        {"nothing paired", entryFor(std::nullopt, std::nullopt, 0), {u"macbook"_qs, u"Asociază în Kelvor"_qs},
         u"Spotlight"_qs},
        {"a TV selected", entryFor(std::nullopt, aTV, 2), {u"tv"_qs, u"Sufragerie"_qs}, u"Spotlight"_qs},
        {"a Windows computer", entryFor(winPC, std::nullopt, 1), {u"pc"_qs, u"Jocuri"_qs}, u"Căutare"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Node tree = shortcutsWidgetView(WidgetFamily::systemMedium, c.entry);
        const Node &header = tree.children.front();
        EXPECT_EQ(header.type, NodeType::row);
        // value(0) gives an empty string when the header has no symbol or text, so a missing one
        // shows up as a failed comparison instead of an index out of range.
        EXPECT_EQ((QStringList{symbols(header).value(0), texts(header).value(0)}), c.header);
        EXPECT_EQ(header.font->name, u"caption2"_qs);
        EXPECT_EQ(header.style, Style::secondary);
        // Position 3 is the search button in the medium size. Its label differs between the
        // platforms, which makes it a good sign of which set was chosen.
        EXPECT_EQ(buttonLabels(tree).value(3), c.searchLabel);
    }
}

TEST(MediaView, PlayPauseStandsOutAndMuteIsOnlyInTheMediumSize)
{
    const ComputerEntry entry = entryFor(aMac, std::nullopt, 1);
    const Node small = mediaWidgetView(WidgetFamily::systemSmall, entry);
    EXPECT_EQ(intents(small), (QStringList{u"RemoteActionIntent --action playPause"_qs,
                                           u"RemoteActionIntent --action volumeDown"_qs,
                                           u"RemoteActionIntent --action volumeUp"_qs}));
    // The three children are the header, the play/pause button and the row of volume buttons. The
    // indexes below rely on that order.
    ASSERT_EQ(small.children.size(), 3u);
    EXPECT_EQ(small.children[1].style, Style::tint) << "play/pause is the prominent one";
    // The opacity is compared exactly, so a value reached by arithmetic could miss 0.22 by a
    // rounding error.
    EXPECT_EQ(small.children[1].background->opacity, 0.22);
    EXPECT_EQ(small.children[2].type, NodeType::row) << "the two volume buttons side by side";

    const Node medium = mediaWidgetView(WidgetFamily::systemMedium, entry);
    EXPECT_EQ(buttonLabels(medium), (QStringList{u"Piesa anterioară"_qs, u"Redare / pauză"_qs, u"Piesa următoare"_qs,
                                                 u"Volum mai mic"_qs, u"Fără sunet"_qs, u"Volum mai mare"_qs}));
    // The media buttons show symbols alone, so their accessibility labels are the only words that
    // tell them apart.
    EXPECT_TRUE(buttonTexts(medium).isEmpty());

    const Node circular = mediaWidgetView(WidgetFamily::accessoryCircular, entry);
    EXPECT_EQ(intents(circular), QStringList{u"RemoteActionIntent --action playPause"_qs});
    EXPECT_EQ(symbols(circular), QStringList{u"playpause.fill"_qs});

    const Node rectangular = mediaWidgetView(WidgetFamily::accessoryRectangular, entry);
    EXPECT_EQ(texts(rectangular), QStringList{u"Birou"_qs});
    EXPECT_EQ(buttons(rectangular).size(), 3u);
    EXPECT_TRUE(buttons(rectangular)[1]->fullWidth) << "compact buttons spread over the width";
    EXPECT_FALSE(buttons(rectangular)[1]->background) << "compact buttons are bare symbols";
}

TEST(ComputerView, TheSwitchOnlyWithASecondDeviceOnTheHomeScreen)
{
    struct Case {
        const char *name;
        WidgetFamily family;
        qsizetype count;
        QStringList texts;
        int switches;
    };
    // In the small size the switch is a button of its own that appears from two devices on. The
    // accessory sizes have a switch button even with one device, and the rectangular one adds its
    // hint text when there is a second.
    const Case cases[] = {
        {"small, one device", WidgetFamily::systemSmall, 1, {u"Birou"_qs, u"Mac"_qs}, 0},
        {"small, two devices", WidgetFamily::systemSmall, 2, {u"Birou"_qs, u"Mac"_qs, u"Comută"_qs}, 1},
        {"rectangular, one device", WidgetFamily::accessoryRectangular, 1, {u"Mac"_qs, u"Birou"_qs}, 1},
        {"rectangular, two devices", WidgetFamily::accessoryRectangular, 2,
         {u"Mac"_qs, u"Birou"_qs, u"Atinge ca să comuți"_qs}, 1},
        {"circular, one device", WidgetFamily::accessoryCircular, 1, {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Node tree = computerWidgetView(c.family, entryFor(aMac, std::nullopt, c.count));
        EXPECT_EQ(texts(tree), c.texts);
        // Builds a list of as many copies as switches. With 0 it is empty, so the same comparison
        // also proves that there is no button at all.
        EXPECT_EQ(intents(tree), QStringList(c.switches, u"NextComputerIntent"_qs));
    }
    // With a TV the second text is its brand, where a computer shows its platform.
    const Node small = computerWidgetView(WidgetFamily::systemSmall, entryFor(std::nullopt, aTV, 2));
    EXPECT_EQ(symbols(small), (QStringList{u"tv"_qs, u"arrow.left.arrow.right"_qs}));
    EXPECT_EQ(texts(small).value(1), u"Samsung"_qs);
    EXPECT_EQ(small.children.front().style, Style::tint);
    EXPECT_EQ(buttons(small).front()->minHeight, 30);
    EXPECT_EQ(buttons(small).front()->background->shape, Shape::capsule);
}

std::vector<AppsEntry::Item> items(int count)
{
    std::vector<AppsEntry::Item> all;
    for (int i = 1; i <= count; ++i) {
        QImage icon;
        // Only the first item gets an icon, so two items are enough to reach both the tile with an
        // image and the one without.
        if (i == 1) {
            icon = QImage(8, 8, QImage::Format_ARGB32);
            // A QImage made from a size has uninitialised pixels, so it is filled before use.
            icon.fill(Qt::red);
        }
        all.push_back({u"com.example.app"_qs + QString::number(i), u"App "_qs + QString::number(i), icon});
    }
    return all;
}

TEST(AppsView, TheGridShowsAsManyAsTheSizeHolds)
{
    struct Case {
        const char *name;
        WidgetFamily family;
        int items;
        int tiles, columns;
    };
    // The columns depend on the family and not on the number of items: three items in the medium
    // size still get four columns. The tiles stop at what fits, so ten items give 2 × 2 = 4 in the
    // small size and 2 × 4 = 8 in the medium one. Sixteen is also where makeAppsEntry stops
    // looking at favourites.
    const Case cases[] = {
        {"three in the medium size: four columns, three tiles", WidgetFamily::systemMedium, 3, 3, 4},
        {"ten in the small size: two by two", WidgetFamily::systemSmall, 10, 4, 2},
        {"ten in the medium size: two rows of four", WidgetFamily::systemMedium, 10, 8, 4},
        {"ten in the large size: all", WidgetFamily::systemLarge, 10, 10, 4},
        {"sixteen in the large size: four rows of four", WidgetFamily::systemLarge, 16, 16, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Node tree = appsWidgetView(c.family, AppsEntry{QDateTime::currentDateTime(), aMac, items(c.items)});
        ASSERT_EQ(tree.children.size(), 3u) << "header, grid, space";
        const Node &grid = tree.children[1];
        EXPECT_EQ(grid.type, NodeType::grid);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(int(grid.children.size()), c.tiles);
        EXPECT_EQ(tree.children[2].type, NodeType::spacer);
        EXPECT_EQ(intents(tree).front(), u"OpenComputerAppIntent --bundle-id com.example.app1"_qs);
        EXPECT_EQ(buttonLabels(tree).front(), u"Deschide App 1"_qs);
    }

    const Node small = appsWidgetView(WidgetFamily::systemSmall, AppsEntry{{}, winPC, items(2)});
    EXPECT_EQ(symbols(small), QStringList{u"pc"_qs});
    EXPECT_EQ(texts(small), QStringList{u"Jocuri"_qs}) << "no names under the tiles in the small size";
    // The path runs from the root to the grid, then to a tile's button, its content and the icon
    // node. A layer added to the tile breaks these indexes and the deeper line of the dump test.
    const Node &withIcon = small.children[1].children[0].children[0].children[0];
    const Node &without = small.children[1].children[1].children[0].children[0];
    EXPECT_EQ(withIcon.type, NodeType::icon);
    EXPECT_TRUE(withIcon.hasIcon);
    EXPECT_EQ(withIcon.side, 44);
    EXPECT_FALSE(without.hasIcon) << "the translucent square in its place";

    const Node medium = appsWidgetView(WidgetFamily::systemMedium, AppsEntry{{}, aMac, items(2)});
    EXPECT_EQ(texts(medium), (QStringList{u"Birou"_qs, u"App 1"_qs, u"App 2"_qs}));
    // The icon is 40 in the medium size, where a name stands under it, and 44 in the small size,
    // where there is none.
    EXPECT_EQ(medium.children[1].children[0].children[0].children[0].side, 40);
}

TEST(AppsView, WithoutItemsTheHintSitsBetweenTwoSpaces)
{
    const Node tree = appsWidgetView(WidgetFamily::systemMedium, AppsEntry{{}, std::nullopt, {}});
    ASSERT_EQ(tree.children.size(), 4u);
    // Without a computer this header uses the laptopcomputer symbol, while the shortcuts header
    // uses macbook for the same text.
    EXPECT_EQ(symbols(tree.children[0]), QStringList{u"laptopcomputer"_qs});
    EXPECT_EQ(texts(tree.children[0]), QStringList{u"Asociază în Kelvor"_qs});
    EXPECT_EQ(tree.children[1].type, NodeType::spacer);
    EXPECT_EQ(tree.children[2].text,
              u"În Kelvor › Aplicații, ține apăsat pe o aplicație și alege „Adaugă la favorite”."_qs);
    EXPECT_EQ(tree.children[3].type, NodeType::spacer);
    EXPECT_TRUE(buttons(tree).empty());
}

// The colours of the pixels that are fully covered.
QSet<QRgb> solidColours(const QImage &image)
{
    // Partly covered edge pixels are skipped, since their colour can be off by rounding. If no
    // pixel is fully opaque the set is empty, which fails a comparison with one expected colour.
    QSet<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                found.insert(image.pixel(x, y) | 0xff000000u);
    return found;
}

TEST(WidgetViews, EverySymbolHasAnIcon)
{
    QStringList used;
    // One entry for each kind of device, all with a count of 2 so that the small computer view
    // also adds the symbol of its switch.
    const std::vector<ComputerEntry> entries{entryFor(aMac, std::nullopt, 2), entryFor(winPC, std::nullopt, 2),
                                             entryFor(std::nullopt, aTV, 2)};
    // Goes through all five families, including ones that a widget does not offer: the computer
    // widget lists no systemMedium, but its view is built for it here too.
    for (const ComputerEntry &entry : entries)
        for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge,
                                    WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular})
            used << symbols(mediaWidgetView(family, entry)) << symbols(shortcutsWidgetView(family, entry))
                 << symbols(computerWidgetView(family, entry));
    // The apps view without a computer is added separately because its header symbol differs from
    // that of the other widgets.
    used << symbols(appsWidgetView(WidgetFamily::systemSmall, AppsEntry{{}, std::nullopt, {}}));
    // Adds the actions' symbols directly, so an action is covered whether or not one of the trees
    // above draws it.
    for (RemoteAction action : allRemoteActions())
        used << RemoteActions::symbol(action);
    used.removeDuplicates();
    for (const QString &name : used) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(SymbolImages::names().contains(name)) << "in the table";
        const QImage image = SymbolImages::image(name, QColor(0x0a, 0x84, 0xff), 20);
        // A null image ends the whole test here, so the symbols after it in the list are not
        // checked in that run.
        ASSERT_FALSE(image.isNull()) << "the icon theme has it (scripts/setup installs it), or we draw it";
        EXPECT_EQ(image.size(), QSize(20, 20));
        // Equality with a set of one colour asks for two things: at least one fully opaque pixel,
        // and no opaque pixel of another colour.
        EXPECT_EQ(solidColours(image), QSet<QRgb>{qRgb(0x0a, 0x84, 0xff)}) << "painted in the colour asked for";
    }
    EXPECT_TRUE(SymbolImages::image(u"no.such.symbol", Qt::white, 20).isNull());
    // The devices stay apart: the theme's computer, display and TV icons are all one monitor.
    const auto picture = [](const char *name) { return SymbolImages::image(QString::fromLatin1(name), Qt::white, 32); };
    // All three are drawn in white at the same size, so a difference between the images can come
    // only from their shapes.
    EXPECT_NE(picture("macbook"), picture("pc"));
    EXPECT_NE(picture("tv"), picture("pc"));
    EXPECT_NE(picture("tv"), picture("macbook"));
}

TEST(WidgetViews, TheDumpShowsEachNodeWithItsIntent)
{
    // The dump indents by two spaces per level. The circular view is a button at the root, so a
    // tap anywhere on it runs the switch, even with one device.
    EXPECT_EQ(dump(computerWidgetView(WidgetFamily::accessoryCircular, entryFor(winPC, std::nullopt, 1))),
              u"button → NextComputerIntent fill\n"
              u"  accessoryBackground fill\n"
              u"    symbol symbol=pc font=title3\n"_qs);
    const QString tile = dump(appsWidgetView(WidgetFamily::systemMedium, AppsEntry{{}, aMac, items(1)}));
    // The leading spaces are part of the match and fix the depth: four put the button two levels
    // below the root, inside the grid, and the eight further down put the icon two levels below
    // the button.
    EXPECT_TRUE(tile.contains(
        u"    button → OpenComputerAppIntent --bundle-id com.example.app1 accessibility=\"Deschide App 1\"\n"_qs))
        << tile.toStdString();
    EXPECT_TRUE(tile.contains(u"        icon side=40 image\n"_qs)) << tile.toStdString();
}

} // namespace

// The applications sheet's model: the search (trimmed as typed, blind to case and accents, names
// only), the favourites in the order they were added, the sections and placeholders of each state,
// and what a tap does: the message, the log line with the connection object's tag, the feedback
// and the sheet closing. The client reads the paired computer and its cached list from the real
// stores of a private home.

#include "AppTestSupport.h"

#include "Kelvor/app/AppsView.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/Settings.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"

#include <QSignalSpy>

namespace {

// Leaves the optional third member empty; the expectations below compare names, ids and favourite
// marks.
MacApp app(const QString &name, const QString &bundleID)
{
    return {name, bundleID, std::nullopt};
}

// Keeps the order and any repeats, so a comparison with a QStringList checks the order of the
// result as well as its contents.
QStringList names(const std::vector<MacApp> &apps)
{
    QStringList out;
    for (const MacApp &a : apps)
        out << a.name;
    return out;
}

// Marks a favourite with a trailing " *", so one string comparison covers the name, the place and
// the star: a starred Notițe reads "Notițe *".
QStringList tileNames(const std::vector<AppTile> &tiles)
{
    QStringList out;
    for (const AppTile &t : tiles)
        out << t.app.name + (t.isFavorite ? u" *"_qs : QString());
    return out;
}

// The order matters: the expected lists below follow it, and the tests on lines and toggles pick
// entries by place (index 0, index 4, the last). A new entry changes those expectations, and also
// the searches if its name holds a letter such as "c".
const std::vector<MacApp> catalogue{
    app(u"Notițe"_qs, u"com.example.notes"_qs),       app(u"TERMINAL"_qs, u"com.example.terminal"_qs),
    app(u"Calculator"_qs, u"com.example.calculator"_qs), app(u"Ștergere disc"_qs, u"com.example.disk"_qs),
    app(u"Café Noir"_qs, u"com.example.cafe"_qs),
};

TEST(AppsView, SearchTrimsBlanksAndIgnoresCaseAndAccents)
{
    struct Case {
        const char *name;
        QString search;
        QStringList found;
    };
    // Taken from the catalogue itself, so the two cases that list everything follow it when it
    // changes.
    const QStringList all = names(catalogue);
    const Case cases[] = {
        {"nothing typed lists everything", u""_qs, all},
        {"blanks alone list everything", u"   "_qs, all},
        {"a no-break space and a tab count as blanks", u"\u00a0\tcalc\t"_qs, {u"Calculator"_qs}},
        {"lower case finds capitals", u"term"_qs, {u"TERMINAL"_qs}},
        {"no accents find a comma below", u"notite"_qs, {u"Notițe"_qs}},
        {"capitals without accents find Ș", u"STERGERE"_qs, {u"Ștergere disc"_qs}},
        {"accents typed find plain letters too", u"cafë"_qs, {u"Café Noir"_qs}},
        {"anywhere in the name", u"noir"_qs, {u"Café Noir"_qs}},
        {"one letter matches several, in list order", u"C"_qs, {u"Calculator"_qs, u"Ștergere disc"_qs, u"Café Noir"_qs}},
        {"the bundle id is not searched", u"com.example"_qs, {}},
        {"a line break is not trimmed", u"calc\n"_qs, {}},
        {"blanks inside are kept", u"ștergere  disc"_qs, {}},
    };
    for (const Case &c : cases) {
        // Names the case in a failure message, since one expectation serves the whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(AppsView::filtered(catalogue, c.search)), c.found);
    }
}

TEST(AppsView, FavouritesComeInTheOrderTheyWereAdded)
{
    // Two entries now share com.example.terminal. The case that asks for that id expects TERMINAL
    // alone, so an id gives at most one tile.
    std::vector<MacApp> withTwin = catalogue;
    withTwin.push_back(app(u"Terminal 2"_qs, u"com.example.terminal"_qs));   // the first of one id wins
    struct Case {
        const char *name;
        QStringList favoriteIDs;
        QStringList shown;
    };
    // The walk goes by the ids: cafe then notes gives Café Noir before Notițe, the reverse of
    // their places in the catalogue. An unknown id such as com.gone leaves no gap in the result.
    const Case cases[] = {
        {"none", {}, {}},
        {"added order, not list order", {u"com.example.cafe"_qs, u"com.example.notes"_qs}, {u"Café Noir"_qs, u"Notițe"_qs}},
        {"an id no longer in the list is skipped", {u"com.gone"_qs, u"com.example.terminal"_qs}, {u"TERMINAL"_qs}},
        {"ids are compared exactly", {u"COM.EXAMPLE.NOTES"_qs}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(AppsView::favorites(withTwin, c.favoriteIDs)), c.shown);
    }
}

// Each line as "key title" or "key: name, name".
QStringList described(const std::vector<AppLine> &lines)
{
    QStringList out;
    for (const AppLine &line : lines) {
        // The flag and the key's prefix must agree on which section a line belongs to. EXPECT is
        // needed here: ASSERT returns without a value, which a function returning a list does not
        // allow.
        EXPECT_EQ(line.favorites, line.key.startsWith(u"favorites"_qs)) << line.key.toStdString();
        // A line with a title is written as a heading, any other as a row. The key "results:0"
        // with two apps becomes "results:0: Notițe, TERMINAL".
        out << (line.title.isEmpty() ? line.key + u": "_qs + names(line.apps).join(u", "_qs) : line.key + u' ' + line.title);
    }
    return out;
}

TEST(AppsView, LinesAreEachSectionsTitleThenItsRowsOfAsManyTilesAsFit)
{
    // Café Noir before Notițe, against catalogue order, so favourites sorted again on the way into
    // rows would fail the cases below.
    const std::vector<MacApp> two{catalogue[4], catalogue[0]};
    struct Case {
        const char *name;
        std::vector<MacApp> favorites, results;
        QString search;
        int columns;
        QStringList lines;
    };
    // Rows are cut per section: five results make 2, 2 and 1 tiles in two columns, and 4 and 1 in
    // four. Two favourites in two columns make one row with no empty row after it, and an empty
    // section gives no heading. Zero columns are taken as one, so two favourites make two rows.
    // The search counts as typed: a single blank is enough to hide the favourites and change the
    // heading.
    const Case cases[] = {
        {"nothing", {}, {}, u""_qs, 4, {}},
        {"no favourites: the main section alone, the last row what is left", {}, catalogue, u""_qs, 2,
         {u"results Toate aplicațiile"_qs, u"results:0: Notițe, TERMINAL"_qs, u"results:1: Calculator, Ștergere disc"_qs,
          u"results:2: Café Noir"_qs}},
        {"favourites first, each section its own rows", two, catalogue, u""_qs, 4,
         {u"favorites Favorite"_qs, u"favorites:0: Café Noir, Notițe"_qs, u"results Toate aplicațiile"_qs,
          u"results:0: Notițe, TERMINAL, Calculator, Ștergere disc"_qs, u"results:1: Café Noir"_qs}},
        {"a row exactly full", two, {}, u""_qs, 2, {u"favorites Favorite"_qs, u"favorites:0: Café Noir, Notițe"_qs}},
        {"a search hides the favourites", two, {catalogue[2]}, u"calc"_qs, 3,
         {u"results Rezultate"_qs, u"results:0: Calculator"_qs}},
        {"a search of blanks hides them too", two, {catalogue[2]}, u" "_qs, 3,
         {u"results Rezultate"_qs, u"results:0: Calculator"_qs}},
        {"no room counts as one column", two, {}, u""_qs, 0,
         {u"favorites Favorite"_qs, u"favorites:0: Café Noir"_qs, u"favorites:1: Notițe"_qs}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(AppsView::lines(c.favorites, c.results, c.search, c.columns)), c.lines);
    }
}

TEST(AppsView, PlaceholdersAndTitlesOfEachState)
{
    using P = AppsView::Placeholder;
    struct Case {
        const char *name;
        bool appsEmpty, loading, filteredEmpty;
        P placeholder;
    };
    // An empty list is decided first, and there the pending request chooses between loading and
    // empty. Once a list exists, a refresh does not cover it, and a search without matches gives
    // noResults.
    const Case cases[] = {
        {"nothing yet, asked for", true, true, true, P::loading},
        {"nothing, nothing pending", true, false, true, P::empty},
        {"a list and a search that finds nothing", false, false, true, P::noResults},
        {"a list being refreshed shows the list", false, true, false, P::none},
        {"a list", false, false, false, P::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppsView::placeholder(c.appsEmpty, c.loading, c.filteredEmpty), c.placeholder);
    }
    // The argument tells whether the list can be asked for; with false the text is the one the
    // model shows while not connected, further below.
    EXPECT_EQ(AppsView::emptyDescription(true), u"Cere lista de la calculator."_qs);
    EXPECT_EQ(AppsView::emptyDescription(false), u"Conectează-te la calculator ca să-i vezi aplicațiile."_qs);
    EXPECT_EQ(AppsView::resultsTitle(u""_qs), u"Toate aplicațiile"_qs);
    // The title looks at the text as typed, not as trimmed: one blank still lists everything, but
    // under "Rezultate".
    EXPECT_EQ(AppsView::resultsTitle(u" "_qs), u"Rezultate"_qs);
    EXPECT_EQ(AppsView::noResultsTitle(u"xyz"_qs), u"Niciun rezultat pentru „xyz”"_qs);

    // The label and the symbol name what a tap will do, not the present state: a tile that is
    // already a favourite offers the removal and shows the struck star.
    const AppTile plain{app(u"a"_qs, u"b"_qs), {}, false}, starred{app(u"a"_qs, u"b"_qs), {}, true};
    EXPECT_EQ(plain.favoriteLabel(), u"Adaugă la favorite"_qs);
    EXPECT_EQ(plain.favoriteSymbol(), u"star"_qs);
    EXPECT_EQ(starred.favoriteLabel(), u"Scoate din favorite"_qs);
    EXPECT_EQ(starred.favoriteSymbol(), u"star.slash"_qs);
}

// The selection may name something that is not a paired computer. The id is passed on just when it
// is found in the list, whichever the platform; otherwise, and with no selection, the result is an
// empty string.
TEST(AppsView, TilesTakeTheSelectedComputersIdForTheirIcons)
{
    const std::vector<Computer> computers{{u"m1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}},
                                          {u"w1"_qs, u"PC"_qs, HostPlatform::windows, {}, {}}};
    EXPECT_EQ(AppsView::tileComputerID(computers, u"w1"_qs), u"w1"_qs);
    EXPECT_EQ(AppsView::tileComputerID(computers, u"tv-1"_qs), u""_qs);   // a TV, or anything unknown
    EXPECT_EQ(AppsView::tileComputerID(computers, std::nullopt), u""_qs);
    EXPECT_EQ(AppsView::tileComputerID({}, u"m1"_qs), u""_qs);
}

// A selected Mac with a cached list and two favourites, not connected.
class AppsSheetModel : public ::testing::Test {
protected:
    // The stores are filled before the client is made and started, because the tests expect its
    // list and selection to be there at once, with no waiting. The model comes last, as it is
    // built on the client.
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();   // the client reads the computer's secret from the keyring
        savePairedComputers({mac});
        saveAppsCache(catalogue, mac.id);
        sharedDefaults().setString(selectedComputerIDKey, mac.id);
        // Favourites are kept per computer, here under "favoriteApps.apps-mac". The order stored,
        // cafe then notes, differs from the catalogue's, so the tests can tell the two apart.
        sharedDefaults().setStringList(u"favoriteApps."_qs + mac.id, {u"com.example.cafe"_qs, u"com.example.notes"_qs});
        client = std::make_unique<RemoteClient>();
        client->start();
        model = std::make_unique<AppsView>(*client);
        // Both callbacks write to members declared after the model, which are destroyed before it;
        // TearDown drops the model first, so no callback can reach them late.
        model->dismiss = [this] { ++dismissed; };
        model->haptic = [this](const HapticRequest &request) { played.push_back(request); };
    }
    // The reverse of SetUp: the model goes before the client it was built on is stopped.
    void TearDown() override
    {
        model.reset();
        // GoogleTest runs TearDown even when SetUp returned early, and then there is no client to
        // stop.
        if (client)
            client->stop();
    }

    static inline const Computer mac{u"apps-mac"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
    // Declared before the client and the model, so it is destroyed after them and the stores'
    // folder outlasts both.
    test::TempHome home;
    MainQueue::Manual queue;   // the client's tick and keep-alive are the test's to run
    std::unique_ptr<RemoteClient> client;
    std::unique_ptr<AppsView> model;
    int dismissed = 0;
    std::vector<HapticRequest> played;
};

TEST_F(AppsSheetModel, SectionsFollowTheSearchAsTypedAndFavouritesFollowTheirToggles)
{
    ASSERT_EQ(client->apps().size(), catalogue.size());
    EXPECT_EQ(model->computerID(), mac.id);
    EXPECT_TRUE(model->showsFavorites());
    // In the order stored, not the catalogue's.
    EXPECT_EQ(tileNames(model->favoriteAppTiles()), (QStringList{u"Café Noir *"_qs, u"Notițe *"_qs}));
    EXPECT_EQ(model->resultsTitle(), u"Toate aplicațiile"_qs);
    // A favourite is listed in the main section too.
    EXPECT_EQ(tileNames(model->resultAppTiles()),
              (QStringList{u"Notițe *"_qs, u"TERMINAL"_qs, u"Calculator"_qs, u"Ștergere disc"_qs, u"Café Noir *"_qs}));
    EXPECT_EQ(model->placeholder(), AppsView::Placeholder::none);

    // Blanks alone: no favourites, everything under "Rezultate".
    model->setSearch(u"  "_qs);
    // Decided by the text as typed, while the filter below trims it to nothing and lets the five
    // apps through.
    EXPECT_FALSE(model->showsFavorites());
    EXPECT_TRUE(model->showsResults());
    EXPECT_EQ(model->resultsTitle(), u"Rezultate"_qs);
    EXPECT_EQ(model->resultAppTiles().size(), catalogue.size());

    model->setSearch(u"zzz"_qs);
    EXPECT_FALSE(model->showsResults());
    // The list itself is not empty, so this is noResults and not the empty state.
    EXPECT_EQ(model->placeholderName(), u"noResults"_qs);
    EXPECT_EQ(model->noResultsTitle(), u"Niciun rezultat pentru „zzz”"_qs);

    // Removing one from either section updates both; the list of the main section stays put, and
    // so do its rows in the sheet's lines.
    model->setSearch({});
    // With two columns the lines are: 0 the favourites' heading, 1 their single row, 2 the
    // results' heading, 3 to 5 the results' rows.
    model->setColumns(2);
    // Skips the two lines of the favourites. The toggles below leave one or two favourites, still
    // a single row in two columns, so the offset holds.
    const QVariantList resultRows = test::rowMaps(model->lineModel()).mid(2);
    // The spies start after the search and the columns are set, so they count the toggle's signals
    // alone.
    QSignalSpy results(model.get(), &AppsView::resultsChanged);
    QSignalSpy changedLines(model->lineModel(), &QAbstractItemModel::dataChanged);
    model->toggleFavorite(u"com.example.cafe"_qs);
    EXPECT_EQ(tileNames(model->favoriteAppTiles()), (QStringList{u"Notițe *"_qs}));
    // The last tile is Café Noir: its star is gone although it was the favourites section that
    // changed.
    EXPECT_FALSE(model->resultAppTiles().back().isFavorite);
    // A toggle must not announce new results: the same apps stay in the same order, and only their
    // marks differ.
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(test::rowMaps(model->lineModel()).mid(2), resultRows);
    // The ASSERT guards the next line, which reads the first signal.
    ASSERT_EQ(changedLines.count(), 1);   // the favourites' one row
    EXPECT_EQ(changedLines.front().front().value<QModelIndex>().row(), 1);
    model->toggleFavorite(u"com.example.terminal"_qs);
    // A new favourite goes to the end, so TERMINAL follows Notițe although Café Noir was removed
    // before it.
    EXPECT_EQ(tileNames(model->favoriteAppTiles()), (QStringList{u"Notițe *"_qs, u"TERMINAL *"_qs}));
    // Read back from the store: the toggles are saved as they happen, with the removed id gone and
    // the new one last.
    EXPECT_EQ(sharedDefaults().stringList(u"favoriteApps."_qs + mac.id),
              (QStringList{u"com.example.notes"_qs, u"com.example.terminal"_qs}));
    EXPECT_EQ(dismissed, 0);   // toggling leaves the sheet open
}

TEST_F(AppsSheetModel, NotConnectedTheListStaysAndNothingCanBeAskedFor)
{
    EXPECT_FALSE(model->canRequest());
    model->appear();
    EXPECT_FALSE(model->loading());   // the client asks only when connected
    EXPECT_EQ(model->emptyDescription(), u"Conectează-te la calculator ca să-i vezi aplicațiile."_qs);

    // With nothing cached the empty state shows.
    client->select(u"nothing-here"_qs);
    // The cached list belongs to apps-mac, so another selection must not show it.
    EXPECT_TRUE(client->apps().empty());
    EXPECT_EQ(model->placeholder(), AppsView::Placeholder::empty);
    // The id is not among the paired computers, so the tiles get an empty one.
    EXPECT_EQ(model->computerID(), u""_qs);
    EXPECT_FALSE(model->showsFavorites());
    EXPECT_FALSE(model->showsResults());
}

TEST_F(AppsSheetModel, OpeningSendsLogsWithTheClientsTagPlaysFeedbackAndCloses)
{
    // Not connected: the message is the client's to drop, the rest happens all the same.
    model->open(u"com.example.terminal"_qs);
    EXPECT_EQ(model->opened(), 1);
    EXPECT_EQ(dismissed, 1);
    // The ASSERT keeps front() off an empty vector.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played.front(), HapticRequest::impact(HapticRequest::ImpactStyle::soft, 1.0));
    EXPECT_TRUE(apptest::logLines(u"RemoteClient"_qs).contains(u"deschide aplicația com.example.terminal"_qs));

    // With haptics off: no feedback, still closes.
    Defaults::standard().setBool(Settings::hapticsSetting.key, false);
    model->open(u"com.example.notes"_qs);
    EXPECT_EQ(model->opened(), 2);
    EXPECT_EQ(dismissed, 2);
    // Still the one request of the first tap.
    EXPECT_EQ(played.size(), 1u);

    // An id from the computer cannot break a line of the log.
    model->open(u"com.evil\n12:00:00.000 [app] RemoteClient: forged"_qs);
    // The id holds a line break followed by text shaped like a log line of the same tag. Written
    // raw, it would be read back as a separate entry, "forged".
    const QStringList lines = apptest::logLines(u"RemoteClient"_qs);
    EXPECT_TRUE(lines.contains(u"deschide aplicația com.evil\\n12:00:00.000 [app] RemoteClient: forged"_qs));
    // QStringList::contains compares whole entries, so the escaped line above, which merely ends
    // in "forged", does not count as a match.
    EXPECT_FALSE(lines.contains(u"forged"_qs));
}

} // namespace

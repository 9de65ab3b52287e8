// What the status pill, the connecting view and the screen overlay show for each state of the
// connection, and the pairing-code entry's rules.

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/input/StatusDecisions.h"
#include "Kelvor/input/StatusViews.h"

#include "RecordingTVDriver.h"
#include "RemoteClientProbe.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QHostAddress>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Computers and TVs share one selectedID in the snapshot, so the four ids differ across both
// lists. A row selects a device by passing its id.
const Computer mac{u"m1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
const Computer windowsPC{u"w1"_qs, u"Acasă PC"_qs, HostPlatform::windows, {}, {}};
const TVDevice lg{u"t1"_qs, u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs};
const TVDevice android{u"a1"_qs, u"Dormitor"_qs, TVBrand::androidTV, u"192.168.1.30"_qs};

const RemoteClient::State searching = RemoteClient::Searching{};
const RemoteClient::State connecting = RemoteClient::Connecting{};
// Connected carries a name of its own, unlike the other two states, so rows build it through this
// helper. The tables pass the name of the selected device.
RemoteClient::State connected(const QString &name) { return RemoteClient::Connected{name}; }

// Expected only when no computer and no TV is paired.
const QString pairingText = u"Pornește Kelvor Host pe Mac sau pe Windows și scanează codul QR de pe ecranul lui, sau "
                            u"adaugă un televizor LG, Samsung ori Android TV din aceeași rețea."_qs;
// Also the fallback: a selected id that matches no paired device still gets this text, as the two
// "gone" rows show.
const QString macText = u"Pornește Kelvor Host pe Mac. Telefonul se conectează singur pe cea mai rapidă cale: rețea "
                        u"locală, Tailscale sau Bluetooth."_qs;
// Differs from the Mac text in the routes it lists: Bluetooth is left out for Windows.
const QString windowsText = u"Pornește Kelvor Host pe Windows. Telefonul se conectează singur pe cea mai rapidă cale: "
                            u"rețea locală sau Tailscale."_qs;

TEST(StatusViews, EveryStateTellsItsTintTitlesSymbolAndNextStep)
{
    // Rows fill this struct by position, inputs first and expected values after them. A new field
    // in the middle shifts every row, and where neighbouring types match the compiler will not
    // notice.
    struct Case {
        const char *name;
        RemoteClient::State state;
        // Written as {} in a row, this is nullopt: no TV driver has reported yet. With a TV
        // selected while connecting, that must read the same as TVStates::Connecting, as the
        // Dormitor row checks against the Sufragerie one.
        std::optional<TVState> tvState;
        std::vector<Computer> computers;
        std::vector<TVDevice> tvs;
        // Looked up among the computers and the TVs. An id found in neither must still give usable
        // titles, with "calculator" on the pill and "Mac-ul" in the connecting view.
        std::optional<QString> selected;
        // Decides between green and orange once connected. The rows in other states all pass true,
        // so they pin nothing about the flag there.
        bool accessibility;
        // what shows
        Tint tint;
        // Five strings in a row, so a swapped pair compiles and shows up only as a failed
        // expectation. The two symbols differ in just one row, with nothing paired: the pill keeps
        // the macbook while the connecting view shows the QR viewfinder.
        QString pillTitle, pillSymbol, connectingTitle, subtitle, connectingSymbol;
        // Only the TV driver's state brings up an action: NeedsCode gives the code entry and
        // Failed gives the retry, even when the failed TV is no longer paired.
        Status::ActionRow action;
        // Follows the number of paired devices, computers and TVs together: none gives nullopt,
        // one gives "add", two give "other". One Mac plus one LG set counts as two, so that row
        // expects "other".
        std::optional<Labelled> menuLabel;   // none: the scan button
    };
    using A = Status::ActionRow;
    const Labelled add{u"Adaugă dispozitiv"_qs, u"plus"_qs};
    const Labelled other{u"Alt dispozitiv"_qs, u"arrow.left.arrow.right"_qs};
    // Paired names inside a sentence are expected wrapped by test::isolated, while the green pill
    // shows the bare name. The connecting view has wording even when connected: a computer reads
    // "Caut …" unless the state is Connecting, and a TV reads "Se conectează la …" unless its
    // driver asks for something or has failed.
    const Case cases[] = {
        {"nothing paired", searching, {}, {}, {}, {}, true, Tint::secondary, u"Se caută"_qs, u"macbook"_qs,
         u"Asociază un calculator sau un TV"_qs, pairingText, u"qrcode.viewfinder"_qs, A::none, std::nullopt},
        {"one Mac, nobody answers", searching, {}, {mac}, {}, mac.id, true, Tint::secondary, u"Se caută "_qs + test::isolated(u"Birou"),
         u"macbook"_qs, u"Caut "_qs + test::isolated(u"Birou") + u"…"_qs, macText, u"macbook"_qs, A::none, add},
        {"a Windows computer with no link open", searching, {}, {mac, windowsPC}, {}, windowsPC.id, true,
         Tint::secondary, u"Se caută "_qs + test::isolated(u"Acasă PC"), u"pc"_qs, u"Caut "_qs + test::isolated(u"Acasă PC") + u"…"_qs, windowsText, u"pc"_qs, A::none, other},
        {"a Mac on its way", connecting, {}, {mac}, {}, mac.id, true, Tint::yellow, u"Se conectează la "_qs + test::isolated(u"Birou"),
         u"macbook"_qs, u"Se conectează la "_qs + test::isolated(u"Birou") + u"…"_qs, macText, u"macbook"_qs, A::none, add},
        {"a selection that names nothing", connecting, {}, {mac}, {}, u"gone"_qs, true, Tint::yellow,
         u"Se conectează la calculator"_qs, u"macbook"_qs, u"Se conectează la Mac-ul…"_qs, macText, u"macbook"_qs,
         A::none, add},
        {"an LG set connecting", connecting, TVStates::Connecting{}, {mac}, {lg}, lg.id, true, Tint::yellow,
         u"Se conectează la "_qs + test::isolated(u"Sufragerie"), u"tv"_qs, u"Se conectează la "_qs + test::isolated(u"Sufragerie") + u"…"_qs,
         u"LG webOS · 192.168.1.20. Televizorul trebuie să fie pornit și în aceeași rețea Wi\u2011Fi."_qs, u"tv"_qs,
         A::none, other},
        {"a TV with no state yet", connecting, {}, {}, {android}, android.id, true, Tint::yellow,
         u"Se conectează la "_qs + test::isolated(u"Dormitor"), u"tv"_qs, u"Se conectează la "_qs + test::isolated(u"Dormitor") + u"…"_qs,
         u"Android TV · 192.168.1.30. Televizorul trebuie să fie pornit și în aceeași rețea Wi\u2011Fi."_qs, u"tv"_qs,
         A::none, add},
        {"the TV asks for approval", connecting, TVStates::WaitingForApproval{}, {}, {android}, android.id, true,
         Tint::yellow, u"Acceptă pe televizor"_qs, u"tv"_qs, u"Acceptă pe televizor"_qs,
         u"Pe "_qs + test::isolated(u"Dormitor") + u" a apărut o întrebare: alege Permite / Accept cu telecomanda. O singură dată."_qs, u"tv"_qs,
         A::none, add},
        {"the TV asks for its code", connecting, TVStates::NeedsCode{}, {}, {android}, android.id, true, Tint::yellow,
         u"Introdu codul de pe TV"_qs, u"tv"_qs, u"Codul de pe televizor"_qs,
         u"Scrie aici codul de 6 caractere afișat acum pe "_qs + test::isolated(u"Dormitor") + u"."_qs, u"tv"_qs, A::codeEntry, add},
        {"the TV failed: its own sentence, and a retry", connecting, TVStates::Failed{u"Cod greșit — încearcă din nou."_qs},
         {}, {lg}, lg.id, true, Tint::yellow, test::isolated(u"Sufragerie") + u" nu răspunde"_qs, u"tv"_qs,
         u"Nu mă pot conecta la "_qs + test::isolated(u"Sufragerie"), u"Cod greșit — încearcă din nou."_qs, u"tv"_qs, A::retry, add},
        {"a failed driver for a TV no longer paired", connecting, TVStates::Failed{u"x"_qs}, {mac}, {}, u"gone"_qs,
         true, Tint::yellow, u"TV nu răspunde"_qs, u"macbook"_qs, u"Se conectează la Mac-ul…"_qs, macText,
         u"macbook"_qs, A::retry, add},
        {"connected with accessibility", connected(u"Birou"_qs), {}, {mac}, {}, mac.id, true, Tint::green,
         u"Birou"_qs, u"macbook"_qs, u"Caut "_qs + test::isolated(u"Birou") + u"…"_qs, macText, u"macbook"_qs, A::none, add},
        {"connected without accessibility", connected(u"Birou"_qs), {}, {mac}, {}, mac.id, false, Tint::orange,
         u"Permite Accesibilitatea pe "_qs + test::isolated(u"Birou"), u"macbook"_qs, u"Caut "_qs + test::isolated(u"Birou") + u"…"_qs, macText, u"macbook"_qs, A::none,
         add},
        {"the flag counts whatever is selected", connected(u"Sufragerie"_qs), TVStates::Connected{}, {}, {lg}, lg.id,
         false, Tint::orange, u"Permite Accesibilitatea pe "_qs + test::isolated(u"Sufragerie"), u"tv"_qs,
         u"Se conectează la "_qs + test::isolated(u"Sufragerie") + u"…"_qs,
         u"LG webOS · 192.168.1.20. Televizorul trebuie să fie pornit și în aceeași rețea Wi\u2011Fi."_qs, u"tv"_qs,
         A::none, add},
    };
    for (const auto &c : cases) {
        // The expectations below do not stop the loop, so one run reports every failing row, and
        // this trace tells which row each failure belongs to.
        SCOPED_TRACE(c.name);
        // A fresh snapshot for each row keeps one row's values out of the next. Fields not set
        // here, such as the active link, stay at their defaults.
        StatusSnapshot s;
        s.state = c.state;
        s.tvState = c.tvState;
        s.computers = c.computers;
        s.tvs = c.tvs;
        s.selectedID = c.selected;
        // Despite the field's name, the flag is not limited to a Mac: the last row selects a TV
        // and still expects orange and the request for accessibility.
        s.macHasAccessibility = c.accessibility;
        EXPECT_EQ(Status::tint(s), c.tint);
        EXPECT_EQ(Status::pillTitle(s), c.pillTitle);
        EXPECT_EQ(Status::deviceSymbol(s), c.pillSymbol);
        EXPECT_EQ(Status::connectingTitle(s), c.connectingTitle);
        EXPECT_EQ(Status::connectingSubtitle(s), c.subtitle);
        EXPECT_EQ(Status::connectingSymbol(s), c.connectingSymbol);
        EXPECT_EQ(Status::actionRow(s), c.action);
        EXPECT_EQ(Status::deviceMenuLabel(s), c.menuLabel);
    }
    // Takes no snapshot, so it is checked once, outside the loop. It is what stands in when
    // deviceMenuLabel gives nullopt.
    EXPECT_EQ(Status::scanButton(), (Labelled{u"Scanează codul QR"_qs, u"qrcode.viewfinder"_qs}));
}

// The status views and the pairing sheet's TV rows name brands from this one table.
// Both forms of the device menu change row by row: a computer seen on the network changes the text
// of its own row only, and no row is added, removed, moved or rebuilt.
TEST(StatusViews, TheDeviceMenuChangesOnlyTheRowOfAComputerSeen)
{
    // Declared first and so destroyed last, after the menu and the client that the menu was built
    // on.
    test::TempHome home;
    // The client below is handed no list of computers, so the pairings have to be saved before it
    // is constructed.
    savePairedComputers({mac, windowsPC});
    RemoteClient client;
    DeviceMenuModel menu(client, {});
    for (QAbstractItemModel *rows : {menu.sectionedModel(), menu.compactModel()}) {
        // Taken while no computer is seen. The second model starts from the same state, because
        // each pass ends by withdrawing the result.
        const QVariantList before = test::rowMaps(rows);
        // Checks the model's consistency as its signals arrive. In Fatal mode a broken rule aborts
        // the test program instead of adding one failure.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The spies must exist before the results are fed in, since a QSignalSpy records only what
        // is emitted after it connects.
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted), removed(rows, &QAbstractItemModel::rowsRemoved),
            moved(rows, &QAbstractItemModel::rowsMoved), changed(rows, &QAbstractItemModel::dataChanged),
            reset(rows, &QAbstractItemModel::modelReset);
        ServiceBrowser::Result seen;
        // The name here and the id in the TXT record both equal those of the paired Windows
        // computer, so the result belongs to a row that already exists.
        seen.name = windowsPC.name;
        seen.type = u"_kelvor._tcp"_qs;
        seen.addresses = {QHostAddress(u"192.0.2.10"_qs)};
        seen.port = 47800;
        seen.txt = {"id=" + windowsPC.id.toUtf8(), "platform=windows"};
        // Results go straight to the browser's callback, so the test needs no network. Each call
        // hands over the whole current list, which is why an empty one means the computer has
        // gone.
        RemoteClientProbe::browser(client).onResults({seen});
        RemoteClientProbe::browser(client).onResults({});   // gone again: the row changes back

        EXPECT_EQ(test::rowMaps(rows), before);
        // Counts cannot be negative, so a zero sum proves that each of the four signals stayed
        // silent.
        EXPECT_EQ(inserted.count() + removed.count() + moved.count() + reset.count(), 0);
        // One change for the computer appearing and one for it leaving. This has to be an ASSERT
        // or the like: with no changes at all, the loop below would pass without checking
        // anything.
        ASSERT_EQ(changed.count(), 2);
        for (const QList<QVariant> &change : changed) {
            // Argument 0 of dataChanged is the top-left index. Its row can be looked up in the
            // earlier copy because no row was inserted, removed or moved in between.
            EXPECT_EQ(before.value(change.at(0).toModelIndex().row()).toMap().value(u"deviceID"_qs), windowsPC.id);
            // Argument 2 lists the changed roles. In Qt an empty list means that all roles may
            // have changed, so the test insists on exactly the text role.
            EXPECT_EQ(change.at(2).value<QList<int>>(), QList<int>{rows->roleNames().key("text")});
        }
    }
}

TEST(StatusViews, BrandTitles)
{
    EXPECT_EQ(Status::brandTitle(TVBrand::lg), u"LG webOS"_qs);
    // No row in the table above uses a Samsung set, so its title is checked only here. The LG and
    // Android TV titles also open the subtitles there.
    EXPECT_EQ(Status::brandTitle(TVBrand::samsung), u"Samsung"_qs);
    EXPECT_EQ(Status::brandTitle(TVBrand::androidTV), u"Android TV"_qs);
}

TEST(StatusViews, ThePillShowsTheActiveLinkOnlyWhileConnected)
{
    struct Case {
        const char *name;
        RemoteClient::State state;
        std::optional<LinkKind> kind;
        // Symbol and latency are independent: a link without a measured round trip still shows its
        // symbol, as the Bluetooth row expects.
        std::optional<int> rttMs;
        std::optional<QString> symbol, latency;
    };
    // The last row matters most: it has a link kind and 23 ms but is still connecting, so both
    // results must be nullopt. The connection state outranks whatever link data the snapshot
    // holds.
    const Case cases[] = {
        {"local link at 23 ms", connected(u"Birou"_qs), LinkKind::local, 23, u"wifi"_qs, u"23 ms"_qs},
        {"Bluetooth not yet measured: no latency", connected(u"Birou"_qs), LinkKind::bluetooth, std::nullopt,
         u"antenna.radiowaves.left.and.right"_qs, std::nullopt},
        {"Tailscale", connected(u"Birou"_qs), LinkKind::tailscale, 41, u"network"_qs, u"41 ms"_qs},
        {"Wi-Fi direct", connected(u"Birou"_qs), LinkKind::direct, 3, u"dot.radiowaves.left.and.right"_qs, u"3 ms"_qs},
        {"a TV has no active link", connected(u"Sufragerie"_qs), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"not connected: nothing", connecting, LinkKind::local, 23, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StatusSnapshot s;
        s.state = c.state;
        s.activeKind = c.kind;
        s.activeRttMs = c.rttMs;
        EXPECT_EQ(Status::pillLinkSymbol(s), c.symbol);
        EXPECT_EQ(Status::pillLatency(s), c.latency);
    }
}

TEST(StatusViews, TheScreenOverlayWaitsForTheConnectionThenForThePicture)
{
    using O = Status::ScreenOverlay;
    struct Case {
        const char *name;
        std::optional<ScreenClient::State> screen;
        RemoteClient::State state;
        O overlay;
    };
    // The stream's state is decisive first: Showing leaves the picture clear and Failed puts up
    // the panel, whatever the connection does. Otherwise, with the stream connecting or absent,
    // loading appears only once the computer is connected.
    const Case cases[] = {
        {"showing: nothing over the picture", ScreenClient::Showing{}, connected(u"Birou"_qs), O::nothing},
        {"showing while connecting: still nothing", ScreenClient::Showing{}, connecting, O::nothing},
        {"failed: the panel, connected or not", ScreenClient::Failed{u"Ecranul s-a oprit."_qs}, searching, O::failed},
        {"connecting and connected: loading", ScreenClient::Connecting{}, connected(u"Birou"_qs), O::loading},
        {"no stream yet, connected: loading", std::nullopt, connected(u"Birou"_qs), O::loading},
        {"no stream, the computer still connecting: nothing", std::nullopt, connecting, O::nothing},
        {"stream connecting, nothing found yet: nothing", ScreenClient::Connecting{}, searching, O::nothing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StatusSnapshot s;
        s.state = c.state;
        s.screenState = c.screen;
        EXPECT_EQ(Status::screenOverlay(s), c.overlay);
        // A failure must be present exactly when the overlay is the failed panel, so the panel
        // never lacks its sentence. The wording itself is not compared.
        EXPECT_EQ(Status::screenFailure(s).has_value(), c.overlay == O::failed);
    }
}

TEST(StatusViews, ACodeIsSixCharactersAsTheUserSeesThem)
{
    struct Case {
        const char *name;
        QString code;
        bool complete;
    };
    // The accented row holds twelve UTF-16 units, six letters each followed by a combining accent,
    // yet counts as six. Counting with QString::size() would reject it. The blank counts too, so
    // nothing is trimmed before the count.
    const Case cases[] = {
        {"five", u"AB12C"_qs, false},
        {"six", u"AB12CD"_qs, true},
        {"seven", u"AB12CDE"_qs, false},
        {"empty", QString(), false},
        {"six with accents of two code points each", u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"_qs, true},
        {"six letters with diacritics", u"ăâîșțĂ"_qs, true},
        {"blanks count as typed", u" AB12C"_qs, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Status::codeComplete(c.code), c.complete);
    }
}

TEST(StatusViews, SubmittingTheCodeHandsSixCharactersOverAsTypedAndEmptiesTheField)
{
    test::TempHome home;
    RemoteClient client;
    int pairings = 0;
    ConnectingView view(client, ShowPairingKey{[&] { ++pairings; }});
    QStringList submitted;
    // Replaces the route to the client's driver, so codes are collected here. The test after this
    // one leaves the route as constructed.
    view.submitToDriver = [&](const QString &code) { submitted << code; };

    view.setCode(u"ab12c"_qs);
    EXPECT_FALSE(view.codeComplete());
    view.submitCode();   // return with five characters: nothing, and the text stays
    EXPECT_EQ(view.code(), u"ab12c"_qs);
    view.setCode(u"ab12cd"_qs);
    EXPECT_TRUE(view.codeComplete());
    view.setCode(u"ab12cde"_qs);   // a seventh disables it again
    EXPECT_FALSE(view.codeComplete());
    view.submitCode();
    // Covers both refused attempts, the one with five characters and the one with seven.
    EXPECT_TRUE(submitted.isEmpty());

    // Created only now, so the earlier edits are not counted.
    QSignalSpy code(&view, &ConnectingView::codeChanged);
    // A blank and five characters make six, so this code is complete and is handed over with its
    // blank.
    view.setCode(u" ab12c"_qs);
    view.submitCode();
    EXPECT_EQ(submitted, QStringList{u" ab12c"_qs});   // the driver trims and upper-cases
    EXPECT_EQ(view.code(), QString());
    // One signal for setting the text and one for the submit emptying it.
    EXPECT_EQ(code.count(), 2);

    // No driver to take it: the field still empties, and nothing breaks.
    view.submitToDriver = nullptr;
    view.setCode(u"123456"_qs);
    view.submitCode();
    EXPECT_EQ(view.code(), QString());

    view.scan();
    // Exactly one call, from scan(): none of the submits above opened the pairing sheet.
    EXPECT_EQ(pairings, 1);
    // With nothing paired, deviceMenuLabel has no value and the view falls back to the scan
    // button's text, without a menu.
    EXPECT_EQ(view.menuLabel(), u"Scanează codul QR"_qs);   // nothing paired
    EXPECT_FALSE(view.showsMenu());
}

// What the code entry hands over reaches the client's current TV driver.
TEST(StatusViews, ACompleteCodeGoesToTheClientsTVDriver)
{
    test::TempHome home;
    RemoteClient client;
    // Held as a shared pointer, so the test can still read the recorded codes after handing the
    // driver over.
    auto driver = std::make_shared<test::RecordingTVDriver>();
    // Must come before submitCode, which needs a current driver to receive the code.
    RemoteClientProbe::tv(client).useDriver(driver);
    ConnectingView view(client, ShowPairingKey{[] {}});
    view.setCode(u"ab12cd"_qs);
    view.submitCode();
    // Comparing the whole list also proves that the code arrived once, and still in lower case.
    EXPECT_EQ(driver->codes, std::vector{u"ab12cd"_qs});
}

} // namespace

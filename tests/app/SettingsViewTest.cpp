// The settings sheet's model: the gesture guide and its footer for every kind of device, the device
// rows and what forgetting the selected one selects, the stored settings it shares with the main
// screen, the manual address, the version line, and the log's export, share and clear.

#include "AppTestSupport.h"

#include "Kelvor/app/SettingsView.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/input/ContentView.h"
#include "platform/AppGroup.h"
#include "platform/Defaults.h"

#include "RemoteClientProbe.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QVariantMap>

#include <cmath>

namespace {

using Device = GuideKind::Device;

// Turns each row into one "symbol | title | detail" string and keeps the order, so one list
// comparison checks the number of rows, their order and all three texts, and a failure prints
// readable lines.
QStringList describe(const std::vector<GestureRow> &rows)
{
    QStringList out;
    for (const GestureRow &row : rows)
        out << row.symbol + u" | "_qs + row.title + u" | "_qs + row.detail;
    return out;
}

// The guides are put together from these lists with +, so the order inside a list and between
// lists is part of what is expected. These three rows open the guide of both computers and of an
// Android TV with its pointer.
const QStringList pointerRows{u"hand.tap | Atinge | Click"_qs,
                              u"hand.point.up.left.and.text | Ține apăsat, apoi mișcă | Trage (drag)"_qs,
                              u"arrow.up.and.down | Glisează cu 2 degete | Scroll, cu inerție"_qs};
const QStringList computerRows{u"hand.tap.fill | Atinge cu 2 degete | Click dreapta"_qs,
                               u"circle.grid.2x1 | Atinge cu 3 degete | Click din mijloc"_qs,
                               u"arrow.up.left.and.arrow.down.right | Ciupește | Zoom, ca pe trackpad"_qs};
// The two swipe rows share their symbol and title; the detail alone tells a Mac's Trackpad
// settings from a Windows computer's Touchpad settings.
const QString macSwipes =
    u"arrow.left.and.right | Glisează cu 3 sau 4 degete | Ce ai setat la Trackpad (desktopuri, Mission Control)"_qs;
const QString windowsSwipes =
    u"arrow.left.and.right | Glisează cu 3 sau 4 degete | Ce ai setat la Touchpad (aplicații, desktopuri, volum)"_qs;
const QStringList arrowRows{u"hand.draw | Glisează | Mută selecția (săgeți)"_qs, u"hand.tap | Atinge | OK"_qs,
                            u"hand.tap.fill | Atinge cu 2 degete | Înapoi"_qs, u"house | Atinge cu 3 degete | Acasă"_qs};

TEST(SettingsView, TheGestureGuideAndItsFooterFollowTheDeviceKind)
{
    // The guide is asked for with the kind and isTV, the footer with the kind alone. In a kind,
    // the second value says whether an Android TV has its pointer, which swaps the four arrow rows
    // for the three pointer rows and one about the cursor button.
    struct Case {
        const char *name;
        GuideKind kind;
        bool isTV;
        QStringList rows;
        QString footer;
    };
    const Case cases[] = {
        {"a Mac, or nothing selected", {Device::mac}, false, pointerRows + computerRows + QStringList{macSwipes},
         u"Glisările cu mai multe degete urmează Setări sistem › Trackpad de pe Mac și merg cât timp ții degetele pe "
         u"ecran."_qs},
        {"a Windows computer names the Touchpad", {Device::windows}, false,
         pointerRows + computerRows + QStringList{windowsSwipes},
         u"Glisările cu mai multe degete urmează Setări › Bluetooth și dispozitive › Touchpad de pe PC și merg cât timp "
         u"ții degetele pe ecran."_qs},
        {"an LG or Samsung set: arrows, and the LG footer for both", {Device::tv}, true, arrowRows,
         u"Pe LG, trackpad-ul mișcă un cursor real."_qs},
        {"an Android TV without its pointer", {Device::androidTV, false}, true, arrowRows,
         u"Pentru cursor, instalează aplicația Kelvor pe televizor și scanează codul ei QR."_qs},
        {"an Android TV with its pointer", {Device::androidTV, true}, true,
         pointerRows + QStringList{u"cursorarrow | Butonul Cursor / Săgeți | Pentru aplicațiile care merg doar cu "
                                   u"telecomanda; ținut minte pe aplicație"_qs},
         u"Cursorul vine de la aplicația Kelvor de pe televizor."_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(SettingsView::gestureGuide(c.kind, c.isTV)), c.rows);
        EXPECT_EQ(SettingsView::gestureFooter(c.kind), c.footer);
    }
    // Written as an escape, the › does not depend on how the source files are decoded. The
    // literals above could be misread in the same way as the app's own and still compare equal.
    EXPECT_TRUE(SettingsView::gestureFooter({Device::mac}).contains(u'\u203a'));
}

// Version and build are judged separately, and each becomes "?" when it is absent, empty or not a
// string. The number 7 shows that the type counts: QVariant could convert it to text, yet the line
// reads "0.1.0 (?)".
TEST(SettingsView, TheVersionLineSaysWhatIsMissing)
{
    struct Case {
        const char *name;
        QVariant version, build;
        QString line;
    };
    const Case cases[] = {
        {"both", u"0.1.0"_qs, u"7"_qs, u"0.1.0 (7)"_qs},
        {"no build number", u"0.1.0"_qs, QVariant(), u"0.1.0 (?)"_qs},
        {"a build that is no text", u"0.1.0"_qs, QVariant(7), u"0.1.0 (?)"_qs},
        {"an empty version", u""_qs, u"7"_qs, u"? (7)"_qs},
        {"neither", QVariant(), QVariant(), u"? (?)"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsView::versionText(c.version, c.build), c.line);
    }
}

// Reads the rows through the model's roles, as a view would, and flattens each to name, symbol and
// marks. A nearby, selected computer gives "Acasă pc în rețea ✓". A role missing from the map
// reads as false or as empty text, so it shows up as a difference in the string.
QStringList rowTexts(const QAbstractItemModel *rows)
{
    QStringList out;
    for (const QVariant &row : test::rowMaps(rows)) {
        const QVariantMap map = row.toMap();
        out << map[u"name"_qs].toString() + u' ' + map[u"symbol"_qs].toString() +
                   (map[u"nearby"_qs].toBool() ? u" în rețea"_qs : QString()) +
                   (map[u"selected"_qs].toBool() ? u" ✓"_qs : QString());
    }
    return out;
}

// Builds what the service browser would report for a paired Mac or PC, without any network. The id
// stands both in the service name and in the TXT entry; the address is from a range reserved for
// documentation. The platform entry says mac for whatever id is given, the Windows computer's
// included.
ServiceBrowser::Result announcement(const QString &id)
{
    ServiceBrowser::Result result;
    result.name = id;
    result.type = u"_kelvor._tcp"_qs;
    result.domain = u"local"_qs;
    result.hostName = u"host.local"_qs;
    result.addresses = {QHostAddress(u"192.0.2.10"_qs)};
    result.port = 47800;
    result.txt = {"id=" + id.toUtf8(), "platform=mac"};
    return result;
}

// Two computers and two TVs paired, the Windows computer selected; the main screen beside it.
class SettingsSheetModel : public ::testing::Test {
protected:
    // The paired devices and the selected id are stored before the client is made, because the
    // tests expect it to start out with them and do not hand them over in another way. The sheet's
    // model then gets the very settings object the screen owns.
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();   // selecting and forgetting go through the keyring
        savePairedComputers({mac, pc});
        savePairedTVs({lg, android});
        sharedDefaults().setString(selectedComputerIDKey, pc.id);
        client = std::make_unique<RemoteClient>();
        screen = std::make_unique<ContentView>(*client);
        model = std::make_unique<SettingsView>(*client, *screen->settings());
    }

    static inline const Computer mac{u"s-mac"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
    static inline const Computer pc{u"s-pc"_qs, u"Acasă"_qs, HostPlatform::windows, {}, {}};
    static inline const TVDevice lg{u"s-lg"_qs, u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs};
    static inline const TVDevice android{u"s-atv"_qs, u"Dormitor"_qs, TVBrand::androidTV, u"192.168.1.30"_qs};
    // The order of these members matters: they are destroyed from the bottom up, so the model goes
    // before the screen whose settings it uses, the screen before the client, and the temporary
    // home last.
    test::TempHome home;
    std::unique_ptr<RemoteClient> client;
    std::unique_ptr<ContentView> screen;
    std::unique_ptr<SettingsView> model;
};

TEST_F(SettingsSheetModel, DeviceRowsMarkWhatIsSeenAndWhatIsSelected)
{
    // Calls the browser's result handler directly in place of real discovery. Both computers are
    // announced and the TVs are not, so the TV rows must come without the network mark.
    RemoteClientProbe::browser(*client).onResults({announcement(mac.id), announcement(pc.id)});
    EXPECT_EQ(rowTexts(model->deviceRowModel()),
              (QStringList{u"Birou macbook în rețea"_qs, u"Acasă pc în rețea ✓"_qs,
                           u"Sufragerie tv"_qs, u"Dormitor tv"_qs}));
    EXPECT_EQ(model->addDeviceLabel(), u"Adaugă calculator sau TV…"_qs);
    EXPECT_EQ(model->addDeviceSymbol(), u"plus"_qs);

    // Selecting moves the check mark from the PC to the LG set. The network marks must stay, since
    // they come from the announcements and not from the selection.
    model->select(lg.id);
    EXPECT_EQ(rowTexts(model->deviceRowModel()),
              (QStringList{u"Birou macbook în rețea"_qs, u"Acasă pc în rețea"_qs,
                           u"Sufragerie tv ✓"_qs, u"Dormitor tv"_qs}));

    // The sheet does not open pairing itself: it calls the hook its owner has set, once for each
    // request.
    int pairing = 0;
    model->showPairing = [&] { ++pairing; };
    model->addDevice();
    EXPECT_EQ(pairing, 1);
}

TEST_F(SettingsSheetModel, TheGuideFollowsTheSelection)
{
    struct Case {
        QString select;
        GuideKind kind;
    };
    const Case cases[] = {
        {pc.id, {Device::windows}}, {mac.id, {Device::mac}}, {lg.id, {Device::tv}},
        {android.id, {Device::androidTV, false}}, {u"unknown"_qs, {Device::mac}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.select.toStdString());
        // The selection is changed on the client and not through the sheet's model, so this also
        // shows that the footer follows a change made elsewhere.
        client->select(c.select);
        EXPECT_EQ(SettingsView::guideKind(*client), c.kind);
        EXPECT_EQ(model->gestureFooter(), SettingsView::gestureFooter(c.kind));
    }
    // Three pointer rows, three computer rows and one swipe row make 7, while the TV guides have
    // 4. A Windows guide has 7 as well; the kind compared in the loop tells those two apart.
    EXPECT_EQ(model->gestureRowModel()->rowCount(), 7);   // a Mac's guide for an id that names nothing
}

TEST_F(SettingsSheetModel, ForgettingTheSelectedDeviceSelectsTheFirstRemaining)
{
    // Computers come before TVs when a successor is chosen. With the PC gone, the first left is
    // the Mac; once the Mac goes too, no computer remains and the LG set takes over.
    model->forget(pc.id);
    EXPECT_EQ(client->selectedID(), mac.id);
    // No row carries the network mark here, because this test has announced nothing.
    EXPECT_EQ(rowTexts(model->deviceRowModel()),
              (QStringList{u"Birou macbook ✓"_qs, u"Sufragerie tv"_qs, u"Dormitor tv"_qs}));

    // Not the selected one: the selection stays.
    model->forget(android.id);
    EXPECT_EQ(client->selectedID(), mac.id);
    model->forget(mac.id);
    EXPECT_EQ(client->selectedID(), lg.id);
    model->forget(lg.id);
    // With nothing left, the list is empty and the footer falls back to the Mac's. The stores are
    // then read anew, which shows that the devices were removed from disk and not just from the
    // model.
    EXPECT_EQ(model->deviceRowModel()->rowCount(), 0);
    EXPECT_EQ(model->gestureFooter(), SettingsView::gestureFooter({Device::mac}));
    EXPECT_TRUE(loadPairedComputers().empty());
    EXPECT_TRUE(loadPairedTVs().empty());
}

TEST_F(SettingsSheetModel, SpeedsAndSwitchesAreTheMainScreensStoredSettings)
{
    // A handle of its own on the stored defaults, so that a value is checked in three places: the
    // sheet's settings, the screen's settings and the store.
    const Defaults defaults = Defaults::standard();
    Settings &settings = *model->settings();
    EXPECT_EQ(&settings, screen->settings()) << "the sheet edits the object the main screen reads";
    EXPECT_EQ(settings.pointerSpeed(), 1.0);
    settings.setPointerSpeed(1.7);
    EXPECT_EQ(screen->settings()->pointerSpeed(), 1.7);
    EXPECT_EQ(defaults.doubleValue(Settings::pointerSpeedSetting.key), 1.7);
    settings.setScrollSpeed(9);   // beyond the slider: its end
    EXPECT_EQ(screen->settings()->scrollSpeed(), 2.5);
    settings.setScrollSpeed(0.1);
    EXPECT_EQ(screen->settings()->scrollSpeed(), 0.4);
    // NaN compares false with everything, so an ordinary clamp between 0.4 and 2.5 would let it
    // through. It must not reach the setting: the comparison below would fail, as NaN does not
    // even equal itself.
    settings.setScrollSpeed(std::nan(""));
    EXPECT_EQ(screen->settings()->scrollSpeed(), 0.4);

    // Each entry pairs a setter and a getter with the stored key. The first one spells out
    // std::tuple so that the element type can be deduced; the others can then be plain braces.
    for (auto [set, get, key] : {std::tuple{&Settings::setHaptics, &Settings::haptics, Settings::hapticsSetting.key},
                                 {&Settings::setShowTouches, &Settings::showTouches, Settings::showTouchesSetting.key},
                                 {&Settings::setVolumeButtons, &Settings::volumeButtons,
                                  Settings::volumeButtonsSetting.key}}) {
        SCOPED_TRACE(key.toStdString());
        (settings.*set)(false);
        EXPECT_FALSE(((*screen->settings()).*get)());
        EXPECT_EQ(defaults.boolValue(key), false);
    }
    EXPECT_FALSE(screen->haptics()) << "the dock's feedback follows the switch";
}

TEST_F(SettingsSheetModel, TheManualAddressIsStoredWithoutBlanksAtItsEnds)
{
    struct Case {
        const char *name;
        QString typed, stored;
    };
    // Blanks and tabs are cut from the ends but a line break is kept, so this is narrower than
    // QString::trimmed(), which would remove it too. Blanks alone are stored as an empty text.
    const Case cases[] = {
        {"blanks and tabs around", u"  100.64.0.5\t"_qs, u"100.64.0.5"_qs},
        {"blanks alone", u"   "_qs, u""_qs},
        {"a line break stays", u"pc.example\n"_qs, u"pc.example\n"_qs},
        {"as typed", u"pc.tail.ts.net"_qs, u"pc.tail.ts.net"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->settings()->setTailscaleManual(c.typed);
        EXPECT_EQ(model->settings()->tailscaleManual(), c.stored);
        // The key is written out here, so renaming it in the app fails this test instead of
        // quietly losing the address users have stored.
        EXPECT_EQ(Defaults::standard().string(u"tailscaleManual"_qs), c.stored);
    }
}

// The daily files of the log folder.
QStringList dailyLogs()
{
    // An empty job sent through the log's queue lets the writes and deletions queued before it
    // finish, so that the listing below shows their result.
    AppLog::runOnQueue([] {});
    return QDir(AppLog::directory()).entryList({u"app-*.log"_qs}, QDir::Files);
}

TEST_F(SettingsSheetModel, TheLogIsExportedOnShowingSharedOrCopiedAndCleared)
{
    AppLog::log(u"o linie pentru jurnal"_qs);
    // Showing the sheet starts the export in the background: it is still running when appear()
    // returns, and the path may be read once hasLog() is true.
    model->appear();
    EXPECT_TRUE(model->exportingLog());
    ASSERT_TRUE(test::waitFor([&] { return model->hasLog(); }));
    EXPECT_FALSE(model->exportingLog());
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_qs);
    const QString path = *model->logPath();
    EXPECT_EQ(QFileInfo(path).fileName(), u"Kelvor-jurnal-"_qs + today + u".txt"_qs);
    EXPECT_EQ(QFileInfo(path).absolutePath(), AppGroup::runtimePath() + u"/export"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The export puts a header with the file's name before the content of a daily file. In a fresh
    // home today's file is the first, so the text must begin with its header.
    EXPECT_TRUE(text.startsWith(u"===== app-"_qs + today + u".log =====\n"_qs)) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(u"o linie pentru jurnal"_qs));

    // Shared: the file manager gets the file; when none answers the sheet says where it is.
    QStringList handed;
    // Keeps the completion so that the test decides when the file manager answers, and with what.
    // Each new share replaces it.
    std::function<void(bool)> answer;
    model->showItems = [&](const QStringList &paths, std::function<void(bool)> completion) {
        handed = paths;
        answer = std::move(completion);
    };
    model->shareLog();
    EXPECT_EQ(handed, QStringList{path});
    answer(true);
    EXPECT_EQ(model->shareNote(), u"Jurnalul e selectat în managerul de fișiere; trimite-l de acolo."_qs);
    model->shareLog();
    answer(false);
    EXPECT_EQ(model->shareNote(), u"Niciun manager de fișiere n-a răspuns. Jurnalul e aici: "_qs + path);

    QString copied;
    model->copyText = [&](const QString &text) {
        copied = text;
        return true;
    };
    model->copyLogPath();
    EXPECT_EQ(copied, path);
    EXPECT_EQ(model->shareNote(), u"Am copiat calea jurnalului: "_qs + path);

    // Cleared: no daily file, nothing to share; a late answer for the old file changes nothing.
    model->shareLog();
    // Makes sure there is a daily file to delete; otherwise the empty list after clearing would
    // prove nothing.
    ASSERT_FALSE(dailyLogs().isEmpty());
    model->clearLog();
    EXPECT_TRUE(dailyLogs().isEmpty());
    EXPECT_FALSE(model->hasLog());
    // This completion belongs to the share made before clearing. The same answer earlier produced
    // the note with the file's path; now it must not bring that note back.
    answer(false);
    EXPECT_EQ(model->shareNote(), u""_qs);
    model->shareLog();
    model->copyLogPath();
    EXPECT_EQ(model->shareNote(), u""_qs);
    EXPECT_TRUE(QFile::exists(path));   // the snapshot itself stays

    // Shown again with nothing logged since: nothing to export.
    SettingsView again(*client, *screen->settings());
    again.appear();
    // Waits for the export to end and not for a log, since hasLog() stays false here and waiting
    // for it would run into the timeout.
    ASSERT_TRUE(test::waitFor([&] { return !again.exportingLog(); }));
    EXPECT_FALSE(again.hasLog());
}

} // namespace

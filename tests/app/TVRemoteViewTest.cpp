// The TV remote's decisions on a real connection object with a recording driver: what each press
// and launch sends, feels and logs, the title and the grid following the selection, and the hidden
// applications' stored text.

#include "AppTestSupport.h"

#include "Kelvor/app/TVAppsGrid.h"
#include "Kelvor/app/TVRemoteView.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/tv/FoundTV.h"
#include "platform/Defaults.h"

#include "RecordingTVDriver.h"
#include "RemoteClientProbe.h"

#include <QSignalSpy>

namespace {

// The brands matter as much as the names: the Android TV is expected to offer one application more
// than the other two.
const TVDevice lg{u"t-lg"_qs, u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs};
const TVDevice samsung{u"t-sam"_qs, u"Bucătărie"_qs, TVBrand::samsung, u"192.168.1.21"_qs};
const TVDevice android{u"t-atv"_qs, u"Dormitor"_qs, TVBrand::androidTV, u"192.168.1.22"_qs};

// A command as the tests read it: "key:power", "launch:Netflix".
QString describe(const TVCommand &command)
{
    if (const auto *key = std::get_if<TVCommands::Key>(&command))
        return u"key:"_qs + toRaw(key->key);
    if (const auto *launch = std::get_if<TVCommands::Launch>(&command))
        return u"launch:"_qs + launch->app.name;
    // Any other command still leaves an entry, so an unexpected one breaks the comparison instead
    // of passing unnoticed.
    return u"other"_qs;
}

QStringList names(const std::vector<TVApp> &apps)
{
    QStringList out;
    for (const TVApp &app : apps)
        out << app.name;
    return out;
}

// Reads the setting directly, past the view. A missing value gives "(unset)", which keeps it apart
// from a stored empty text, the form left when the last hidden application is shown again.
QString storedHidden()
{
    return Defaults::standard().string(TVAppsGrid::hiddenAppsKey).value_or(u"(unset)"_qs);
}

// The remote's model over a client of its own with the paired TVs, the first one selected.
struct Remote {
    // The TV is selected before the view is made, so the view starts on it and signal spies set up
    // later do not count that first selection. The callbacks capture this object's address, so it
    // must stay where it was built.
    explicit Remote(const std::vector<TVDevice> &tvs = {lg, samsung, android}) : stored(tvs)
    {
        // With no TVs there is no front() to read, and nothing gets selected.
        if (!tvs.empty())
            client.select(tvs.front().id);
        view = std::make_unique<TVRemoteView>(client);
        view->haptic = [this](const HapticRequest &request) { haptics.push_back(request); };
        view->dismiss = [this] { ++dismissals; };
    }
    // Puts a new driver into the client's connection in place of the one before; the returned
    // pointer keeps an earlier driver readable after it was replaced. No connected state is
    // reported, and the tests expect presses to reach the driver all the same.
    std::shared_ptr<test::RecordingTVDriver> attachDriver()
    {
        auto driver = std::make_shared<test::RecordingTVDriver>();
        RemoteClientProbe::tv(client).useDriver(driver);
        return driver;
    }
    QStringList sent(const test::RecordingTVDriver &driver) const
    {
        QStringList out;
        for (const TVCommand &command : driver.commands)
            out << describe(command);
        return out;
    }

    // Stored before the client is made, which reads them.
    struct Stored {
        explicit Stored(const std::vector<TVDevice> &tvs) { savePairedTVs(tvs); }
    };

    // The order of these members is the order of their construction: home first, then stored
    // writes the paired TVs, then client loads them. Moving client above stored would give it an
    // empty list. Destruction runs backwards, so view goes before the client it was built on.
    test::TempHome home;
    Stored stored;
    RemoteClient client;
    std::unique_ptr<TVRemoteView> view;
    std::vector<HapticRequest> haptics;
    int dismissals = 0;
};

TEST(TVRemoteView, EveryKeyIsOneKeyCommandAndOneImpact)
{
    Remote r;
    auto driver = r.attachDriver();
    QStringList expected;
    // The expected list comes from the view's own keys, so a key added there is tested without a
    // change here.
    for (const TVRemoteView::Key &key : TVRemoteView::commandKeys()) {
        r.view->pressKey(toRaw(key.key));
        expected << u"key:"_qs + toRaw(key.key);
    }
    EXPECT_EQ(r.sent(*driver), expected);
    EXPECT_EQ(r.view->taps(), expected.size());
    // Comparing whole vectors checks the number of impacts and the kind of each one together.
    EXPECT_EQ(r.haptics, std::vector<HapticRequest>(expected.size(), TVRemoteView::impact()));
    EXPECT_EQ(TVRemoteView::impact(), HapticRequest::impact(HapticRequest::ImpactStyle::rigid, 0.7));
}

TEST(TVRemoteView, KeysTheScreenDoesNotHaveSendNothingAndAreNotFelt)
{
    Remote r;
    auto driver = r.attachDriver();
    // Names are matched exactly: "Power" is not "power", and the empty name is no key.
    for (const QString &name : {u"menu"_qs, u"play"_qs, u"pause"_qs, u"next"_qs, u"previous"_qs, u"powerOff"_qs,
                                u"deleteKey"_qs, u"Power"_qs, u""_qs}) {
        SCOPED_TRACE(name.toStdString());
        r.view->pressKey(name);
    }
    // A refused name leaves no trace: no command, no counted tap, no haptic.
    EXPECT_TRUE(driver->commands.empty());
    EXPECT_EQ(r.view->taps(), 0);
    EXPECT_TRUE(r.haptics.empty());
}

TEST(TVRemoteView, DigitsAndTheDigitPadToggle)
{
    Remote r;
    auto driver = r.attachDriver();
    // Counts signals rather than reading taps(), so a change that was made and undone would show
    // too.
    QSignalSpy taps(r.view.get(), &TVRemoteView::tapsChanged);
    EXPECT_FALSE(r.view->showNumbers());
    r.view->toggleNumbers();
    EXPECT_TRUE(r.view->showNumbers());
    r.view->toggleNumbers();
    EXPECT_FALSE(r.view->showNumbers());
    // The toggle only changes what the view shows; it is not a press, unlike the digits
    // themselves.
    EXPECT_TRUE(driver->commands.empty());
    EXPECT_EQ(taps.count(), 0);
    EXPECT_TRUE(r.haptics.empty());

    for (int n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        // There and back: the key made for n must give n again. A key that is no digit gives an
        // empty optional, which equals no number and fails here.
        EXPECT_EQ(digit(TVRemoteView::digitKey(n)), n);
    }
    // The pad's faces say what they send.
    for (const TVRemoteView::Key &key : TVRemoteView::commandKeys()) {
        // The condition asks whether there is a digit, not whether it is non-zero, so the key for
        // 0 is checked as well.
        if (auto n = digit(key.key)) {
            EXPECT_EQ(key.text, QString::number(*n));
        }
    }
}

TEST(TVRemoteView, WithoutADriverAPressIsOnlyFelt)
{
    Remote r;
    // The rest means nothing if the client already has a driver, so the test stops here in that
    // case.
    ASSERT_EQ(RemoteClientProbe::tv(r.client).driver(), nullptr);
    r.view->pressKey(u"power"_qs);
    r.view->pressKey(u"power"_qs);   // two quick presses, two impacts
    EXPECT_EQ(r.view->taps(), 2);
    EXPECT_EQ(r.haptics.size(), 2u);

    // A driver that arrives while the sheet is open gets the next press.
    auto driver = r.attachDriver();
    r.view->pressKey(u"ok"_qs);
    EXPECT_EQ(r.sent(*driver), QStringList{u"key:ok"_qs});
    // The first driver must keep its single command after this. A view that held on to the driver
    // it first saw, instead of asking the connection at each press, would send "back" to the wrong
    // one.
    auto replacement = r.attachDriver();
    r.view->pressKey(u"back"_qs);
    EXPECT_EQ(r.sent(*driver), QStringList{u"key:ok"_qs});
    EXPECT_EQ(r.sent(*replacement), QStringList{u"key:back"_qs});
}

TEST(TVRemoteView, HapticsSettingIsReadAtEachPress)
{
    Remote r;
    auto driver = r.attachDriver();
    Defaults::standard().setBool(Settings::hapticsSetting.key, false);
    r.view->pressKey(u"mute"_qs);
    Defaults::standard().setBool(Settings::hapticsSetting.key, true);
    r.view->pressKey(u"mute"_qs);
    Defaults::standard().setBool(Settings::hapticsSetting.key, false);
    // The setting is off, on and off again over the three actions: all three are sent and counted
    // as taps, but only the second is felt. open() takes the application itself, openApp() its
    // name.
    r.view->open(TVApp::catalogue().front());
    EXPECT_EQ(r.sent(*driver), (QStringList{u"key:mute"_qs, u"key:mute"_qs, u"launch:YouTube"_qs}));
    EXPECT_EQ(r.view->taps(), 3);
    EXPECT_EQ(r.haptics.size(), 1u);
}

TEST(TVRemoteView, TitleFollowsTheSelectionAndThePairedTVs)
{
    Remote r;
    // The spy starts after the view has its first title, so only later changes are counted.
    QSignalSpy titles(r.view.get(), &TVRemoteView::titleChanged);
    EXPECT_EQ(r.view->title(), u"Sufragerie"_qs);
    r.client.select(android.id);
    EXPECT_EQ(r.view->title(), u"Dormitor"_qs);
    r.client.select(u"m1"_qs);   // a computer, or anything that is no paired TV
    EXPECT_EQ(r.view->title(), u"Telecomandă"_qs);
    r.client.select(samsung.id);
    EXPECT_EQ(r.view->title(), u"Bucătărie"_qs);
    // Paired again under a new name: the same TV, renamed.
    r.client.addTV(FoundTV{u"Bucătărie mică"_qs, TVBrand::samsung, samsung.host});
    EXPECT_EQ(r.client.selectedID(), samsung.id);
    EXPECT_EQ(r.view->title(), u"Bucătărie mică"_qs);
    // Three selections and one renaming make four changes. More signals are allowed, since a
    // repeated one does no harm.
    EXPECT_GE(titles.count(), 4);

    // The empty vector is spelt out because leaving the argument away would bring in the three
    // default TVs.
    Remote none(std::vector<TVDevice>{});
    EXPECT_EQ(none.view->title(), u"Telecomandă"_qs);
    EXPECT_EQ(none.view->tileModel()->rowCount(), 0);
    EXPECT_EQ(none.view->editorRowModel()->rowCount(), 0);
}

TEST(TVRemoteView, GataDismisses)
{
    Remote r;
    r.view->editApps();
    EXPECT_TRUE(r.view->editingApps());
    // Leaving the editor must not close the remote: the single dismissal counted below belongs to
    // close().
    r.view->setEditingApps(false);
    EXPECT_FALSE(r.view->editingApps());
    r.view->close();
    EXPECT_EQ(r.dismissals, 1);
}

TEST(TVAppsGrid, ApplicationsOfEachBrand)
{
    // The order counts too, as the lists are compared element by element.
    const QStringList five{u"YouTube"_qs, u"Netflix"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"Spotify"_qs};
    EXPECT_EQ(names(TVAppsGrid::appsFor(TVBrand::lg)), five);
    EXPECT_EQ(names(TVAppsGrid::appsFor(TVBrand::samsung)), five);
    EXPECT_EQ(names(TVAppsGrid::appsFor(TVBrand::androidTV)), five + QStringList{u"YouTube Music"_qs});
    // No brand stands for no TV selected, which gives an empty grid.
    EXPECT_TRUE(TVAppsGrid::appsFor(std::nullopt).empty());
}

TEST(TVAppsGrid, HiddenSetFromItsStoredText)
{
    // Each case pairs a stored text with the tiles it leaves. Android TV is used because its list
    // is the longest, so YouTube Music is covered too.
    struct Case {
        const char *name;
        QString stored;
        QStringList visibleOnAndroid;
    };
    // The text is split at commas and each piece compared as it stands. "Hulu,YouTube,YouTube,"
    // gives Hulu, YouTube twice and an empty piece; only YouTube names a tile, so five of the six
    // remain.
    const Case cases[] = {
        {"nothing hidden", u""_qs, {u"YouTube"_qs, u"Netflix"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"Spotify"_qs,
                                    u"YouTube Music"_qs}},
        {"an empty piece between two names hides exactly those", u"Netflix,,Spotify"_qs,
         {u"YouTube"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"YouTube Music"_qs}},
        {"a leading space matches nothing", u" Netflix"_qs,
         {u"YouTube"_qs, u"Netflix"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"Spotify"_qs, u"YouTube Music"_qs}},
        {"case counts", u"netflix,YOUTUBE"_qs,
         {u"YouTube"_qs, u"Netflix"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"Spotify"_qs, u"YouTube Music"_qs}},
        {"unknown names and duplicates hide nothing more", u"Hulu,YouTube,YouTube,"_qs,
         {u"Netflix"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"Spotify"_qs, u"YouTube Music"_qs}},
        {"everything hidden", u"Disney+,Netflix,Prime Video,Spotify,YouTube,YouTube Music"_qs, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(TVAppsGrid::visibleApps(TVBrand::androidTV, c.stored)), c.visibleOnAndroid);
    }
}

TEST(TVAppsGrid, StoredTextAfterEachToggle)
{
    struct Case {
        const char *name;
        QString stored;
        QString app;
        // False adds the application to the hidden names, true takes it out.
        bool shown;
        QString result;
    };
    // Each result is a cleaned set: empty pieces dropped, duplicates merged, names sorted and
    // joined by commas. Hiding YouTube in "Zed,,Hulu,Hulu" leaves Zed and Hulu, adds YouTube and
    // gives "Hulu,YouTube,Zed". Names no application has are kept, and a leading space makes a
    // different name, which sorts first because a space comes before the letters.
    const Case cases[] = {
        {"hiding into nothing", u""_qs, u"Netflix"_qs, false, u"Netflix"_qs},
        {"sorted whatever the order of hiding", u"Netflix"_qs, u"Disney+"_qs, false, u"Disney+,Netflix"_qs},
        {"showing the last one stores the empty text", u"Netflix"_qs, u"Netflix"_qs, true, u""_qs},
        {"showing one of two around an empty piece", u"Netflix,,Spotify"_qs, u"Netflix"_qs, true, u"Spotify"_qs},
        {"duplicates and empty pieces vanish, unknown names stay", u"Zed,,Hulu,Hulu"_qs, u"YouTube"_qs, false,
         u"Hulu,YouTube,Zed"_qs},
        {"a name with a leading space survives as written", u" Netflix"_qs, u"Netflix"_qs, false,
         u" Netflix,Netflix"_qs},
        {"showing what is not hidden changes only the form", u"Spotify,,Netflix"_qs, u"YouTube"_qs, true,
         u"Netflix,Spotify"_qs},
        {"upper case before lower case", u"b"_qs, u"B"_qs, false, u"B,b"_qs},
        // By code point: U+1F3B5 comes after U+FF21, though its first UTF-16 unit (U+D83C) comes before.
        {"beyond the first plane sorts last", u"\U0001F3B5"_qs, u"\uFF21"_qs, false, u"\uFF21,\U0001F3B5"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TVAppsGrid::withAppShown(c.stored, c.app, c.shown), c.result);
    }
}

TEST(TVRemoteView, EditorStoresTheHiddenSetAndTheGridFollows)
{
    Remote r;   // LG selected
    QSignalSpy apps(r.view.get(), &TVRemoteView::appsChanged);
    r.view->setAppShown(u"Netflix"_qs, false);
    r.view->setAppShown(u"Disney+"_qs, false);
    EXPECT_EQ(storedHidden(), u"Disney+,Netflix"_qs);
    // One signal for each toggle, so the grid is told even when several follow one another.
    EXPECT_EQ(apps.count(), 2);
    EXPECT_EQ(names(r.view->visibleApps()), (QStringList{u"YouTube"_qs, u"Prime Video"_qs, u"Spotify"_qs}));
    EXPECT_FALSE(r.view->isAppShown(u"Netflix"_qs));
    // The editor keeps the hidden ones, switched off.
    QStringList rows;
    // Each row is flattened to its name, with " (off)" added when its switch is off, so that one
    // comparison covers order, names and switches.
    for (const QVariant &row : test::rowMaps(r.view->editorRowModel()))
        rows << row.toMap().value(u"name"_qs).toString() + (row.toMap().value(u"shown"_qs).toBool() ? u""_qs : u" (off)"_qs);
    EXPECT_EQ(rows, (QStringList{u"YouTube"_qs, u"Netflix (off)"_qs, u"Prime Video"_qs, u"Disney+ (off)"_qs,
                                 u"Spotify"_qs}));

    r.view->setAppShown(u"Netflix"_qs, true);
    r.view->setAppShown(u"Disney+"_qs, true);
    EXPECT_EQ(storedHidden(), u""_qs);

    // An application this TV cannot open is not in its editor, so its switch changes nothing.
    r.view->setAppShown(u"YouTube Music"_qs, false);
    r.view->setAppShown(u"Hulu"_qs, false);
    // Empty rather than "(unset)", because the toggles before have already written the setting.
    EXPECT_EQ(storedHidden(), u""_qs);
}

TEST(TVRemoteView, TheSetIsReadAfreshAtEveryToggle)
{
    Remote r;
    Defaults::standard().setString(TVAppsGrid::hiddenAppsKey, u"Spotify"_qs);   // written behind its back
    EXPECT_EQ(names(r.view->visibleApps()), (QStringList{u"YouTube"_qs, u"Netflix"_qs, u"Prime Video"_qs, u"Disney+"_qs}));
    // A view that remembered the set from before the outside write would store "YouTube" alone
    // here and lose Spotify.
    r.view->setAppShown(u"YouTube"_qs, false);
    EXPECT_EQ(storedHidden(), u"Spotify,YouTube"_qs);
    // A value of another type reads as nothing hidden and is replaced by the next write.
    Defaults::standard().setBool(TVAppsGrid::hiddenAppsKey, true);
    // Reading the wrong type must not fail; Spotify, hidden a moment ago, counts as shown again.
    EXPECT_TRUE(r.view->isAppShown(u"Spotify"_qs));
    r.view->setAppShown(u"Netflix"_qs, false);
    EXPECT_EQ(storedHidden(), u"Netflix"_qs);
}

TEST(TVRemoteView, ChangingTheTVChangesTheGridButNotTheSetting)
{
    Remote r;
    // Set before the selection changes, so the new TV's tiles are built with Netflix already
    // hidden.
    Defaults::standard().setString(TVAppsGrid::hiddenAppsKey, u"Netflix"_qs);
    r.client.select(android.id);
    QStringList tiles;
    for (const QVariant &tile : test::rowMaps(r.view->tileModel()))
        tiles << tile.toMap().value(u"name"_qs).toString();
    EXPECT_EQ(tiles, (QStringList{u"YouTube"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"Spotify"_qs, u"YouTube Music"_qs}));
    // Six rows against five tiles: the editor also lists the hidden Netflix.
    EXPECT_EQ(r.view->editorRowModel()->rowCount(), 6);

    // Made after the first change of TV, so only the change back to the LG set is counted.
    QSignalSpy apps(r.view.get(), &TVRemoteView::appsChanged);
    r.client.select(lg.id);
    EXPECT_GE(apps.count(), 1);
    EXPECT_EQ(names(r.view->visibleApps()), (QStringList{u"YouTube"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"Spotify"_qs}));
    EXPECT_EQ(r.view->editorRowModel()->rowCount(), 5);
    // Only a switch in the editor writes the setting; selecting another TV merely applies it to
    // another list.
    EXPECT_EQ(storedHidden(), u"Netflix"_qs);
}

TEST(TVRemoteView, OpeningAnApplicationLaunchesLogsAndIsFelt)
{
    Remote r;
    // The remote starts on the LG set; the Samsung one is chosen so that YouTube Music is missing
    // from the grid.
    r.client.select(samsung.id);
    r.view->openApp(u"Netflix"_qs);   // no driver: logged and felt, nothing sent
    auto driver = r.attachDriver();
    r.view->openApp(u"Prime Video"_qs);
    r.view->openApp(u"YouTube Music"_qs);   // not on a Samsung set's grid
    Defaults::standard().setString(TVAppsGrid::hiddenAppsKey, u"Spotify"_qs);
    r.view->openApp(u"Spotify"_qs);          // hidden: no tile to tap
    // Netflix was opened before the driver came and is not sent later: a launch without a driver
    // is dropped, not queued.
    EXPECT_EQ(r.sent(*driver), QStringList{u"launch:Prime Video"_qs});
    ASSERT_EQ(driver->commands.size(), 1u);
    // The command carries the whole catalogue entry, not just a matching name.
    EXPECT_EQ(std::get<TVCommands::Launch>(driver->commands.front()).app, TVApp::catalogue()[2]);
    EXPECT_EQ(apptest::logLines(u"RemoteClient"_qs).filter(u"TV: "_qs),
              (QStringList{u"TV: deschide Netflix"_qs, u"TV: deschide Prime Video"_qs}));
    // Netflix and Prime Video count. The two refused names are neither counted, felt nor logged,
    // as with a key the screen does not have.
    EXPECT_EQ(r.view->taps(), 2);
    EXPECT_EQ(r.haptics.size(), 2u);
}

} // namespace

// The pairing sheet's decisions on a real connection object: links scanned or pasted (the secret
// goes to the keyring of scripts/test-env), the TV rows from a scripted TV search, the typed
// address, and the close 1.2 s after a pairing on a manual clock.

#include "AppTestSupport.h"

#include "Kelvor/app/PairingView.h"
#include "Kelvor/app/TVSearch.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "peers/FreshLoopback.h"
#include "peers/TestLGSet.h"

#include <QDir>
#include <QUrl>
#include <QUuid>

namespace {

// Discovery as the sheet sees it: a list the test sets, and brand answers the test gives.
class ScriptedTVSearch : public TVSearch {
public:
    std::vector<FoundTV> found() const override { return list; }
    void detectTVBrand(const QString &host, std::function<void(std::optional<TVBrand>)> completion) override
    {
        asked << host;
        pending.push_back(std::move(completion));
    }
    void setFound(std::vector<FoundTV> tvs)
    {
        list = std::move(tvs);
        emit foundChanged();
    }
    void answer(std::optional<TVBrand> brand)
    {
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(brand);
    }

    std::vector<FoundTV> list;
    QStringList asked;
    std::vector<std::function<void(std::optional<TVBrand>)>> pending;
};

// The sheet over a client of its own, with the clipboard, haptics and delayed work scripted.
struct Sheet {
    Sheet() : id(u"host-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        sheet = std::make_unique<PairingView>(client, &tvSearch);
        sheet->dismiss = [this] { ++dismissals; };
        sheet->pasteboardText = [this] { return clipboard; };
        sheet->haptic = [this](const HapticRequest &request) { haptics.push_back(request); };
    }
    ~Sheet() { deleteSecret(id); }

    // A link the desktop host would show; the id is the test's own, since tests share the keyring.
    QString link(const QString &name = u"Birou"_qs) const
    {
        return u"kelvor://pair?id="_qs + id + u"&n="_qs + QString::fromUtf8(QUrl::toPercentEncoding(name)) +
               u"&s=0123456789abcdef0123456789abcdef&p=mac&l=127.0.0.1"_qs;
    }
    int foreignLines() const { return int(apptest::logLines(u"PairingView"_qs).count(u"cod QR străin scanat"_qs)); }

    test::TempHome home;
    MediaClock::Manual clock;
    MainQueue::Manual queue;   // the sheet's delayed close runs at queue.runDue()
    QString id;
    RemoteClient client;
    ScriptedTVSearch tvSearch;
    std::unique_ptr<PairingView> sheet;
    std::optional<QString> clipboard;
    std::vector<HapticRequest> haptics;
    int dismissals = 0;
};

const HapticRequest success = HapticRequest::notify(HapticRequest::Notification::success);

TEST(PairingView, PastedTextPairsOnlyWhenItIsAPairingLink)
{
    KELVOR_REQUIRE_TEST_ENV();
    enum class Outcome { paired, foreign, noLink };
    struct Case {
        const char *name;
        std::function<std::optional<QString>(const QString &link)> clipboard;
        Outcome outcome;
    };
    const Case cases[] = {
        {"the bare link", [](const QString &l) { return l; }, Outcome::paired},
        {"blanks and line breaks around it", [](const QString &l) { return u"  \n"_qs + l + u" \r\n"_qs; }, Outcome::paired},
        {"tabs around it", [](const QString &l) { return u"\t"_qs + l + u"\t"_qs; }, Outcome::paired},
        {"no text at all", [](const QString &) { return std::nullopt; }, Outcome::noLink},
        {"text that is no URL", [](const QString &) { return u"http://[::1"_qs; }, Outcome::noLink},
        {"only blanks", [](const QString &) { return u" \n "_qs; }, Outcome::noLink},
        {"far longer than any link", [](const QString &l) { return l + QString(70000, u'a'); }, Outcome::noLink},
        {"a word", [](const QString &) { return u"salut"_qs; }, Outcome::foreign},
        {"another site's link", [](const QString &) { return u"https://example.invalid/pair"_qs; }, Outcome::foreign},
        {"a pairing link with a short secret",
         [](const QString &l) { return QString(l).replace(u"s=0123456789abcdef0123456789abcdef"_qs, u"s=scurt"_qs); },
         Outcome::foreign},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sheet s;
        s.clipboard = c.clipboard(s.link());
        const int foreignBefore = s.foreignLines();
        s.sheet->pasteLink();
        switch (c.outcome) {
        case Outcome::paired:
            EXPECT_EQ(s.sheet->paired(), u"Birou"_qs);
            EXPECT_EQ(s.sheet->error(), std::nullopt);
            ASSERT_EQ(loadPairedComputers().size(), 1u);
            EXPECT_EQ(readSecret(s.id), u"0123456789abcdef0123456789abcdef"_qs);
            break;
        case Outcome::foreign:
            EXPECT_EQ(s.sheet->error(), u"Codul ăsta nu e de la Kelvor Host."_qs);
            EXPECT_EQ(s.foreignLines(), foreignBefore + 1);
            break;
        case Outcome::noLink:
            EXPECT_EQ(s.sheet->error(), u"Nu e niciun link în clipboard."_qs);
            EXPECT_EQ(s.foreignLines(), foreignBefore);
            break;
        }
        if (c.outcome != Outcome::paired) {
            EXPECT_FALSE(s.sheet->isPaired());
            EXPECT_TRUE(loadPairedComputers().empty());
            EXPECT_TRUE(s.haptics.empty());
        }
    }
}

TEST(PairingView, AForeignCodeShowsTheSentenceEachTimeAndChangesNothing)
{
    Sheet s;
    const int before = s.foreignLines();
    for (int i = 0; i < 3; ++i)
        s.sheet->handleScanned(u"https://example.invalid/"_qs);
    EXPECT_EQ(s.sheet->error(), PairingView::foreignCodeText);
    EXPECT_EQ(s.foreignLines(), before + 3);   // a code held in view logs every delivery
    EXPECT_TRUE(s.sheet->showsScanner());      // and the scanner keeps running
    EXPECT_EQ(s.sheet->confirmLabel(), u"Închide"_qs);
    EXPECT_TRUE(loadPairedComputers().empty());
    EXPECT_TRUE(s.haptics.empty());
    EXPECT_EQ(s.queue.pending(), 0);
    EXPECT_EQ(s.client.selectedID(), std::nullopt);
}

TEST(PairingView, AScannedLinkPairsPlaysOneSuccessAndClosesAfterOnePointTwoSeconds)
{
    KELVOR_REQUIRE_TEST_ENV();
    Sheet s;
    s.sheet->handleScanned(u"kelvor://pair?id=x&n=Alt&s=short&p=mac"_qs);   // an error first
    ASSERT_TRUE(s.sheet->hasError());
    s.sheet->handleScanned(s.link(u"Mac de test"_qs));
    EXPECT_EQ(s.sheet->paired(), u"Mac de test"_qs);
    EXPECT_EQ(s.sheet->error(), std::nullopt);   // a success clears the error
    EXPECT_FALSE(s.sheet->showsScanner());
    EXPECT_EQ(s.sheet->confirmLabel(), u"Gata"_qs);
    EXPECT_EQ(s.haptics, std::vector<HapticRequest>{success});
    EXPECT_EQ(s.client.selectedID(), s.id);

    // The same code still in view, then a foreign one: ignored once paired.
    s.sheet->handleScanned(s.link(u"Mac de test"_qs));
    s.sheet->handleScanned(u"https://example.invalid/"_qs);
    EXPECT_EQ(s.sheet->error(), std::nullopt);
    EXPECT_EQ(s.haptics.size(), 1u);

    s.clock.set(1.1);
    s.queue.runDue();
    EXPECT_EQ(s.dismissals, 0);
    s.clock.set(1.2);
    s.queue.runDue();
    EXPECT_EQ(s.dismissals, 1);
    EXPECT_EQ(s.queue.pending(), 0);
}

// A store that cannot be written (a folder where the defaults file belongs): nothing is paired,
// the sheet says why and stays open, and the keyring holds no secret for the computer.
TEST(PairingView, APairingThatCannotBeStoredIsNotShownAsPaired)
{
    KELVOR_REQUIRE_TEST_ENV();
    Sheet s;
    ASSERT_TRUE(QDir().mkpath(sharedDefaults().filePath()));
    s.sheet->handleScanned(s.link());
    EXPECT_EQ(s.sheet->error(), u"Asocierea nu a putut fi salvată."_qs);
    EXPECT_FALSE(s.sheet->isPaired());
    EXPECT_TRUE(s.sheet->showsScanner());
    EXPECT_EQ(s.haptics, std::vector<HapticRequest>{HapticRequest::notify(HapticRequest::Notification::error)});
    EXPECT_EQ(readSecret(s.id), std::nullopt);
    EXPECT_EQ(s.client.selectedID(), std::nullopt);
    EXPECT_EQ(s.queue.pending(), 0);
}

TEST(PairingView, WithTheCameraDeniedAPastedLinkStillPairs)
{
    KELVOR_REQUIRE_TEST_ENV();
    Sheet s;
    s.sheet->markCameraDenied();
    EXPECT_TRUE(s.sheet->cameraDenied());
    EXPECT_FALSE(s.sheet->showsScanner());
    s.clipboard = s.link();
    s.sheet->pasteLink();
    EXPECT_TRUE(s.sheet->cameraDenied());   // the success panel shows over the denied panel
    EXPECT_EQ(s.sheet->paired(), u"Birou"_qs);
    int opened = 0;
    s.sheet->openSystemSettings = [&] { ++opened; };
    s.sheet->openSettings();
    EXPECT_EQ(opened, 1);
}

TEST(PairingView, TVRowsLeaveOutPairedSetsAndNameTheBrand)
{
    Sheet s;
    rememberTV(TVDevice{u"tv-1"_qs, u"Sufragerie"_qs, TVBrand::samsung, u"10.0.0.3"_qs});
    s.client.start();   // loads the paired TVs
    s.client.stop();
    s.tvSearch.setFound({{u"Bucătărie"_qs, TVBrand::lg, u"10.0.0.2"_qs},
                         {u"Sufragerie"_qs, TVBrand::samsung, u"10.0.0.3"_qs},
                         {u"Dormitor"_qs, TVBrand::androidTV, u"10.0.0.4"_qs},
                         {u"Alt brand, aceeași adresă"_qs, TVBrand::lg, u"10.0.0.3"_qs}});
    const QVariantList rows = test::rowMaps(s.sheet->newTVRowModel());
    ASSERT_EQ(rows.size(), 3);
    const auto row = [&](int i, const char *key) { return rows[i].toMap().value(QString::fromLatin1(key)).toString(); };
    EXPECT_EQ(row(0, "name"), u"Bucătărie"_qs);
    EXPECT_EQ(row(0, "detail"), u"LG webOS · 10.0.0.2"_qs);
    EXPECT_EQ(row(1, "detail"), u"Android TV · 10.0.0.4"_qs);
    EXPECT_EQ(row(2, "detail"), u"LG webOS · 10.0.0.3"_qs);

    // Picking a row adds that TV and closes the sheet.
    s.sheet->addFoundTV(1);
    EXPECT_EQ(s.dismissals, 1);
    ASSERT_EQ(s.client.tvs().size(), 2u);
    EXPECT_EQ(s.client.tvs().back().name, u"Dormitor"_qs);
    EXPECT_EQ(s.client.tvs().back().brand, TVBrand::androidTV);
    EXPECT_EQ(s.sheet->newTVRowModel()->rowCount(), 2);   // now paired, so no longer offered
    s.sheet->addFoundTV(7);                      // a row that is not there does nothing
    EXPECT_EQ(s.dismissals, 1);

    s.tvSearch.setFound({{u"Sufragerie"_qs, TVBrand::samsung, u"10.0.0.3"_qs}});
    EXPECT_EQ(s.sheet->newTVRowModel()->rowCount(), 0);   // all paired: "Caut televizoare în rețea…" shows
}

TEST(PairingView, TheAddressButtonWaitsForAnAddressAndForTheProbe)
{
    struct Case {
        const char *typed;
        bool enabled;
    };
    const Case cases[] = {{"", false}, {"   ", false}, {" \t ", false}, {"10.0.0.9", true}, {"  10.0.0.9\t", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Sheet s;
        s.sheet->setTVAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(s.sheet->canIdentify(), c.enabled);
        s.sheet->identifyTV();
        EXPECT_EQ(s.sheet->identifying(), c.enabled);
        EXPECT_EQ(s.tvSearch.asked.size(), c.enabled ? 1 : 0);
    }
    Sheet s;
    s.sheet->setTVAddress(u"10.0.0.9"_qs);
    s.sheet->identifyTV();
    EXPECT_EQ(s.sheet->identifyLabel(), u"Caut…"_qs);
    EXPECT_FALSE(s.sheet->canIdentify());   // no second probe while one runs
    s.sheet->identifyTV();
    EXPECT_EQ(s.tvSearch.asked.size(), 1);
}

TEST(PairingView, ATypedAddressAddsTheTVOfItsBrandOrSaysNothingAnswered)
{
    Sheet s;
    s.sheet->setTVAddress(u"  192.168.1.20\t"_qs);
    s.sheet->identifyTV();
    EXPECT_EQ(s.tvSearch.asked, QStringList{u"192.168.1.20"_qs});
    s.tvSearch.answer(std::nullopt);
    EXPECT_FALSE(s.sheet->identifying());
    EXPECT_EQ(s.sheet->identifyLabel(), u"Adaugă"_qs);
    EXPECT_EQ(s.sheet->tvError(),
              u"N-am găsit un TV LG, Samsung sau Android TV la 192.168.1.20. E pornit și în aceeași rețea?"_qs);
    EXPECT_EQ(s.dismissals, 0);
    EXPECT_TRUE(s.client.tvs().empty());

    s.sheet->identifyTV();
    EXPECT_EQ(s.sheet->tvError(), std::nullopt);   // a new probe clears the last failure
    s.tvSearch.answer(TVBrand::samsung);
    EXPECT_EQ(s.dismissals, 1);
    ASSERT_EQ(s.client.tvs().size(), 1u);
    EXPECT_EQ(s.client.tvs().front().name, u"Samsung (192.168.1.20)"_qs);
    EXPECT_EQ(s.client.tvs().front().host, u"192.168.1.20"_qs);
    EXPECT_EQ(s.client.tvs().front().brand, TVBrand::samsung);
    EXPECT_EQ(s.client.selectedID(), s.client.tvs().front().id);
}

TEST(PairingView, AnAnswerForAClosedSheetAddsNothing)
{
    Sheet s;
    s.sheet->setTVAddress(u"192.168.1.21"_qs);
    s.sheet->identifyTV();
    s.sheet.reset();
    s.tvSearch.answer(TVBrand::lg);
    EXPECT_TRUE(s.client.tvs().empty());
    EXPECT_EQ(s.dismissals, 0);
}

// The sheet on the client's own TV discovery: the typed address of a fake LG set is probed on the
// real ports and the set is added as an LG TV.
TEST(PairingView, ATypedAddressOfAnLGSetAddsItThroughTheClientsDiscovery)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    auto set = peers::listeningOnFreshLoopback<TestLGSet>(TestLGSet::Options{});
    ASSERT_TRUE(set);
    RemoteClient client;
    DiscoveryTVSearch search(client);
    PairingView sheet(client, &search);
    sheet.setTVAddress(set->host());
    sheet.identifyTV();
    ASSERT_TRUE(test::waitFor([&] { return !sheet.identifying(); }));
    EXPECT_FALSE(sheet.hasTVError());
    ASSERT_EQ(client.tvs().size(), 1u);
    EXPECT_EQ(client.tvs()[0].brand, TVBrand::lg);
    EXPECT_EQ(client.tvs()[0].host, set->host());
    EXPECT_EQ(client.selectedID(), client.tvs()[0].id);
}

} // namespace

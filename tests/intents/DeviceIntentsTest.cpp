// The device intents in this process: the entity and the query over the real stores, each
// intent's message, verb and sentence as a test desktop host and fake LG sets receive them through
// the real one-shot senders, and every error's sentence.

#include "IntentsTestSupport.h"

#include "Kelvor/app/intents/DeviceIntents.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/tv/LGDriver.h"
#include "peers/TestLGSet.h"
#include "tv/TVSetFixture.h"

namespace {

using namespace intentstest;

// The names are picked for folding: without case, "BIROUL LUI ȘTEFAN" contains "Birou", so that
// text fits two devices, and "Țară" carries two letters that plain "tara" has to find.
const Computer birou = test::mac(u"c-birou"_qs, u"Birou"_qs);
const Computer stefan = test::windowsPC(u"c-stefan"_qs, u"BIROUL LUI ȘTEFAN"_qs);
const TVDevice sufragerie = test::tv(u"t-sufragerie"_qs, u"Sufragerie"_qs);
const TVDevice tara = test::tv(u"t-tara"_qs, u"Țară"_qs);

// The last member tells a TV from a computer, and the subtitle comes from it. Id and name are
// copied from the stored device, so these entities compare equal to what the query builds from the
// stores.
const DeviceEntity biroulEntity{birou.id, birou.name, false};
const DeviceEntity stefanEntity{stefan.id, stefan.name, false};
const DeviceEntity sufragerieEntity{sufragerie.id, sufragerie.name, true};
const DeviceEntity taraEntity{tara.id, tara.name, true};

// Keeps the order of the entities, so comparing the result with a list of ids checks both which
// devices came back and in what order.
std::vector<QString> idsOf(const std::vector<DeviceEntity> &entities)
{
    std::vector<QString> ids;
    for (const DeviceEntity &entity : entities)
        ids.push_back(entity.id);
    return ids;
}

// Runs the intent with the real senders and waits for its one outcome.
std::optional<IntentOutcome> run(const DeviceIntent &intent)
{
    // Stays empty until the callback runs. An intent that never reports comes back as an empty
    // optional, which each caller stops on with ASSERT_TRUE before reading the outcome.
    std::optional<IntentOutcome> outcome;
    int calls = 0;
    perform(intent, [&](const IntentOutcome &o) {
        outcome = o;
        ++calls;
    });
    // The wait ends as soon as an outcome is there; the limit matters only for an intent that
    // never reports one.
    test::waitFor([&] { return outcome.has_value(); }, 20000);
    // Pending events run once more after the outcome, so that a second callback would be counted
    // before the check. The check allows zero calls, since a missing outcome is left for the
    // caller to report.
    test::drain();
    EXPECT_LE(calls, 1);
    return outcome;
}

TEST(DeviceEntity, ShowsItsNameAndItsKind)
{
    EXPECT_EQ(DeviceEntity::typeDisplayName(), u"Dispozitiv"_qs);
    struct Case { DeviceEntity entity; QString title, subtitle; };
    const Case cases[] = {
        {biroulEntity, u"Birou"_qs, u"Calculator"_qs},
        {taraEntity, u"Țară"_qs, u"Televizor"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entity.id.toStdString());
        EXPECT_EQ(c.entity.title(), c.title);
        EXPECT_EQ(c.entity.subtitle(), c.subtitle);
    }
}

TEST(DeviceQuery, KeepsStoredOrderAndFoldsCaseAndDiacritics)
{
    test::TempHome home;
    // The selected device is the last TV, yet the expected order is computers first, then TVs,
    // each in the order stored: selection must not move a device in the list.
    test::storeDevices({birou, stefan}, {sufragerie, tara}, tara.id);
    const std::vector<QString> all{birou.id, stefan.id, sufragerie.id, tara.id};
    EXPECT_EQ(idsOf(DeviceQuery::suggestedEntities()), all);
    // The ids above say nothing of the other members; comparing whole entities at both ends also
    // covers the name and the computer or TV mark.
    EXPECT_EQ(DeviceQuery::suggestedEntities().front(), biroulEntity);
    EXPECT_EQ(DeviceQuery::suggestedEntities().back(), taraEntity);

    // The result follows the stores and not the request: asking for the TV and then the computer
    // gives the computer first. An unknown id shortens the list and is no error.
    struct ForCase { const char *name; QStringList ids; std::vector<QString> expected; };
    const ForCase forCases[] = {
        {"a TV's id before a computer's: the computer comes first", {tara.id, birou.id}, {birou.id, tara.id}},
        {"an id nobody has is left out", {u"nimeni"_qs, stefan.id}, {stefan.id}},
        {"no ids", {}, {}},
    };
    for (const auto &c : forCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(DeviceQuery::entitiesFor(c.ids)), c.expected);
    }

    // Matching looks for the folded text anywhere in the folded name. "BIROU" becomes "birou",
    // which is in both "birou" and "biroul lui stefan", so two ids are expected, in stored order.
    struct MatchCase { const char *name; QString text; std::vector<QString> expected; };
    const MatchCase matchCases[] = {
        {"lower case without diacritics finds capitals with them", u"stefan"_qs, {stefan.id}},
        {"capitals find lower case, in stored order", u"BIROU"_qs, {birou.id, stefan.id}},
        {"a diacritic in the text is folded too", u"ȘTEF"_qs, {stefan.id}},
        {"a TV's name with a comma-below letter", u"tara"_qs, {tara.id}},
        {"the old cedilla form folds alike", u"Ştefan"_qs, {stefan.id}},
        {"part of a name", u"rie"_qs, {sufragerie.id}},
        {"an empty text finds every device", QString(), all},
        {"nothing contains it", u"bucătărie"_qs, {}},
    };
    for (const auto &c : matchCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(DeviceQuery::entitiesMatching(c.text)), c.expected);
    }
}

// A text is tried as an id, then as a whole folded name, then as part of a name. Only the last
// step can fail for having too many candidates while no name is exact, and then no device is
// chosen for the caller.
TEST(DeviceQuery, ANamedDeviceIsTheExactNameOrTheOnlyOneThatContainsIt)
{
    test::TempHome home;
    const Computer mare = test::mac(u"c-mare"_qs, u"Birou mare"_qs);
    // "Birou mare" paired first: the first name that contains "Birou" is not the one meant.
    test::storeDevices({mare, birou}, {sufragerie}, std::nullopt);
    const DeviceEntity mareEntity{mare.id, mare.name, false};
    using Named = DeviceQuery::NamedDevice;

    // The expected value has two parts, the device and the candidates. {mareEntity} means one
    // device and an empty candidate list, {} means nothing fits, and an empty device with a filled
    // list means several fit. Callers need the last two apart, because they answer them
    // differently.
    struct Case { const char *name; QString text; Named expected; };
    const Case cases[] = {
        {"an id", mare.id, {mareEntity}},
        {"the exact name wins over one paired earlier that contains it", u"Birou"_qs, {biroulEntity}},
        {"exact apart from case and diacritics", u"bíroú"_qs, {biroulEntity}},
        {"the only name that contains it", u"mare"_qs, {mareEntity}},
        {"blanks around a whole name, as a launcher or a copied name gives", u" Birou mare "_qs, {mareEntity}},
        {"tabs, line breaks and no-break spaces around", u"\t\u00A0Birou mare\r\n"_qs, {mareEntity}},
        {"blanks around an id", u" c-mare "_qs, {mareEntity}},
        {"a TV's part of a name", u"sufra"_qs, {sufragerieEntity}},
        {"two names contain it: none, both listed in stored order", u"bir"_qs, {std::nullopt, {mareEntity, biroulEntity}}},
        {"a lone combining mark folds to nothing", u"\u0301"_qs, {}},
        {"blanks", u"  "_qs, {}},
        {"empty", QString(), {}},
        {"no name contains it", u"bucătărie"_qs, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceQuery::deviceNamed(c.text), c.expected);
    }

    // Two devices with one name: the name alone cannot tell them apart.
    test::storeDevices({birou, test::windowsPC(u"c-2"_qs, u"birou"_qs)}, {}, std::nullopt);
    // "Birou" and "birou" fold to the same text, so both are exact and the rule that an exact name
    // wins cannot settle it. Both must be reported instead of the first one stored.
    EXPECT_EQ(DeviceQuery::deviceNamed(u"Birou"_qs).matches.size(), 2u);
    // The sentence is built from the arguments alone: "Birou mare" is no longer stored at this
    // point and is still listed. The text is quoted as typed, not folded.
    EXPECT_EQ(DeviceQuery::severalDevicesText(u"Bir"_qs, {mareEntity, biroulEntity}),
              u"Mai multe dispozitive se potrivesc cu „Bir” (Birou mare, Birou), așa că nu am trimis nimic."_qs);
}

TEST(DeviceQuery, NothingPairedIsAnEmptyList)
{
    // Nothing is stored after this, so the query meets stores that were never written and must
    // read them as empty lists.
    test::TempHome home;
    EXPECT_TRUE(DeviceQuery::suggestedEntities().empty());
    EXPECT_TRUE(DeviceQuery::entitiesMatching(u"a"_qs).empty());
}

TEST(DeviceIntentError, SaysEachCaseInRomanian)
{
    // Only the unreachable error names a device, so it is made with a name; the other cases leave
    // their second member empty because their sentences are fixed.
    struct Case { DeviceIntentError error; QString message; };
    const Case cases[] = {
        {DeviceIntentError::unreachable(u"Birou"_qs), u"Birou nu răspunde. E pornit și în aceeași rețea sau pe Tailscale?"_qs},
        {{DeviceIntentError::Case::noDevice, {}}, u"Nu ai niciun dispozitiv asociat în Kelvor."_qs},
        {{DeviceIntentError::Case::noTV, {}}, u"Nu ai niciun televizor asociat în Kelvor."_qs},
        {{DeviceIntentError::Case::cantLockTV, {}}, u"Televizorul nu se poate bloca."_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.error.message(), c.message);
}

TEST(DeviceIntentInfo, NamesTitlesAndSummaries)
{
    // Default-made intents are enough here, since the information depends on the kind of intent
    // and not on the device it holds. A lead ends in a blank so that a device name can follow it;
    // the intent that takes no device has an empty lead.
    struct Case { DeviceIntent intent; QString name, title, summaryLead; bool takesDevice; };
    const Case cases[] = {
        {TurnOffTVIntent{}, u"TurnOffTVIntent"_qs, u"Stinge televizorul"_qs, QString(), false},
        {TurnOffDeviceIntent{}, u"TurnOffDeviceIntent"_qs, u"Stinge un dispozitiv"_qs, u"Stinge "_qs, true},
        {SleepDeviceIntent{}, u"SleepDeviceIntent"_qs, u"Pune la somn un dispozitiv"_qs, u"Pune la somn "_qs, true},
        {LockDeviceIntent{}, u"LockDeviceIntent"_qs, u"Blochează un calculator"_qs, u"Blochează "_qs, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const DeviceIntentInfo &info = infoOf(c.intent);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.title, c.title);
        EXPECT_EQ(info.summaryLead, c.summaryLead);
        EXPECT_EQ(info.takesDevice, c.takesDevice);
        // Goes the other way, from the name back to an intent. Comparing the variant's index
        // checks the kind only, so the intent that takes no device can be given one here as well.
        const auto named = intentNamed(c.name, biroulEntity);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->index(), c.intent.index());
    }
    // Unlike device names, intent names are not folded: a difference in case alone is enough to
    // find nothing.
    EXPECT_FALSE(intentNamed(u"turnofftvintent", biroulEntity)) << "names are exact";
    EXPECT_FALSE(intentNamed(u"", biroulEntity));
}

class DeviceIntents : public IntentsTest {
protected:
    // SetUp runs ahead of each test body, so the environment is checked before a test starts a
    // host, opens a connection or stores a device.
    void SetUp() override { KELVOR_REQUIRE_TEST_ENV(); }
};

TEST_F(DeviceIntents, EachComputerIntentSendsItsMessageAndSaysItsSentence)
{
    auto host = startHost();
    ASSERT_TRUE(host);
    // The host has to be listening first, because the address stored for the computer is the one
    // it was given.
    pairComputer(host->address().toString());
    const DeviceEntity device{computerID, computerName, false};
    // The expected message is compared byte for byte, so a change in key order or spacing fails
    // here just as a wrong key would.
    struct Case { DeviceIntent intent; QByteArray json; QString verb, sentence; };
    const Case cases[] = {
        {TurnOffDeviceIntent{device}, R"({"key":{"_0":"shutdown","_1":0}})", u"stinge"_qs, u"Am stins Birou."_qs},
        {SleepDeviceIntent{device}, R"({"key":{"_0":"sleep","_1":0}})", u"somn"_qs, u"Birou doarme."_qs},
        {LockDeviceIntent{device}, R"({"shortcut":{"_0":"q","_1":5}})", u"blochează"_qs, u"Am blocat Birou."_qs},
    };
    // Grows by one line per case, because the log is not cleared between them: after the second
    // case it must hold exactly two lines, in sending order.
    QStringList lines;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.verb.toStdString());
        // One host serves all three cases, so each finds its own messages from this count on: 0
        // and 1 for the first, 2 and 3 for the second, 4 and 5 for the third.
        const size_t before = host->received().size();
        const auto outcome = run(c.intent);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(sentenceOf(*outcome), c.sentence);
        // The outcome comes from the sending side and the host may still be reading, so both
        // messages are awaited before they are indexed.
        ASSERT_TRUE(test::waitFor([&] { return host->received().size() >= before + 2; }));
        const auto &hello = std::get_if<Msg::Hello>(&host->received()[before].message);
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->name, u"Widget"_qs);
        EXPECT_EQ(host->received()[before + 1].json, c.json);
        lines << u"[siri] DeviceIntents: "_qs + c.verb + u" → Birou: trimis"_qs;
        EXPECT_EQ(intentLines(), lines);
    }
    // The waits above accept more messages than they need; this exact count, three cases of two
    // messages, is what catches a surplus one.
    EXPECT_EQ(host->received().size(), 6u) << "one hello and one message per intent";
    EXPECT_EQ(AppLog::source(), u"siri"_qs) << "the label stays after the intent";
}

TEST_F(DeviceIntents, TurnOffTVTurnsOffTheFirstPairedTVWhicheverIsSelected)
{
    test::TVSetFixture<TestLGSet, LGDriver, TVBrand::lg> first, second;
    ASSERT_TRUE(first.set && second.set);
    first.pairedBefore();
    second.pairedBefore();
    first.tv.name = u"Sufragerie"_qs;
    second.tv.name = u"Dormitor"_qs;
    // The second TV is selected and a computer is paired too, so an intent that followed the
    // selection, or took the first device of any kind, would miss the first TV. The names are set
    // before this call because the stored records take them.
    test::storeDevices({test::mac(u"c-1"_qs)}, {first.tv, second.tv}, second.tv.id);

    const auto outcome = run(TurnOffTVIntent{});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(sentenceOf(*outcome), u"Am stins televizorul."_qs);
    EXPECT_TRUE(test::waitFor([&] {
        for (const QJsonObject &message : first.set->mainMessages())
            if (message.value(u"uri"_qs).toString() == u"ssap://system/turnOff"_qs)
                return true;
        return false;
    }));
    // Both connection counts are added, so the TV that was not meant must not even have been
    // dialled, whichever kind of connection was tried.
    EXPECT_EQ(second.set->connections(true) + second.set->connections(false), 0);
    EXPECT_EQ(intentLines(), QStringList{u"[siri] DeviceIntents: stinge → Sufragerie: trimis"_qs});
}

TEST_F(DeviceIntents, FailuresSayTheirSentenceAndOnlySendingFailuresAreLogged)
{
    // A set that really listens makes a wrong dial visible in its connection counts; with no
    // listener a stray attempt would pass unseen.
    auto set = peers::listeningOnFreshLoopback<TestLGSet>({});
    ASSERT_TRUE(set);
    const TVDevice tv{test::uniqueId(u"lg"_qs), u"Sufragerie"_qs, TVBrand::lg, set->host()};
    const DeviceEntity tvEntity{tv.id, tv.name, true};
    const DeviceEntity computer{computerID, computerName, false};

    // An empty list of lines marks an error decided before any sender is used. The computer
    // without a secret does reach the sender, so it leaves a line, and there the log says
    // notPaired while the user reads the unreachable sentence.
    struct Case {
        const char *name;
        std::vector<Computer> computers;
        std::vector<TVDevice> tvs;
        DeviceIntent intent;
        QString sentence;
        QStringList lines;
    };
    // For a device that is gone, the entity's own mark picks the sentence: "t-gone" is marked as a
    // TV and gets the TV sentence although another TV is stored, and "c-gone" gets the general
    // one.
    const Case cases[] = {
        {"turn off the TV with no TV paired", {birou}, {}, TurnOffTVIntent{}, u"Nu ai niciun televizor asociat în Kelvor."_qs, {}},
        {"a TV that is no longer paired", {}, {tv}, SleepDeviceIntent{{u"t-gone"_qs, u"Vechi"_qs, true}},
         u"Nu ai niciun televizor asociat în Kelvor."_qs, {}},
        {"a computer that is no longer paired", {birou}, {}, TurnOffDeviceIntent{{u"c-gone"_qs, u"Vechi"_qs, false}},
         u"Nu ai niciun dispozitiv asociat în Kelvor."_qs, {}},
        {"locking a TV", {}, {tv}, LockDeviceIntent{tvEntity}, u"Televizorul nu se poate bloca."_qs, {}},
        {"a computer without its secret", {Computer{computerID, computerName, HostPlatform::mac, {}, {}}}, {},
         LockDeviceIntent{computer}, u"Birou nu răspunde. E pornit și în aceeași rețea sau pe Tailscale?"_qs,
         {u"[siri] DeviceIntents: blochează → Birou: eșuat (notPaired)"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a home of its own, so its stores and its log hold nothing from the case
        // before and the expected lines can be compared whole.
        test::TempHome caseHome;
        test::storeDevices(c.computers, c.tvs, std::nullopt);
        const auto outcome = run(c.intent);
        ASSERT_TRUE(outcome);
        // Checked apart from the sentence, because sentenceOf also takes successful outcomes.
        ASSERT_TRUE(std::holds_alternative<DeviceIntentError>(*outcome));
        EXPECT_EQ(sentenceOf(*outcome), c.sentence);
        EXPECT_EQ(intentLines(), c.lines);
    }
    EXPECT_EQ(set->connections(true) + set->connections(false), 0) << "nothing dialled the TV";
}

TEST_F(DeviceIntents, ATVThatDoesNotAnswerIsUnreachableWithTheReasonLogged)
{
    // Nothing listens where the TV should be.
    const QHostAddress address = peers::freshLoopbackAddress();
    const TVDevice tv{test::uniqueId(u"lg"_qs), u"Sufragerie"_qs, TVBrand::lg, address.toString()};
    test::storeDevices({}, {tv}, tv.id);
    const auto outcome = run(TurnOffTVIntent{});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(sentenceOf(*outcome), u"Sufragerie nu răspunde. E pornit și în aceeași rețea sau pe Tailscale?"_qs);
    const QStringList lines = intentLines();
    // Stops here when the count is wrong, since front() must not be called on an empty list. The
    // reason between the brackets is left open; only the text around it is fixed.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(u"[siri] DeviceIntents: stinge → Sufragerie: eșuat ("_qs)) << lines.front().toStdString();
    EXPECT_TRUE(lines.front().endsWith(u")"_qs));
}

TEST_F(DeviceIntents, ANameWithAControlCharacterIsEscapedInTheLog)
{
    // The part after the line break is shaped like a log entry of its own. Written raw, it would
    // read as a second line that the app never logged.
    const QString name = u"Birou\n12:00:00.000 [app] Fals: linie"_qs;
    // No secret is stored for this computer, so the sender fails with notPaired and the test needs
    // no host.
    savePairedComputers({Computer{computerID, name, HostPlatform::mac, {}, {}}});
    const auto outcome = run(TurnOffDeviceIntent{{computerID, name, false}});
    ASSERT_TRUE(outcome);
    // The sentence keeps the real line break; the escaping belongs to the log alone.
    EXPECT_EQ(sentenceOf(*outcome), name + u" nu răspunde. E pornit și în aceeași rețea sau pe Tailscale?"_qs);
    EXPECT_EQ(intentLines(), QStringList{u"[siri] DeviceIntents: stinge → Birou\\n12:00:00.000 [app] Fals: linie: eșuat (notPaired)"_qs});
}

} // namespace

// The ready-made sentences: the table, its sentences expanded, which intent and device a sentence
// asks for, and the desktop entry's actions made from the same table.

#include "IntentsTestSupport.h"

#include "Kelvor/app/intents/KelvorShortcuts.h"

#include <QFile>
#include <QRegularExpression>

#include <map>

namespace {

// The three names are chosen for how they overlap once case and diacritics are put aside: "birou"
// is the whole of one name and the start of "biroul lui stefan", so a bare "bir" fits both
// computers. "Sufragerie" stands apart from the two.
const Computer birou = test::mac(u"c-birou"_qs, u"Birou"_qs);
const Computer stefan = test::windowsPC(u"c-stefan"_qs, u"BIROUL LUI ȘTEFAN"_qs);
const TVDevice sufragerie = test::tv(u"t-sufragerie"_qs, u"Sufragerie"_qs);

TEST(KelvorShortcuts, TheTableInItsOrder)
{
    // Row order matters here: rows[i] is compared with the table's entry i, so a reordered table
    // fails even when its content is the same.
    struct Row { QString intent, shortTitle, symbol; };
    const std::vector<Row> rows = {
        {u"TurnOffTVIntent"_qs, u"Stinge televizorul"_qs, u"tv.slash"_qs},
        {u"TurnOffDeviceIntent"_qs, u"Stinge"_qs, u"power"_qs},
        {u"SleepDeviceIntent"_qs, u"Pune la somn"_qs, u"moon.zzz"_qs},
        {u"LockDeviceIntent"_qs, u"Blochează"_qs, u"lock"_qs},
    };
    const auto &shortcuts = KelvorShortcuts::appShortcuts();
    // The sizes are asserted, not just expected, because the loop below indexes the table up to
    // rows.size().
    ASSERT_EQ(shortcuts.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].intent.toStdString());
        EXPECT_EQ(shortcuts[i].intent, rows[i].intent);
        EXPECT_EQ(shortcuts[i].shortTitle, rows[i].shortTitle);
        EXPECT_EQ(shortcuts[i].systemImageName, rows[i].symbol);
        // A sentence names a device only for an intent that takes one.
        const DeviceIntentInfo *info = intentInfoNamed(shortcuts[i].intent);
        // A null info has to end the test here, since the phrase loop reads info->takesDevice
        // through it.
        ASSERT_TRUE(info);
        for (const AppShortcutPhrase &phrase : shortcuts[i].phrases)
            EXPECT_TRUE(!phrase.namesDevice || info->takesDevice);
    }

    // Sentences come in table order, then in phrase order within an intent: the four rows give 1,
    // 2, 1 and 2 sentences. The device's place is shown as <dispozitiv>.
    const QStringList expected = {
        u"Stinge televizorul cu Kelvor"_qs,
        u"Stinge <dispozitiv> cu Kelvor"_qs,
        u"Stinge un dispozitiv cu Kelvor"_qs,
        u"Pune la somn <dispozitiv> cu Kelvor"_qs,
        u"Blochează <dispozitiv> cu Kelvor"_qs,
        u"Blochează calculatorul cu Kelvor"_qs,
    };
    EXPECT_EQ(KelvorShortcuts::expandedPhrases(), expected);
    for (const QString &phrase : KelvorShortcuts::expandedPhrases()) {
        // The leading space makes the application's name a word of its own at the very end, and
        // the count below rules out a second mention earlier in the sentence.
        EXPECT_TRUE(phrase.endsWith(u" Kelvor"_qs)) << phrase.toStdString();
        EXPECT_EQ(phrase.count(u"Kelvor"_qs), 1) << phrase.toStdString();
    }
}

TEST(KelvorShortcuts, ASentenceFindsItsIntentAndDevice)
{
    // Has to come before storeDevices, so that the devices are written into this home.
    test::TempHome home;
    test::storeDevices({birou, stefan}, {sufragerie}, sufragerie.id);
    // The third field marks a TV: false for the two computers, true for the TV.
    const DeviceEntity biroulEntity{birou.id, birou.name, false};
    const DeviceEntity stefanEntity{stefan.id, stefan.name, false};
    const DeviceEntity tvEntity{sufragerie.id, sufragerie.name, true};
    using Match = KelvorShortcuts::Match;

    // Two kinds of "no device" are kept apart. An expected std::nullopt means the sentence asks
    // for nothing at all, while a Match with an empty device means the intent is known and the
    // device is still open. For "bir" the Match also carries both candidates and the words as
    // spoken.
    struct Case { const char *name; QString sentence; std::optional<Match> expected; };
    const Case cases[] = {
        {"the TV's own sentence", u"Stinge televizorul cu Kelvor"_qs, Match{u"TurnOffTVIntent"_qs, std::nullopt}},
        {"case, diacritics, spacing and a full stop aside", u"  stinge   TELEVIZORUL cu kelvor. "_qs,
         Match{u"TurnOffTVIntent"_qs, std::nullopt}},
        {"a device named without diacritics", u"Stinge biroul lui stefan cu Kelvor"_qs, Match{u"TurnOffDeviceIntent"_qs, stefanEntity}},
        {"the exact name wins over a longer one that contains it", u"Stinge birou cu Kelvor"_qs,
         Match{u"TurnOffDeviceIntent"_qs, biroulEntity}},
        {"a name two devices contain: neither, both listed", u"Pune la somn bir cu Kelvor"_qs,
         Match{u"SleepDeviceIntent"_qs, std::nullopt, {biroulEntity, stefanEntity}, u"bir"_qs}},
        {"the sentence without a device", u"Stinge un dispozitiv cu Kelvor"_qs, Match{u"TurnOffDeviceIntent"_qs, std::nullopt}},
        {"a TV put to sleep", u"Pune la somn sufrageria cu Kelvor"_qs, std::nullopt},
        {"a TV put to sleep, named as paired", u"Pune la somn Sufragerie cu Kelvor"_qs, Match{u"SleepDeviceIntent"_qs, tvEntity}},
        {"locking a named computer", u"Blocheaza ștefan cu Kelvor"_qs, Match{u"LockDeviceIntent"_qs, stefanEntity}},
        {"locking without a device", u"Blochează calculatorul cu Kelvor"_qs, Match{u"LockDeviceIntent"_qs, std::nullopt}},
        {"a device nobody paired", u"Stinge bucătăria cu Kelvor"_qs, std::nullopt},
        {"without the application's name", u"Stinge televizorul"_qs, std::nullopt},
        {"another application", u"Stinge televizorul cu Altceva"_qs, std::nullopt},
        {"no device between the words", u"Pune la somn cu Kelvor"_qs, std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    // The pair of sleep sentences shows how far a name may bend: "sufrageria" ends in another
    // letter than "Sufragerie" and neither contains the other, so it gives nothing, while the name
    // as paired gives the TV's entity.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KelvorShortcuts::match(c.sentence), c.expected);
    }
}

TEST(KelvorShortcuts, AFixedSentenceWinsOverADeviceWhoseNameFitsIt)
{
    // Devices whose names contain the fixed sentences' words make the device sentences fit too; the
    // fixed sentence acts on the selected device (or the TV), never on the one the words name.
    test::TempHome home;
    // With "Televizorul" stored, "Stinge televizorul cu Kelvor" also fits "Stinge <dispozitiv> cu
    // Kelvor". No TV is stored and no device is selected, so the expected intent has to come from
    // the sentence alone.
    test::storeDevices({test::mac(u"c-tv"_qs, u"Televizorul"_qs), test::mac(u"c-ana"_qs, u"Calculatorul Anei"_qs),
                        test::mac(u"c-un"_qs, u"Un dispozitiv"_qs)},
                       {}, std::nullopt);
    using Match = KelvorShortcuts::Match;
    // Expected is a plain Match here, not an optional: a sentence that finds nothing compares
    // unequal and fails.
    struct Case { const char *name; QString sentence; Match expected; };
    const Case cases[] = {
        {"the TV's sentence, a computer named \"Televizorul\"", u"Stinge televizorul cu Kelvor"_qs,
         Match{u"TurnOffTVIntent"_qs, std::nullopt}},
        {"locking without a device, a computer named \"Calculatorul Anei\"", u"Blochează calculatorul cu Kelvor"_qs,
         Match{u"LockDeviceIntent"_qs, std::nullopt}},
        {"turning off without a device, a computer named \"Un dispozitiv\"", u"Stinge un dispozitiv cu Kelvor"_qs,
         Match{u"TurnOffDeviceIntent"_qs, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KelvorShortcuts::match(c.sentence), c.expected);
    }
}

// The desktop entry's groups: each group's keys and values.
std::map<QString, std::map<QString, QString>> desktopGroups(const QString &path)
{
    // A file that can't be opened gives an empty map. Lines before the first header would land
    // under an empty group name, and a line with no "=" or with nothing before it is skipped. The
    // split is at the first "=", so a value keeps any later ones.
    std::map<QString, std::map<QString, QString>> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'[') && line.endsWith(u']'))
            group = line.mid(1, line.size() - 2);
        else if (const qsizetype at = line.indexOf(u'='); at > 0)
            groups[group][line.left(at)] = line.mid(at + 1);
    }
    return groups;
}

TEST(DesktopEntry, IsValidAndHasOneActionPerShortcut)
{
    const QString path = QStringLiteral(KELVOR_DESKTOP_FILE);
    // The validator can print warnings and still exit with 0, so its exit code and its output are
    // checked separately.
    const auto validation = test::runProgram(u"desktop-file-validate"_qs, {path});
    EXPECT_EQ(validation.exitCode, 0) << validation.lines.join(u'\n').toStdString() << validation.errors.toStdString();
    EXPECT_TRUE(validation.lines.isEmpty()) << "no warnings either: " << validation.lines.join(u'\n').toStdString();

    // Not const, because the lookups below use operator[]: a missing group or key turns into an
    // empty string, and the comparison then fails instead of the test crashing.
    auto groups = desktopGroups(path);
    QStringList intents;
    for (const AppShortcut &shortcut : KelvorShortcuts::appShortcuts()) {
        intents << shortcut.intent;
        SCOPED_TRACE(shortcut.intent.toStdString());
        auto &action = groups[u"Desktop Action "_qs + shortcut.intent];
        EXPECT_EQ(action[u"Name"_qs], shortcut.shortTitle);
        EXPECT_EQ(action[u"Exec"_qs], u"kelvor intent "_qs + shortcut.intent);
    }
    // The list follows the table's order and closes with a semicolon:
    // "TurnOffTVIntent;TurnOffDeviceIntent;SleepDeviceIntent;LockDeviceIntent;". A new shortcut
    // therefore needs both its own action group and a place in this list.
    EXPECT_EQ(groups[u"Desktop Entry"_qs][u"Actions"_qs], intents.join(u';') + u';');
    EXPECT_EQ(groups[u"Desktop Entry"_qs][u"DBusActivatable"_qs], u"true"_qs);
}

} // namespace

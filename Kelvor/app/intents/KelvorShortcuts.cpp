#include "Kelvor/app/intents/KelvorShortcuts.h"

#include "Kelvor/core/TextRules.h"

#include <QProcess>

namespace {

// Spacing folded to single blanks, then letter case and diacritics; a typed sentence's closing
// full stop, question or exclamation mark counts for nothing.
QString normalizedSentence(const QString &text)
{
    QString simple = text.simplified();
    while (!simple.isEmpty() && (simple.endsWith(u'.') || simple.endsWith(u'!') || simple.endsWith(u'?')))
        simple.chop(1);
    return TextRules::foldedDeviceName(simple.trimmed());
}

} // namespace

QString AppShortcutPhrase::expanded(const QString &applicationName) const
{
    return lead + (namesDevice ? KelvorShortcuts::devicePlaceholder() : QString()) + tail + applicationName;
}

const std::vector<AppShortcut> &KelvorShortcuts::appShortcuts()
{
    static const std::vector<AppShortcut> shortcuts = {
        {u"TurnOffTVIntent"_qs, {{u"Stinge televizorul cu "_qs, false, {}}}, u"Stinge televizorul"_qs, u"tv.slash"_qs},
        {u"TurnOffDeviceIntent"_qs,
         {{u"Stinge "_qs, true, u" cu "_qs}, {u"Stinge un dispozitiv cu "_qs, false, {}}},
         u"Stinge"_qs,
         u"power"_qs},
        {u"SleepDeviceIntent"_qs, {{u"Pune la somn "_qs, true, u" cu "_qs}}, u"Pune la somn"_qs, u"moon.zzz"_qs},
        {u"LockDeviceIntent"_qs,
         {{u"Blochează "_qs, true, u" cu "_qs}, {u"Blochează calculatorul cu "_qs, false, {}}},
         u"Blochează"_qs,
         u"lock"_qs},
    };
    return shortcuts;
}

QStringList KelvorShortcuts::expandedPhrases()
{
    QStringList phrases;
    for (const AppShortcut &shortcut : appShortcuts())
        for (const AppShortcutPhrase &phrase : shortcut.phrases)
            phrases << phrase.expanded(applicationName());
    return phrases;
}

std::optional<KelvorShortcuts::Match> KelvorShortcuts::match(const QString &sentence)
{
    const QString said = normalizedSentence(sentence);
    // The fixed phrases first: "Blochează calculatorul cu …" is also "Blochează " + a device named
    // "calculatorul" + " cu …", and read that way it would act on whichever device has
    // "calculatorul" in its name instead of the selected one.
    for (const AppShortcut &shortcut : appShortcuts())
        for (const AppShortcutPhrase &phrase : shortcut.phrases)
            if (!phrase.namesDevice && said == normalizedSentence(phrase.expanded(applicationName())))
                return Match{shortcut.intent, std::nullopt};
    for (const AppShortcut &shortcut : appShortcuts()) {
        for (const AppShortcutPhrase &phrase : shortcut.phrases) {
            if (!phrase.namesDevice)
                continue;
            // The pieces folded as the sentence was, each keeping its blanks at the device's side.
            const QString lead = TextRules::foldedDeviceName(phrase.lead);
            const QString end = TextRules::foldedDeviceName(phrase.tail + applicationName());
            if (said.size() <= lead.size() + end.size() || !said.startsWith(lead) || !said.endsWith(end))
                continue;
            const QString named = said.mid(lead.size(), said.size() - lead.size() - end.size()).trimmed();
            if (named.isEmpty())
                continue;
            DeviceQuery::NamedDevice device = DeviceQuery::deviceNamed(named);
            if (device.device)
                return Match{shortcut.intent, device.device};
            if (!device.matches.empty())
                return Match{shortcut.intent, std::nullopt, std::move(device.matches), named};
        }
    }
    return std::nullopt;
}

bool KelvorShortcuts::startAction(const QString &name, const QString &program)
{
    for (const AppShortcut &shortcut : appShortcuts())
        if (shortcut.intent == name)
            return QProcess::startDetached(program, {u"intent"_qs, name});
    return false;
}

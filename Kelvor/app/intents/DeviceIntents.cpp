/*
 * Finds paired devices for intents and carries the intents out, each ending in a Romanian sentence
 * or an error. An intent is chosen by name, given a device entity, and performed: the device's
 * record is looked up again by id, one message goes through the computer or the TV sender, and the
 * outcome is logged before the completion hears of it. The senders are passed in, so the same path
 * serves callers with an event loop and those that must block until the answer. The table of
 * intents and the intent variant are tied together by position.
 */
#include "Kelvor/app/intents/DeviceIntents.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Overloaded.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/Targets.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/TextRules.h"

#include <QEventLoop>

#include <algorithm>

namespace {

DeviceEntity entityOf(const Target &target)
{
    return DeviceEntity{target.id, target.name, target.isTV};
}

std::vector<DeviceEntity> entitiesWhere(const std::function<bool(const Target &)> &keep)
{
    // The targets are read again on each call and keep their order, which decides which TV counts
    // as the first.
    std::vector<DeviceEntity> entities;
    for (const Target &target : allTargets())
        if (keep(target))
            entities.push_back(entityOf(target));
    return entities;
}

// Computers and TVs get the same shutdown and sleep keys. Locking has no key of its own here and
// uses Control-Command-Q, the macOS shortcut for locking the screen.
const RemoteMessage shutdownKey = Msg::Key{SpecialKey::shutdown, {}};
const RemoteMessage sleepKey = Msg::Key{SpecialKey::sleep, {}};
const RemoteMessage lockShortcut = Msg::Shortcut{u"q"_qs, KeyModifiers{KeyModifiers::command, KeyModifiers::control}};
// These verbs appear only in log lines; the spoken sentences are written out in perform.
const QString verbTurnOff = QStringLiteral("stinge");
const QString verbSleep = QStringLiteral("somn");
const QString verbLock = QStringLiteral("blochează");

// Runs the event loop until the flag is set.
void waitUntil(const bool &done)
{
    // A flag that is already set returns without handling any event. Otherwise the thread sleeps
    // between events, and whatever sets the flag must run from this loop; there is no time limit
    // here, so the sender's own timeout has to bring the answer.
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// Sends, then answers with the sentence of the done work.
void sendThenSay(const RemoteMessage &message, const DeviceEntity &device, const QString &verb, QString done,
                 const IntentCompletion &completion, const IntentSenders &senders)
{
    sendToDevice(message, device, verb,
                 [completion, done = std::move(done)](const std::optional<DeviceIntentError> &error) {
                     // The sentence is composed before sending but is used only when no error came
                     // back.
                     completion(error ? IntentOutcome(*error) : IntentOutcome(done));
                 },
                 senders);
}

} // namespace

namespace DeviceQuery {

std::vector<DeviceEntity> entitiesFor(const QStringList &ids)
{
    return entitiesWhere([&](const Target &target) { return ids.contains(target.id); });
}

std::vector<DeviceEntity> entitiesMatching(const QString &text)
{
    // Both sides are folded the same way before comparing. A text that folds to nothing is
    // contained in every name and so keeps the whole list, which deviceNamed rules out for itself.
    const QString wanted = TextRules::foldedDeviceName(text);
    return entitiesWhere(
        [&](const Target &target) { return TextRules::foldedDeviceName(target.name).contains(wanted); });
}

std::vector<DeviceEntity> suggestedEntities()
{
    return entitiesWhere([](const Target &) { return true; });
}

NamedDevice deviceNamed(const QString &text)
{
    // A launcher or a copied name brings blanks and line breaks around the name; they name nothing.
    const QString given = text.trimmed();
    const QString wanted = TextRules::foldedDeviceName(given);
    // Checked after folding, since folding may leave nothing of a text that was not blank.
    if (wanted.trimmed().isEmpty())
        return {};   // would fit every name
    // One read of the stores. An id wins; then the whole name, so "Birou" names "Birou" even when
    // "Birou mare" was paired first; then a part of the name.
    std::vector<DeviceEntity> sameName, containing;
    for (const Target &target : allTargets()) {
        // Compared unfolded, and returned at once even if earlier targets already matched by name.
        if (target.id == given)
            return {entityOf(target), {}};
        const QString name = TextRules::foldedDeviceName(target.name);
        if (name == wanted)
            sameName.push_back(entityOf(target));
        // A whole-name match lands in this list as well, so the list of whole names has to be
        // judged first.
        if (name.contains(wanted))
            containing.push_back(entityOf(target));
    }
    // With "Birou" and "Birou mare" paired, "Birou" has one whole match and wins, while "Bir" has
    // none and two partial ones, so both come back and no device is chosen. Two devices both named
    // "Birou" are ambiguous already in the first list.
    for (auto *found : {&sameName, &containing}) {
        if (found->size() == 1)
            return {found->front(), {}};
        if (found->size() > 1)
            return {std::nullopt, std::move(*found)};
    }
    return {};
}

QString severalDevicesText(const QString &text, const std::vector<DeviceEntity> &matches)
{
    QStringList names;
    for (const DeviceEntity &device : matches)
        names << device.name;
    return u"Mai multe dispozitive se potrivesc cu „"_qs + text + u"” ("_qs + names.join(u", "_qs)
        + u"), așa că nu am trimis nimic."_qs;
}

} // namespace DeviceQuery

QString DeviceIntentError::message() const
{
    switch (kind) {
    case Case::unreachable:
        return deviceName + u" nu răspunde. E pornit și în aceeași rețea sau pe Tailscale?"_qs;
    case Case::noDevice:
        return u"Nu ai niciun dispozitiv asociat în Kelvor."_qs;
    case Case::noTV:
        return u"Nu ai niciun televizor asociat în Kelvor."_qs;
    case Case::cantLockTV:
        return u"Televizorul nu se poate bloca."_qs;
    }
    // Reached only by a value outside the cases above.
    return {};
}

QString sentenceOf(const IntentOutcome &outcome)
{
    if (const auto *error = std::get_if<DeviceIntentError>(&outcome))
        return error->message();
    return std::get<QString>(outcome);
}

const std::vector<DeviceIntentInfo> &deviceIntentInfos()
{
    // The row order is fixed: infoOf uses the variant's index as the row, and intentNamed turns
    // the row back into an intent. Index 2, for example, must be the sleep intent in both places.
    static const std::vector<DeviceIntentInfo> infos = {
        {u"TurnOffTVIntent"_qs, u"Stinge televizorul"_qs, QString(), false},
        {u"TurnOffDeviceIntent"_qs, u"Stinge un dispozitiv"_qs, u"Stinge "_qs, true},
        {u"SleepDeviceIntent"_qs, u"Pune la somn un dispozitiv"_qs, u"Pune la somn "_qs, true},
        {u"LockDeviceIntent"_qs, u"Blochează un calculator"_qs, u"Blochează "_qs, true},
    };
    return infos;
}

const DeviceIntentInfo &infoOf(const DeviceIntent &intent)
{
    return deviceIntentInfos()[intent.index()];
}

const DeviceIntentInfo *intentInfoNamed(QStringView name)
{
    // The pointer leads into the static table, so it stays valid for the rest of the process.
    for (const DeviceIntentInfo &info : deviceIntentInfos())
        if (info.name == name)
            return &info;
    return nullptr;
}

std::optional<DeviceIntent> intentNamed(QStringView name, const DeviceEntity &device)
{
    const DeviceIntentInfo *info = intentInfoNamed(name);
    if (!info)
        return std::nullopt;
    // The distance from the first row is the row number. A row added at the end needs its own
    // case, or it would become a lock intent. For row 0 the given device is ignored.
    switch (info - deviceIntentInfos().data()) {
    case 0: return TurnOffTVIntent{};
    case 1: return TurnOffDeviceIntent{device};
    case 2: return SleepDeviceIntent{device};
    default: return LockDeviceIntent{device};
    }
}

IntentSenders IntentSenders::live()
{
    return {
        [](std::vector<RemoteMessage> messages, const Computer &computer, double timeout, QuickSender::Completion done) {
            QuickSender::send(std::move(messages), computer, timeout, std::move(done));
        },
        [](std::vector<RemoteMessage> messages, const TVDevice &tv, double timeout, TVQuickSender::Completion done) {
            TVQuickSender::send(std::move(messages), tv, timeout, std::move(done));
        },
    };
}

IntentSenders IntentSenders::waiting()
{
    return {
        [](std::vector<RemoteMessage> messages, const Computer &computer, double timeout, QuickSender::Completion done) {
            // The completion runs before this sender returns, with the outcome as its argument.
            done(QuickSender::sendAndWait(std::move(messages), computer, timeout));
        },
        [](std::vector<RemoteMessage> messages, const TVDevice &tv, double timeout, TVQuickSender::Completion done) {
            // The sender lets its driver go before it reports, so nothing of the TV is left after this.
            TVQuickSender::Outcome outcome;
            bool finished = false;
            // Capturing locals by reference works because waitUntil keeps this frame alive until
            // the callback has run.
            TVQuickSender::send(std::move(messages), tv, timeout, [&](const TVQuickSender::Outcome &o) {
                outcome = o;
                finished = true;
            });
            waitUntil(finished);
            done(outcome);
        },
    };
}

void sendToDevice(const RemoteMessage &message, const DeviceEntity &device, const QString &verb,
                  std::function<void(const std::optional<DeviceIntentError> &)> completion, const IntentSenders &senders)
{
    // Stays so for the rest of the process: whatever else it logs, it logs on the intent's behalf.
    AppLog::setSource(u"siri"_qs);
    // An entity carries just id, name and kind, and may be older than the stores, so the full
    // record is fetched by id. If it is no longer paired, the completion gets the error before
    // this function returns, and nothing is sent or logged.
    std::optional<TVDevice> tv;
    std::optional<Computer> computer;
    if (device.isTV) {
        tv = pairedTV(device.id);
        if (!tv) {
            completion(DeviceIntentError{DeviceIntentError::Case::noTV, {}});
            return;
        }
    } else {
        for (const Computer &paired : loadPairedComputers()) {
            if (paired.id == device.id) {
                computer = paired;
                break;
            }
        }
        if (!computer) {
            completion(DeviceIntentError{DeviceIntentError::Case::noDevice, {}});
            return;
        }
    }

    // Gives lines such as "stinge → Birou: trimis". The name is escaped for the log only; the
    // error sentence uses it as it is.
    const QString lead = verb + u" → "_qs + AppLog::escaped(device.name);
    // Holds its own copies of the name and the completion, because the answer may come after the
    // caller's references have ended.
    auto report = [lead, name = device.name, completion = std::move(completion)](const std::optional<QString> &failure) {
        if (!failure) {
            AppLog::log(lead + u": trimis"_qs);
            completion(std::nullopt);
            return;
        }
        AppLog::log(lead + u": eșuat ("_qs + *failure + u')');
        // The precise reason goes to the log alone; whatever failed, the user is told that the
        // device does not answer.
        completion(DeviceIntentError::unreachable(name));
    };
    // The early returns above leave exactly one of the two records filled.
    if (tv) {
        // An empty outcome means success for both senders; a filled one is turned into text, so
        // that one report serves both.
        senders.tv({message}, *tv, intentTimeout, [report](const TVQuickSender::Outcome &outcome) {
            report(outcome ? std::optional<QString>(TVQuickSender::textForm(*outcome)) : std::nullopt);
        });
    } else {
        senders.computer({message}, *computer, intentTimeout, [report](const QuickSender::Outcome &outcome) {
            report(outcome ? std::optional<QString>(QuickSender::textForm(*outcome)) : std::nullopt);
        });
    }
}

void perform(const DeviceIntent &intent, IntentCompletion completion, const IntentSenders &senders)
{
    std::visit(Overloaded{
                   [&](const TurnOffTVIntent &) {
                       // The first TV in stored order, whichever device is selected.
                       const std::vector<DeviceEntity> all = DeviceQuery::suggestedEntities();
                       // Entities keep the stored order, so the first hit is the first paired TV
                       // in the list; computers are skipped.
                       const auto tv = std::find_if(all.begin(), all.end(), [](const DeviceEntity &d) { return d.isTV; });
                       if (tv == all.end()) {
                           completion(DeviceIntentError{DeviceIntentError::Case::noTV, {}});
                           return;
                       }
                       sendThenSay(shutdownKey, *tv, verbTurnOff, u"Am stins televizorul."_qs, completion, senders);
                   },
                   [&](const TurnOffDeviceIntent &i) {
                       sendThenSay(shutdownKey, i.device, verbTurnOff, u"Am stins "_qs + i.device.name + u'.', completion,
                                   senders);
                   },
                   [&](const SleepDeviceIntent &i) {
                       sendThenSay(sleepKey, i.device, verbSleep, i.device.name + u" doarme."_qs, completion, senders);
                   },
                   [&](const LockDeviceIntent &i) {
                       // A TV has no lock screen: refused before anything is dialled or logged.
                       if (i.device.isTV) {
                           completion(DeviceIntentError{DeviceIntentError::Case::cantLockTV, {}});
                           return;
                       }
                       sendThenSay(lockShortcut, i.device, verbLock, u"Am blocat "_qs + i.device.name + u'.', completion,
                                   senders);
                   },
               },
               intent);
}

IntentOutcome performAndWait(const DeviceIntent &intent)
{
    std::optional<IntentOutcome> outcome;
    bool finished = false;
    // A refusal, such as locking a TV, calls back inside perform, as does the waiting computer
    // sender, so the wait below then ends at once.
    perform(intent, [&](const IntentOutcome &o) {
        outcome = o;
        finished = true;
    }, IntentSenders::waiting());
    waitUntil(finished);
    // Never empty here: the callback stores the outcome before it sets the flag.
    return *outcome;
}

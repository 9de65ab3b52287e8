#include "KelvorWidgets/Intents.h"

#include "KelvorWidgets/Timelines.h"
#include "Kelvor/app/intents/DeviceIntents.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/Targets.h"
#include "platform/Defaults.h"
#include "platform/WidgetCenter.h"

namespace WidgetIntents {

namespace {

void log(const QString &line)
{
    AppLog::log(line, logFile);
}

// Sends the one message to the current device and logs "<what> → <device>: trimis" or the failure.
std::optional<QuickSender::Error> sendOne(const RemoteMessage &message, const QString &what)
{
    AppLog::setSource(logSource);
    const std::optional<Target> target = currentTarget();
    const QString name = target ? AppLog::escaped(target->name) : u"-"_qs;
    const QuickSender::Outcome outcome = QuickSender::sendAndWait({message}, currentComputer(), sendTimeout);
    const QString head = what + u" → "_qs + name + u": "_qs;
    if (outcome)
        log(head + u"eșuat ("_qs + AppLog::escaped(QuickSender::textForm(*outcome)) + u')');
    else
        log(head + u"trimis"_qs);
    return outcome;
}

} // namespace

std::optional<QuickSender::Error> perform(const RemoteActionIntent &intent)
{
    return sendOne(RemoteActions::message(intent.action), toRaw(intent.action));
}

std::optional<QuickSender::Error> perform(const OpenComputerAppIntent &intent)
{
    return sendOne(Msg::OpenApp{intent.bundleID}, u"deschide "_qs + AppLog::escaped(intent.bundleID));
}

NextComputerOutcome perform(const NextComputerIntent &)
{
    AppLog::setSource(logSource);
    // The choice and the write are one step, so a selection made meanwhile by another program is
    // the one we move on from, never one we overwrite unseen.
    std::optional<Target> chosen;
    const bool stored = sharedDefaults().update<QString>(selectedComputerIDKey, [&](std::optional<QString> selected) {
        chosen = nextTarget(allTargets(), selected);
        return chosen ? std::optional(chosen->id) : selected;
    });
    // A store that cannot be locked never runs the choice: what it would have been says whether a
    // switch was owed (with nothing paired, none was).
    if (!stored && !chosen)
        chosen = nextTarget();
    NextComputerOutcome outcome;
    if (chosen) {
        if (AppLog::written(stored, u"the selected device"_qs, logFile)) {
            log(u"comutat pe "_qs + AppLog::escaped(chosen->name));
            outcome.selected = chosen;
        } else {
            outcome.notStored = true;
        }
    }
    AppLog::written(WidgetCenter::reloadAllTimelines(appGroupID), u"the widgets' reload request"_qs, logFile);
    return outcome;
}

QString failureSentence(const QuickSender::Error &error, const std::optional<Target> &target)
{
    const auto *failure = std::get_if<QuickSender::Failure>(&error);
    if (!target || (failure && *failure == QuickSender::Failure::noComputer))
        return DeviceIntentError{DeviceIntentError::Case::noDevice, {}}.message();
    return DeviceIntentError::unreachable(target->name).message();
}

} // namespace WidgetIntents

/*
 * Turns a list of arguments into one intent run or one listing, and the result into an exit
 * status. The first argument decides the path: an option is answered here or in listDevices, while
 * --say and a plain intent name both settle the device first and then meet in runIntent. An empty
 * device handed to runIntent means "take the selected one", so a name that fits nothing or several
 * devices has to be stopped before that call. Nothing is remembered between calls.
 */
#include "Kelvor/app/intents/IntentCommand.h"

#include "Kelvor/app/intents/DeviceIntents.h"
#include "Kelvor/app/intents/KelvorShortcuts.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Targets.h"
#include "Kelvor/core/TextRules.h"

#include <QTextStream>

namespace {

// Names and sentences come from the stores, where a host's or a TV's own name may have landed:
// control characters are shown escaped so that nothing reaches the terminal as a command.
void printLine(QTextStream &stream, const QStringList &fields)
{
    // Each field is escaped before the joining, so the tabs between fields and the line's end stay
    // real ones.
    QStringList shown;
    for (const QString &field : fields)
        shown << AppLog::escaped(field);
    stream << shown.join(u'\t') << '\n';
    stream.flush();
}

void printLine(QTextStream &stream, const QString &line)
{
    printLine(stream, QStringList{line});
}

void printUsage(QTextStream &stream, const QString &command)
{
    stream << "folosire: " << command << " NUME [--device ID|NUME] | --say \"FRAZĂ\" | --devices [--match TEXT] | --phrases\n";
    stream.flush();
}

// Returns the status itself, so a caller can report the problem and leave in one statement.
int usageError(QTextStream &err, const QString &command, const QString &problem)
{
    printLine(err, command + u": "_qs + problem);
    printUsage(err, command);
    return 2;
}

// The device a device intent acts on when none is named: the one selected in Kelvor, else the
// first paired one.
std::optional<DeviceEntity> selectedEntity()
{
    const std::optional<Target> target = currentTarget();
    if (!target)
        return std::nullopt;
    return DeviceEntity{target->id, target->name, target->isTV};
}

int runIntent(const DeviceIntentInfo &info, const std::optional<DeviceEntity> &named, QTextStream &out, QTextStream &err)
{
    std::optional<DeviceEntity> device = named;
    // Also reached from --say with a sentence that names no device, such as "Stinge un dispozitiv
    // cu Kelvor".
    if (info.takesDevice && !device) {
        device = selectedEntity();
        if (!device) {
            printLine(err, DeviceIntentError{DeviceIntentError::Case::noDevice, {}}.message());
            return 1;
        }
    }
    // The dereference needs a name intentNamed knows; both callers pass an info found by
    // intentInfoNamed. The blank entity stands in only for an intent that takes no device.
    const IntentOutcome outcome = performAndWait(*intentNamed(info.name, device.value_or(DeviceEntity{})));
    const bool done = std::holds_alternative<QString>(outcome);
    printLine(done ? out : err, sentenceOf(outcome));
    return done ? 0 : 1;
}

// Several devices fit the name given: nothing is sent, and the user is told which.
int severalDevices(QTextStream &err, const QString &text, const std::vector<DeviceEntity> &matches)
{
    printLine(err, DeviceQuery::severalDevicesText(text, matches));
    return 1;
}

int listDevices(const QStringList &arguments, QTextStream &out, QTextStream &err, const QString &command)
{
    std::vector<DeviceEntity> devices;
    if (arguments.isEmpty()) {
        devices = DeviceQuery::suggestedEntities();
        if (devices.empty()) {
            printLine(err, DeviceIntentError{DeviceIntentError::Case::noDevice, {}}.message());
            return 1;
        }
    } else if (arguments.size() == 2 && arguments[0] == u"--match") {
        // Unlike the plain listing, a text that fits nothing prints no line and still ends with 0.
        devices = DeviceQuery::entitiesMatching(arguments[1]);
    } else {
        return usageError(err, command, u"--devices primește doar --match TEXT"_qs);
    }
    for (const DeviceEntity &device : devices)
        printLine(out, QStringList{device.id, device.title(), device.subtitle()});
    return 0;
}

} // namespace

int runIntentCommand(const QStringList &arguments, QTextStream &out, QTextStream &err, const QString &command)
{
    // value(0) gives an empty string for an empty list, which the check for a missing name catches
    // further down.
    const QString first = arguments.value(0);
    // With anything after it, --help falls through and is refused as an unknown intent name.
    if (first == u"--help" && arguments.size() == 1) {
        printUsage(out, command);
        for (const DeviceIntentInfo &info : deviceIntentInfos())
            printLine(out, QStringList{u"  "_qs + info.name, info.title});
        return 0;
    }
    if (first == u"--devices")
        return listDevices(arguments.mid(1), out, err, command);
    if (first == u"--phrases") {
        if (arguments.size() != 1)
            return usageError(err, command, u"--phrases nu primește altceva"_qs);
        for (const QString &phrase : KelvorShortcuts::expandedPhrases())
            printLine(out, phrase);
        return 0;
    }
    if (first == u"--say") {
        if (arguments.size() != 2)
            return usageError(err, command, u"--say primește o singură frază"_qs);
        const auto match = KelvorShortcuts::match(arguments[1]);
        if (!match)
            return usageError(err, command, u"nicio frază nu se potrivește cu „"_qs + arguments[1] + u"” (vezi --phrases)"_qs);
        // Must come before runIntent: the match holds no device here either, and the selected one
        // would be acted on instead.
        if (!match->matches.empty())
            return severalDevices(err, match->named, match->matches);
        // Relies on every intent name in KelvorShortcuts::appShortcuts being in deviceIntentInfos
        // too; a shortcut added there without its info would dereference null.
        return runIntent(*intentInfoNamed(match->intent), match->device, out, err);
    }

    if (first.isEmpty())
        return usageError(err, command, u"lipsește numele intenției"_qs);
    const DeviceIntentInfo *info = intentInfoNamed(first);
    if (!info)
        return usageError(err, command, u"nu există intenția „"_qs + first + u"”"_qs);
    std::optional<DeviceEntity> device;
    if (arguments.size() > 1) {
        // Exactly three arguments pass, as in "LockDeviceIntent --device Biroul"; a --device
        // without its value makes two and is refused.
        if (arguments.size() != 3 || arguments[1] != u"--device")
            return usageError(err, command, first + u" primește doar --device ID|NUME"_qs);
        if (!info->takesDevice)
            return usageError(err, command, first + u" nu primește un dispozitiv"_qs);
        const QString &text = arguments[2];
        // A text that folds to nothing (blanks, a lone combining mark) would fit every name.
        if (TextRules::foldedDeviceName(text).trimmed().isEmpty())
            return usageError(err, command, u"--device are nevoie de un id sau de un nume"_qs);
        DeviceQuery::NamedDevice named = DeviceQuery::deviceNamed(text);
        if (!named.matches.empty())
            return severalDevices(err, text, named.matches);
        // Going on without a device would turn a mistyped name into an action on the selected
        // device.
        if (!named.device)
            return usageError(err, command, u"niciun dispozitiv asociat nu se potrivește cu „"_qs + text + u"”"_qs);
        device = named.device;
    }
    return runIntent(*info, device, out, err);
}

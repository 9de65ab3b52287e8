#pragma once

// The device intents from a command line, the same for `kelvor intent …` and the widget program:
//
//   NAME [--device ID|NAME]   runs the intent (TurnOffTVIntent, TurnOffDeviceIntent,
//                             SleepDeviceIntent, LockDeviceIntent); a device intent without
//                             --device acts on the device selected in Kelvor; a name is chosen as
//                             DeviceQuery::deviceNamed chooses, and one that fits several devices
//                             sends nothing and says which they are (status 1)
//   --say "SENTENCE"          runs the intent whose sentence it is ("Stinge televizorul cu Kelvor"),
//                             its device chosen the same way
//   --devices [--match TEXT]  lists the devices: id, name and kind, separated by tabs; with nothing
//                             paired, says so as the intents do
//   --phrases                 lists the sentences
//   --help                    says all this, with the intents' names and titles
//
// An intent's sentence goes to standard output with exit status 0, or its error's sentence to
// standard error with status 1; a usage error exits with 2. Needs the application object; opens
// no window.

#include <QStringList>

class QTextStream;

// `command` names the program in usage errors ("kelvor intent").
int runIntentCommand(const QStringList &arguments, QTextStream &out, QTextStream &err, const QString &command);

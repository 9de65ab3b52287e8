#pragma once

// What the widgets' buttons run: send one command to the current device, open an application on
// the current computer, or make the next paired device the current one. Each run sets the log's
// source to "widget" and logs its outcome; the sending ones go through the one-shot sender with a
// time limit of 6 s and hand its failure back unchanged.

#include "KelvorWidgets/RemoteAction.h"
#include "Kelvor/client/QuickSender.h"
#include "Kelvor/core/TVModel.h"

#include <QString>

#include <optional>

namespace WidgetIntents {

inline constexpr double sendTimeout = 6.0;
// The log's source while an intent runs, and the file its lines are tagged with.
inline const QString logSource = QStringLiteral("widget");
inline const QString logFile = QStringLiteral("KelvorWidgets/Intents");

struct RemoteActionIntent {
    static inline const QString name = QStringLiteral("RemoteActionIntent");
    static inline const QString title = QStringLiteral("Trimite o comandă la calculator");
    static inline const QString actionTitle = QStringLiteral("Comandă");
    RemoteAction action = RemoteAction::playPause;
};

struct OpenComputerAppIntent {
    static inline const QString name = QStringLiteral("OpenComputerAppIntent");
    static inline const QString title = QStringLiteral("Deschide o aplicație pe calculator");
    static inline const QString bundleIDTitle = QStringLiteral("Aplicație");
    QString bundleID;
};

struct NextComputerIntent {
    static inline const QString name = QStringLiteral("NextComputerIntent");
    static inline const QString title = QStringLiteral("Comută dispozitivul");
    // What a person reads when the next device could not be stored as the selected one.
    static inline const QString notStoredSentence = QStringLiteral("Alegerea dispozitivului nu a putut fi salvată.");
};

// What the switch did: the device now selected, none with nothing paired; or that the next device
// could not be stored (a read-only or full disk), when the selection stays as it was.
struct NextComputerOutcome {
    std::optional<Target> selected;
    bool notStored = false;
};

// None when the message went out. Runs the main event loop until the sender has closed its
// connections; call on the main thread, with the application object made.
std::optional<QuickSender::Error> perform(const RemoteActionIntent &intent);
std::optional<QuickSender::Error> perform(const OpenComputerAppIntent &intent);
// Every widget's timeline is reloaded whatever the outcome.
NextComputerOutcome perform(const NextComputerIntent &intent);

// What a person reads when a send failed, in the device intents' words: with nothing to send to
// (noComputer, or no device at all) that nothing is paired, otherwise that the device, named as
// the target it went to, does not answer.
QString failureSentence(const QuickSender::Error &error, const std::optional<Target> &target);

} // namespace WidgetIntents

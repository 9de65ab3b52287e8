#pragma once

// The device intents: turn off a TV, turn off a device, put a device to sleep, lock a computer,
// without the app's connection object. Each builds one message and hands it to a one-shot sender
// (QuickSender for a computer, TVQuickSender for a TV) with a time limit of 6.0 s, logs the outcome
// and answers with a ready Romanian sentence. The app (`kelvor intent …`, its desktop actions) and
// the widget program run the same code.

#include "Kelvor/client/QuickSender.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"
#include "Kelvor/tv/TVQuickSender.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

struct Computer;

// A paired device as the intents offer it: a computer or a TV.
struct DeviceEntity {
    QString id;
    QString name;
    bool isTV = false;

    // How a list of devices names its kind, and how it shows one.
    static QString typeDisplayName() { return QStringLiteral("Dispozitiv"); }
    QString title() const { return name; }
    QString subtitle() const { return isTV ? QStringLiteral("Televizor") : QStringLiteral("Calculator"); }

    friend bool operator==(const DeviceEntity &, const DeviceEntity &) = default;
};

// The paired devices as entities, always in stored order: every computer, then every TV.
namespace DeviceQuery {
// The devices with these ids, in stored order whatever the order of the ids; unknown ids are left out.
std::vector<DeviceEntity> entitiesFor(const QStringList &ids);
// The devices whose name contains the text, both folded as TextRules::foldedDeviceName does; an
// empty text finds every device.
std::vector<DeviceEntity> entitiesMatching(const QString &text);
// Every paired device.
std::vector<DeviceEntity> suggestedEntities();

// The device a text typed or said by the user names, when it names one: the device with that id;
// else the one whose name is the text (both folded as TextRules::foldedDeviceName does); else the
// only one whose name contains it. A text several names fit that way names none of them: `matches`
// lists them, so the user can be told rather than have the wrong device switched off.
struct NamedDevice {
    std::optional<DeviceEntity> device;
    std::vector<DeviceEntity> matches = {};   // when the text fits more than one device

    friend bool operator==(const NamedDevice &, const NamedDevice &) = default;
};
NamedDevice deviceNamed(const QString &text);
// The sentence for a text that fits several devices, naming them.
QString severalDevicesText(const QString &text, const std::vector<DeviceEntity> &matches);
} // namespace DeviceQuery

// Why an intent did not do its work, with the sentence the user reads.
struct DeviceIntentError {
    enum class Case { unreachable, noDevice, noTV, cantLockTV };
    Case kind = Case::noDevice;
    QString deviceName;   // for unreachable

    static DeviceIntentError unreachable(const QString &name) { return {Case::unreachable, name}; }
    QString message() const;

    friend bool operator==(const DeviceIntentError &, const DeviceIntentError &) = default;
};

// The sentence that says the work is done, or the error.
using IntentOutcome = std::variant<QString, DeviceIntentError>;
QString sentenceOf(const IntentOutcome &outcome);
using IntentCompletion = std::function<void(const IntentOutcome &)>;

// The intents, each with what it takes; a device intent's device is chosen by its caller.
struct TurnOffTVIntent {};
struct TurnOffDeviceIntent { DeviceEntity device; };
struct SleepDeviceIntent { DeviceEntity device; };
struct LockDeviceIntent { DeviceEntity device; };
using DeviceIntent = std::variant<TurnOffTVIntent, TurnOffDeviceIntent, SleepDeviceIntent, LockDeviceIntent>;

// What describes each intent, in the order of DeviceIntent's cases.
struct DeviceIntentInfo {
    QString name;            // "TurnOffTVIntent", as the command line and the desktop actions name it
    QString title;           // "Stinge televizorul"
    QString summaryLead;     // "Stinge " before the device; empty for the intent without one
    bool takesDevice = false;
};
const std::vector<DeviceIntentInfo> &deviceIntentInfos();
const DeviceIntentInfo &infoOf(const DeviceIntent &intent);
// The info of the intent with that name; none for a name no intent has.
const DeviceIntentInfo *intentInfoNamed(QStringView name);
// The intent of that name on that device (ignored by the intent that takes none); none for a name
// no intent has.
std::optional<DeviceIntent> intentNamed(QStringView name, const DeviceEntity &device);

// The time limit each send is given.
inline constexpr double intentTimeout = 6.0;

// Where the intents hand their messages. live() are the senders' callback forms; waiting() sends
// in place and returns once the connections are closed, for a program that ends right after.
struct IntentSenders {
    std::function<void(std::vector<RemoteMessage>, const Computer &, double, QuickSender::Completion)> computer;
    std::function<void(std::vector<RemoteMessage>, const TVDevice &, double, TVQuickSender::Completion)> tv;

    static IntentSenders live();
    static IntentSenders waiting();
};

// Sends the message to the device and logs the outcome under the verb; the completion gets none
// when it was sent. Labels this process's log lines "siri" from now on.
void sendToDevice(const RemoteMessage &message, const DeviceEntity &device, const QString &verb,
                  std::function<void(const std::optional<DeviceIntentError> &)> completion,
                  const IntentSenders &senders = IntentSenders::live());

// Runs the intent. Call on the main thread; the completion runs there once (from inside this call
// when the error is known at once or the senders wait in place).
void perform(const DeviceIntent &intent, IntentCompletion completion, const IntentSenders &senders = IntentSenders::live());
// The same, waiting in place until the work is done and its connections are closed.
IntentOutcome performAndWait(const DeviceIntent &intent);

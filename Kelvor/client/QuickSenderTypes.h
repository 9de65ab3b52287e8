#pragma once

// What a one-shot send to a computer can end in, and where it dials: shared by the sender and the
// race it runs.

#include "Kelvor/core/Links.h"
#include "Kelvor/tv/TVQuickSender.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace QuickSender {

enum class Failure {
    noComputer,    // no computer given, and the selection is not a paired TV
    notPaired,     // no pairing secret for the computer
    unreachable,   // every connection failed, or the time limit passed before the delivery finished
};
QString toRaw(Failure failure);

// The final write on the winning connection failed; the text is the system's.
struct WriteError {
    QString text;
    friend bool operator==(const WriteError &, const WriteError &) = default;
};

using Error = std::variant<Failure, TVQuickSender::Failure, WriteError>;
// The case name, and for a case with a text the text quoted in parentheses: unreachable,
// needsPairing, failed("…"), writeError("…").
QString textForm(const Error &error);

// None when the payload was delivered.
using Outcome = std::optional<Error>;
using Completion = std::function<void(const Outcome &)>;

// A computer's DNS-SD service, dialled by name.
struct ServiceName {
    QString name;
    QString type;
    QString domain;
    friend bool operator==(const ServiceName &, const ServiceName &) = default;
};
using Endpoint = std::variant<ServiceName, LinkEndpoint>;

// How long the winner stays open after its write went out, so the host reads it before the close.
inline constexpr double lingerDelay = 0.3;
inline const QString senderName = QStringLiteral("Widget");
inline const QString senderPlatform = QStringLiteral("ios");

} // namespace QuickSender

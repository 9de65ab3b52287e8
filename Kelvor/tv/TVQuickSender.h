#pragma once

// One short-lived connection to a paired TV, for the intents and widgets that act without the
// app's connection object: makes the TV's driver, translates the messages, connects, sends the
// commands once the TV is connected, waits 0.4 s and disconnects, all within a time limit. Each
// call owns its driver from creation to release; nothing else is kept between calls.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"
#include "Kelvor/tv/TVDrivers.h"

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace TVQuickSender {

namespace Failures {
// The driver's sentence.
struct Failed { QString text; friend bool operator==(const Failed &, const Failed &) = default; };
// The TV asked for approval or a code: it must be paired from the app first.
struct NeedsPairing { friend bool operator==(const NeedsPairing &, const NeedsPairing &) = default; };
// Nothing decisive within the time limit.
struct Timeout { friend bool operator==(const Timeout &, const Timeout &) = default; };
} // namespace Failures

using Failure = std::variant<Failures::Failed, Failures::NeedsPairing, Failures::Timeout>;

// The case name, and for a case with a text the text quoted in parentheses: failed("…"), with
// quotes and backslashes escaped.
QString textForm(const Failure &failure);

// None when the commands went out.
using Outcome = std::optional<Failure>;
using Completion = std::function<void(const Outcome &)>;

// How long the call lingers after connected, so the TV takes the commands before the close.
inline constexpr double settleDelay = 0.4;

// May be called from any thread; the work runs on the main thread, and the completion runs there
// exactly once, never from inside this call. The driver comes from makeDriver (tests hand in their
// own).
void send(std::vector<RemoteMessage> messages, const TVDevice &tv, double timeout, Completion completion,
          TVDriverFactory makeDriver = makeTVDriver);

} // namespace TVQuickSender

#pragma once

// One short-lived connection to a computer, for the intents and widgets that act without the app's
// connection object (perhaps without the app running at all): dials every way of reaching the
// computer at once (its DNS-SD service, each local and each Tailscale address; never Bluetooth),
// writes one payload on the first connection that is ready, a hello naming the sender "Widget"
// followed by the messages, and closes. With no computer given, a selected TV gets the messages
// through the one-shot TV sender instead. Nothing is kept between calls.

#include "Kelvor/client/QuickSenderTypes.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace QuickSender {

// Where to dial, in dialling order, duplicates kept: the service named after the computer, each
// local address, each Tailscale address (the last two at the control port).
std::vector<Endpoint> endpoints(const Computer &computer);
// The bytes written on the winner: the hello frame, then one frame per message. A message that
// does not encode is a frame of length zero.
QByteArray payload(const std::vector<RemoteMessage> &messages);

// Call on the main thread. The race runs on a thread of its own; the completion runs on the main
// thread exactly once, never from inside this call. Failing before any network activity:
// noComputer, notPaired.
void send(std::vector<RemoteMessage> messages, const std::optional<Computer> &computer, double timeout,
          Completion completion);

// The same for command-line programs: runs the main event loop (which the TV path needs) until the
// outcome is known and the connections are closed, then returns the outcome. Needs the
// application object; call on the main thread outside any other wait.
Outcome sendAndWait(std::vector<RemoteMessage> messages, const std::optional<Computer> &computer, double timeout);

} // namespace QuickSender

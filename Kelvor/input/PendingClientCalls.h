#pragma once

// Calls the main screen's views make on the connection object for members it does not have yet.
// Each stands for the member named beside it and does nothing until that member exists; then its
// body becomes that member's call, and the views need not change.

#include <QString>

class RemoteClient;

namespace PendingClientCalls {

// RemoteClient::disconnectTV, then RemoteClient::connectTV: a fresh driver tries again.
void retryTV(RemoteClient &client);
// RemoteClient::toggleTVArrows.
void toggleTVArrows(RemoteClient &client);

} // namespace PendingClientCalls

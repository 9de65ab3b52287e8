#include "Kelvor/input/PendingClientCalls.h"

namespace PendingClientCalls {

void submitCode(RemoteClient &, const QString &) {}
void retryTV(RemoteClient &) {}
void toggleScreen(RemoteClient &) {}
void retryScreen(RemoteClient &) {}
void toggleTVArrows(RemoteClient &) {}

} // namespace PendingClientCalls

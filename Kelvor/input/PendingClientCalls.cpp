#include "Kelvor/input/PendingClientCalls.h"

namespace PendingClientCalls {

void retryTV(RemoteClient &) {}
void toggleScreen(RemoteClient &) {}
void retryScreen(RemoteClient &) {}
void toggleTVArrows(RemoteClient &) {}

} // namespace PendingClientCalls

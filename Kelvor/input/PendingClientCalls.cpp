/*
 * Empty bodies: both calls return without touching the client.
 */
#include "Kelvor/input/PendingClientCalls.h"

namespace PendingClientCalls {

void retryTV(RemoteClient &) {}
void toggleTVArrows(RemoteClient &) {}

} // namespace PendingClientCalls

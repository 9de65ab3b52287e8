#pragma once

// Ending the program as the desktop asks it to (logout, kill, Ctrl+C, a closed terminal): SIGTERM,
// SIGINT and SIGHUP quit the application's event loop, so everything on the normal way out still
// runs (the user's volume put back, the log written to the end). A second such signal ends the
// process at once, for when the way out itself hangs.

#include <functional>

namespace QuitSignals {

// Installs the handlers, once per process, after the application object exists. onSignal runs on
// the main thread for the first signal, with its number, before the quit. False when they could
// not be installed.
bool install(std::function<void(int signal)> onSignal = {});

// The name of one of those signals ("SIGTERM").
const char *nameOf(int signal);

} // namespace QuitSignals

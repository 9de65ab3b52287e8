#pragma once

// Ending the program as the desktop asks it to (logout, kill, Ctrl+C or Ctrl+\, a closed terminal):
// SIGTERM, SIGINT, SIGQUIT and SIGHUP quit the application's event loop, so everything on the normal
// way out still runs (the user's volume put back, the log written to the end). A further such
// signal (a logout sends SIGTERM, then SIGHUP) ends the process without waiting for the way out,
// which may hang, once the last words set below have run.

#include <functional>

namespace QuitSignals {

// Installs the handlers, once per process, after the application object exists. onSignal runs on
// the main thread for the first signal, with its number, before the quit. False when they could
// not be installed.
bool install(std::function<void(int signal)> onSignal = {});

// What must still be done when a further signal ends the process: it runs on a thread of its own
// (the main thread may be the one that hangs), a few seconds at most, and then the process ends
// as that signal ends it. From any thread; the last one set counts.
void setLastWords(std::function<void()> work);

// The name of one of those signals ("SIGTERM").
const char *nameOf(int signal);

} // namespace QuitSignals

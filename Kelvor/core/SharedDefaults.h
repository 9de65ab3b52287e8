#pragma once

// The app group that the app and the widget program share, and its defaults suite. Everything of
// the core that lives in the group (the log, the secret store, the stores, the app-list cache)
// starts here; this file itself depends on nothing else of the core.

#include <QString>

class Defaults;

// The app group (and the name of its defaults suite and of the shared keychain access group).
inline const QString appGroupID = QStringLiteral("group.com.zentu.kelvor");

// The app group's suite, opened once per process; the standard defaults when it cannot be opened.
const Defaults &sharedDefaults();

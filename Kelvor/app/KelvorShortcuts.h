#pragma once

// The app's ready-made voice phrases for the device intents. The platform keeps no registry of such
// phrases yet, so refreshing their parameters at launch has nothing to tell.

struct KelvorShortcuts {
    // Fire-and-forget: asks the system to refresh the phrases that name a device.
    static void updateAppShortcutParameters() {}
};

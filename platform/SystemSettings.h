#pragma once

// The system's settings where the user lets an app use the camera. Linux has no page per app:
// the nearest is the desktop's own camera (privacy) settings, where the desktop has them.

namespace SystemSettings {

// Opens the camera settings of the desktop's settings program, when one is installed; fire and
// forget, as a request to the system.
void openCameraSettings();

} // namespace SystemSettings

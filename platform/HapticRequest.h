#pragma once

#include <optional>

// One request for haptic feedback, as the phone's feedback generators and the watch know them.
// Linux phones and desktops have no vibration API we can rely on, so the platform layer records
// requests instead of playing them; the input code only ever builds these values.
struct HapticRequest {
    enum class Kind { impact, notification, selection, watch };
    enum class ImpactStyle { light, medium, heavy, soft, rigid };
    enum class Notification { success, warning, error };
    // The watch's own feedback types, in the order of their platform values (click is 8).
    enum class WatchType { notification, directionUp, directionDown, success, failure, retry, start, stop, click };

    Kind kind = Kind::impact;
    ImpactStyle style = ImpactStyle::medium;                  // impact only
    Notification notification = Notification::success;      // notification only
    std::optional<double> intensity;                         // impact only; none = the generator's own
    WatchType watchType = WatchType::click;                  // watch only

    static HapticRequest impact(ImpactStyle style, std::optional<double> intensity = std::nullopt)
    {
        HapticRequest r;
        r.kind = Kind::impact;
        r.style = style;
        r.intensity = intensity;
        return r;
    }
    static HapticRequest notify(Notification type)
    {
        HapticRequest r;
        r.kind = Kind::notification;
        r.notification = type;
        return r;
    }
    static HapticRequest watch(WatchType type)
    {
        HapticRequest r;
        r.kind = Kind::watch;
        r.watchType = type;
        return r;
    }
    static HapticRequest selection()
    {
        HapticRequest r;
        r.kind = Kind::selection;
        return r;
    }

    friend bool operator==(const HapticRequest &, const HapticRequest &) = default;
};

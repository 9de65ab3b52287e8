#pragma once

// What the trackpad shows under the fingers, as values on the media clock: one glow per finger
// (fading in on landing, sticking to the finger, fading and shrinking after the lift) and a ripple
// after each tap. The surface draws from this every frame; nothing here knows about drawing.

#include "Kelvor/input/TrackpadEngine.h"

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

class TrackpadGlows {
public:
    static constexpr double glowSize = 120;        // points, square, centred on the finger
    static constexpr double fadeInTime = 0.25;     // the default implicit animation
    static constexpr double fadeOutTime = 0.25;
    static constexpr double fadeOutScale = 0.7;
    static constexpr double rippleDiameter = 52;
    static constexpr double rippleLineWidth = 2;
    static constexpr double rippleOpacity = 0.6;   // of the tint, for the stroke
    static constexpr double rippleTime = 0.38;
    static constexpr double rippleScaleFrom = 0.4;
    static constexpr double rippleScaleTo = 1.5;

    enum class Look { normal, drag };
    // The alpha of the tint at the gradient stops 0, 0.45 and 1.
    struct Stops { double at0, at45, at1; };
    static Stops stops(Look look);

    struct Glow {
        std::int64_t touch = 0;
        QPointF point;
        Look look = Look::normal;
        double born = 0;
        std::optional<double> lifted;   // when its finger lifted: fading out since
    };
    struct Ripple {
        QPointF point;
        double born = 0;
    };
    // One thing to draw at a moment: where, how large (1 = its natural size) and how opaque.
    struct Sprite {
        QPointF point;
        double scale = 1;
        double opacity = 1;
    };

    // Takes one feedback event of the engine at time `now`. Ripples are dropped while `reduceMotion` is on.
    void apply(const TrackpadFeedbackEvent &event, double now, bool reduceMotion);

    // Drops what has finished by `now`; true while anything is left to draw.
    bool prune(double now);

    const std::vector<Glow> &glows() const { return m_glows; }
    const std::vector<Ripple> &ripples() const { return m_ripples; }
    static Sprite sprite(const Glow &glow, double now);
    static Sprite sprite(const Ripple &ripple, double now);

private:
    Glow *live(std::int64_t touch);

    std::vector<Glow> m_glows;
    std::vector<Ripple> m_ripples;
};

/*
 * Keeps the glows and ripples that the engine's feedback events call for, and works out how each
 * looks at a given moment. apply adds or changes entries, prune drops the finished ones and tells
 * whether any are left, and sprite derives the look from the stored times alone, so nothing
 * advances from frame to frame. All of them need times from the same clock.
 */
#include "Kelvor/input/TrackpadGlows.h"

#include <QEasingCurve>

#include <algorithm>

namespace {

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// The ease-out timing curve of the ripple: a cubic Bézier through (0.0, 0.0), (0.58, 1.0).
double easeOut(double progress)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(clamp01(progress));
}

} // namespace

TrackpadGlows::Stops TrackpadGlows::stops(Look look)
{
    return look == Look::drag ? Stops{0.55, 0.18, 0} : Stops{0.32, 0.08, 0};
}

// A touch number can occur twice, once in a glow still fading out and once in a new one; only the
// one not yet lifted follows the finger.
TrackpadGlows::Glow *TrackpadGlows::live(std::int64_t touch)
{
    for (Glow &g : m_glows)
        if (g.touch == touch && !g.lifted)
            return &g;
    return nullptr;
}

void TrackpadGlows::apply(const TrackpadFeedbackEvent &event, double now, bool reduceMotion)
{
    if (auto add = std::get_if<TrackpadFeedback::AddGlow>(&event)) {
        m_glows.push_back({add->touch, add->point, Look::normal, now, std::nullopt});
    } else if (auto move = std::get_if<TrackpadFeedback::MoveGlow>(&event)) {
        if (Glow *g = live(move->touch))
            g->point = move->point;
    } else if (auto fade = std::get_if<TrackpadFeedback::FadeGlow>(&event)) {
        // Only marks the lift; the glow stays listed until prune finds its fade over.
        if (Glow *g = live(fade->touch))
            g->lifted = now;
    } else if (std::holds_alternative<TrackpadFeedback::DragLook>(event)) {
        for (Glow &g : m_glows)
            if (!g.lifted)
                g.look = Look::drag;
    } else if (auto ripple = std::get_if<TrackpadFeedback::Ripple>(&event)) {
        if (!reduceMotion)
            m_ripples.push_back({ripple->point, now});
    }
}

bool TrackpadGlows::prune(double now)
{
    std::erase_if(m_glows, [now](const Glow &g) { return g.lifted && now - *g.lifted >= fadeOutTime; });
    std::erase_if(m_ripples, [now](const Ripple &r) { return now - r.born >= rippleTime; });
    return !m_glows.empty() || !m_ripples.empty();
}

TrackpadGlows::Sprite TrackpadGlows::sprite(const Glow &glow, double now)
{
    // A glow lifted while still fading in fades out from where it had got to.
    const double fadeIn = [&] {
        const double until = glow.lifted.value_or(now);
        return clamp01((until - glow.born) / fadeInTime);
    }();
    if (!glow.lifted)
        return {glow.point, 1, fadeIn};
    const double out = clamp01((now - *glow.lifted) / fadeOutTime);
    // Lifted halfway through the fade-in, a glow starts from 0.5, and halfway through the fade-out
    // it is at 0.25.
    return {glow.point, 1 + (fadeOutScale - 1) * out, fadeIn * (1 - out)};
}

TrackpadGlows::Sprite TrackpadGlows::sprite(const Ripple &ripple, double now)
{
    // One eased progress drives both values, so the ripple reaches its full size just as it
    // vanishes.
    const double p = easeOut((now - ripple.born) / rippleTime);
    return {ripple.point, rippleScaleFrom + (rippleScaleTo - rippleScaleFrom) * p, 1 - p};
}

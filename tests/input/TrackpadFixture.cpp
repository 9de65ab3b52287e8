/*
 * Builds synthetic touches for a trackpad engine and turns the messages it sends into short text.
 * The Pad constructor hooks the engine's callbacks to vectors and counters, so a test acts through
 * down, move, slide or later and then reads what was recorded. m_where keeps the last position by
 * finger id: it supplies the previous location of the next touch, and a lift erases the entry. Put
 * a finger down before sliding or lifting it, because looking up an unknown id there yields (0,0).
 */
#include "TrackpadFixture.h"

#include <cmath>
#include <type_traits>

namespace test {
namespace {

// Two decimals keep floating-point noise out of expected strings: 5.456 becomes 546 / 100, "5.46".
// QString::number prints six significant digits by default, so 12345.67 comes out as "12345.7".
QString num(double v)
{
    const double rounded = std::round(v * 100) / 100 + 0.0;   // + 0.0 turns -0 into 0
    return QString::number(rounded);
}

} // namespace

QString caseOf(const RemoteMessage &message)
{
    const QString text = describe(message);
    const auto paren = text.indexOf(u'(');
    return paren < 0 ? text : text.left(paren);
}

QString describe(const RemoteMessage &message)
{
    // Where an integer and strings mix, the integer gets its own arg call and fills the lowest
    // marker, %1; the multi-string call then fills the markers left over.
    return std::visit(
        [](const auto &m) -> QString {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Msg::TouchDown>)
                return u"touchDown"_qs;
            else if constexpr (std::is_same_v<T, Msg::Move>)
                return u"move(%1,%2)"_qs.arg(num(m.dx), num(m.dy));
            else if constexpr (std::is_same_v<T, Msg::Click>)
                return u"click(%1)"_qs.arg(toRaw(m.button));
            else if constexpr (std::is_same_v<T, Msg::Button>)
                return u"button(%1,%2)"_qs.arg(toRaw(m.button), m.down ? u"down"_qs : u"up"_qs);
            else if constexpr (std::is_same_v<T, Msg::Tap>)
                return u"tap(%1)"_qs.arg(m.fingers);
            else if constexpr (std::is_same_v<T, Msg::ScrollBegan>)
                return u"scrollBegan"_qs;
            else if constexpr (std::is_same_v<T, Msg::Scroll>)
                return u"scroll(%1,%2)"_qs.arg(num(m.dx), num(m.dy));
            else if constexpr (std::is_same_v<T, Msg::ScrollEnded>)
                return u"scrollEnded(%1,%2)"_qs.arg(num(m.vx), num(m.vy));
            else if constexpr (std::is_same_v<T, Msg::Pinch>)
                return u"pinch(%1,%2,%3)"_qs.arg(m.fingers).arg(num(m.scale), toRaw(m.phase));
            else if constexpr (std::is_same_v<T, Msg::Swipe>)
                return u"swipe(%1,%2,%3,%4)"_qs.arg(m.fingers).arg(num(m.dx), num(m.dy), toRaw(m.phase));
            else if constexpr (std::is_same_v<T, Msg::TouchAt>)
                return u"touchAt(%1,%2,%3)"_qs.arg(num(m.x), num(m.y)).arg(m.phase);
            else
                return u"other"_qs;   // the touch surfaces send none of the other messages
        },
        message);
}

QStringList describe(const std::vector<RemoteMessage> &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << describe(m);
    return out;
}

QStringList collapsed(const QStringList &list)
{
    QStringList out;
    for (qsizetype i = 0; i < list.size();) {
        qsizetype j = i;
        // Only neighbours are compared, so a, a, b, a gives "a…", b, a. The entry at i equals
        // itself, so j moves at least one past i and the outer loop ends.
        while (j < list.size() && list[j] == list[i])
            ++j;
        out << (j - i > 1 ? list[i] + u"…"_qs : list[i]);
        i = j;
    }
    return out;
}

// The callbacks capture this, so a Pad must stay where it was built; a copy's engine would still
// record into the original.
Pad::Pad()
{
    engine.send = [this](const RemoteMessage &m) { sent.push_back(m); };
    engine.haptic = [this](const HapticRequest &h) { haptics.push_back(h); };
    engine.prepareHaptic = [this](HapticRequest::ImpactStyle s) { prepared.push_back(s); };
    engine.feedback = [this](const TrackpadFeedbackEvent &e) { shown.push_back(e); };
    engine.fastTouches = [this](bool on) { fastTouches.push_back(on); };
    engine.holdTimerChanged = [this](std::optional<double> d) { holdTimer.push_back(d); };
    engine.wheelTimerChanged = [this](std::optional<double> d) { wheelTimer.push_back(d); };
    engine.onFirstTouch = [this] { ++firstTouches; };
    engine.stats = [this](int samples) {
        ++statEvents;
        statSamples += samples;
    };
}

std::vector<Touch> Pad::touches(std::initializer_list<Finger> fingers)
{
    std::vector<Touch> out;
    for (const Finger &f : fingers) {
        Touch t;
        t.id = f.id;
        t.location = f.at;
        t.timestamp = now();
        // Read the old position before the next lines overwrite it. A finger not seen before keeps
        // the default previousLocation.
        if (auto it = m_where.find(f.id); it != m_where.end())
            t.previousLocation = it->second;
        m_where[f.id] = f.at;
        out.push_back(t);
    }
    return out;
}

std::vector<Touch> Pad::lifted(std::initializer_list<std::int64_t> ids)
{
    std::vector<Touch> out;
    for (auto id : ids) {
        Touch t;
        t.id = id;
        t.location = m_where[id];
        t.timestamp = now();
        // Forgetting the id lets it land again later as a new finger, with no previous location.
        m_where.erase(id);
        out.push_back(t);
    }
    return out;
}

void Pad::down(std::initializer_list<Finger> fingers)
{
    engine.touchesBegan(touches(fingers), now());
}

void Pad::move(std::initializer_list<Finger> fingers)
{
    engine.touchesMoved(touches(fingers), now());
}

// Needs at least one sample, since the last one gives the touch its location and timestamp. The
// event itself still carries the clock's time.
void Pad::moveCoalesced(std::int64_t id, const std::vector<TouchSample> &samples)
{
    Touch t;
    t.id = id;
    t.location = samples.back().location;
    t.timestamp = samples.back().timestamp;
    t.previousLocation = m_where[id];
    t.coalesced = samples;
    m_where[id] = t.location;
    const std::vector<Touch> list{t};
    engine.touchesMoved(list, now());
}

void Pad::up(std::initializer_list<std::int64_t> ids)
{
    engine.touchesEnded(lifted(ids), now());
}

void Pad::cancel(std::initializer_list<std::int64_t> ids)
{
    engine.touchesCancelled(lifted(ids), now());
}

void Pad::later(double seconds)
{
    // The clock moves first, so a deadline reached within this step is due when poll looks. A long
    // jump polls once, at its end.
    clock.advance(seconds);
    engine.poll(now());
}

// The offset applies to each step: four steps of (5,0) travel 20 points. Time passes before each
// move, and the listed fingers share one event per step.
void Pad::slide(std::initializer_list<std::int64_t> ids, QPointF by, int steps, double stepTime)
{
    for (int i = 0; i < steps; ++i) {
        later(stepTime);
        std::vector<Touch> list;
        for (auto id : ids) {
            Touch t;
            t.id = id;
            t.previousLocation = m_where[id];
            t.location = m_where[id] + by;
            t.timestamp = now();
            m_where[id] = t.location;
            list.push_back(t);
        }
        engine.touchesMoved(list, now());
    }
}

QStringList Pad::names() const
{
    QStringList out;
    for (const auto &m : sent)
        out << caseOf(m);
    return out;
}

QStringList Pad::described() const
{
    return describe(sent);
}

} // namespace test

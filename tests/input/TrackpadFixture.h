#pragma once

// A trackpad engine on a manual clock, with every output recorded, and fingers that tests place
// by id. Every touch event is stamped with the clock's current time.

#include "Kelvor/input/TrackpadEngine.h"
#include "platform/MediaClock.h"
#include "TestSupport.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <ostream>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace test {

// A compact, rounded text form of the messages the touch surfaces send ("scroll(0,5.4)",
// "pinch(2,1.3,began)", "touchAt(0.5,0.25,1)").
QString describe(const RemoteMessage &message);
QStringList describe(const std::vector<RemoteMessage> &messages);
QString caseOf(const RemoteMessage &message);
// Runs of two or more equal entries become one entry followed by "…" ("move", "move" -> "move…").
QStringList collapsed(const QStringList &list);

// The messages of one case, in the order they were sent.
template <typename T> std::vector<T> messagesOf(const std::vector<RemoteMessage> &sent)
{
    std::vector<T> out;
    for (const auto &m : sent)
        if (auto p = std::get_if<T>(&m))
            out.push_back(*p);
    return out;
}

struct Finger {
    std::int64_t id;
    QPointF at;
};

class Pad {
public:
    static constexpr double start = 1000;

    Pad();

    void down(std::initializer_list<Finger> fingers);
    void move(std::initializer_list<Finger> fingers);
    // Moves one finger through these samples, all in one event at the clock's time.
    void moveCoalesced(std::int64_t id, const std::vector<TouchSample> &samples);
    void up(std::initializer_list<std::int64_t> ids);
    void cancel(std::initializer_list<std::int64_t> ids);
    // A wheel or touchpad scroll event at the clock's time.
    void wheel(Qt::ScrollPhase phase, QPointF delta = {}) { engine.wheelScrolled(phase, delta, now()); }
    // Lets time pass, firing the hold timer when its deadline is reached.
    void later(double seconds);
    double now() const { return clock.value(); }
    // Moves every listed finger by the same offset, in steps of the given time apart.
    void slide(std::initializer_list<std::int64_t> ids, QPointF by, int steps, double stepTime);

    QStringList names() const;        // case names, in order
    QStringList described() const;    // describe() of each, in order
    template <typename T> std::vector<T> sentOf() const { return test::messagesOf<T>(sent); }
    std::vector<HapticRequest> impacts() const { return haptics; }

    MediaClock::Manual clock{start};
    TrackpadEngine engine;
    std::vector<RemoteMessage> sent;
    std::vector<HapticRequest> haptics;
    std::vector<HapticRequest::ImpactStyle> prepared;
    std::vector<TrackpadFeedbackEvent> shown;
    std::vector<bool> fastTouches;
    std::vector<std::optional<double>> holdTimer;
    std::vector<std::optional<double>> wheelTimer;
    int firstTouches = 0;
    int statEvents = 0;
    int statSamples = 0;

private:
    std::vector<Touch> touches(std::initializer_list<Finger> fingers);
    std::vector<Touch> lifted(std::initializer_list<std::int64_t> ids);
    std::map<std::int64_t, QPointF> m_where;
};

} // namespace test

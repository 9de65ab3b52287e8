/*
 * Turns the move times gathered since the last call into one line of text, then empties the
 * counters, so each summary covers only its own interval.
 */
#include "Kelvor/client/PhoneStats.h"

#include <algorithm>

namespace {

QString oneDecimal(double value)
{
    // Never through the locale: a Romanian one would write "16,7".
    return QString::number(value, 'f', 1);
}

} // namespace

std::optional<QString> PhoneStats::summary()
{
    // One time makes no gap, and n - 1 below would wrap around with none.
    if (times.size() < 2) {
        clear();
        return std::nullopt;
    }
    std::vector<double> gaps;
    gaps.reserve(times.size() - 1);
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back((times[i] - times[i - 1]) * 1000);
    std::sort(gaps.begin(), gaps.end());
    const size_t n = gaps.size();
    // Index p * n rounded down, no interpolation: of 4 gaps p50 is the third smallest; 1.0 gives
    // 4, held to the last index, 3.
    const auto percentile = [&](double p) { return gaps[std::min(n - 1, size_t(p * double(n)))]; };
    const double perEvent = events >= 1 ? double(coalesced) / double(events) : 0;

    const QString text = u"moves=%1 sampleGap p50=%2 p95=%3 max=%4 ms, touchEvents=%5 samples/event=%6"_qs
                             .arg(QString::number(times.size()), oneDecimal(percentile(0.5)),
                                  oneDecimal(percentile(0.95)), oneDecimal(percentile(1.0)), QString::number(events),
                                  QString::number(perEvent, 'f', 2));
    clear();
    return text;
}

void PhoneStats::clear()
{
    times.clear();
    events = 0;
    coalesced = 0;
}

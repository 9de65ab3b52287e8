#pragma once

// The monotonic clock of time-outs and round trips, in seconds. Tests install a manual clock.
namespace MediaClock {

double now();

// While one of these lives, now() reads it instead of the system clock.
class Manual {
public:
    explicit Manual(double start = 0);
    ~Manual();
    Manual(const Manual &) = delete;
    Manual &operator=(const Manual &) = delete;

    void set(double seconds);
    void advance(double seconds);
    double value() const;

private:
    double m_value;
};

} // namespace MediaClock

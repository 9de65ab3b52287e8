#pragma once

// The system's output volume as the volume-button capture sees it: a fraction of the output's
// normal level (1.0 is 100 %), watched and set. Implementations deliver every report on the main
// thread.

#include <functional>
#include <optional>

class OutputVolume {
public:
    virtual ~OutputVolume() = default;

    // Each volume the output reports, the first one once it is known; main thread.
    std::function<void(double volume)> onVolume;

    // Starts watching (and connects to the sound server) unless it already does.
    virtual void open() = 0;
    // The last volume reported; none until the output told one, or while no server answers.
    virtual std::optional<double> volume() const = 0;
    // Asks the output to take this volume; does nothing while the output is unknown.
    virtual void setVolume(double volume) = 0;
};

#pragma once

// The system's output volume as the volume-button capture sees it: a fraction of the output's
// normal level (1.0 is 100 %), watched and set. The output followed is the one the system plays
// through, and that can change (headphones plugged in), so each is known by its name. Implementations
// deliver every report on the main thread.

#include <QString>

#include <functional>
#include <optional>

class OutputVolume {
public:
    virtual ~OutputVolume() = default;

    // Each volume the output followed reports, the first one once it is known. When the system moves
    // to another output, that output's first report comes here too, output() naming it already.
    std::function<void(double volume)> onVolume;

    // Starts watching (and connects to the sound server) unless it already does.
    virtual void open() = 0;
    // The output followed now, and its last volume reported; none until the output told one, or
    // while no server answers.
    virtual std::optional<QString> output() const = 0;
    virtual std::optional<double> volume() const = 0;
    // Asks the output followed to take this volume; does nothing while it is unknown.
    virtual void setVolume(double volume) = 0;
    // Asks the output of that name, followed now or before, to take this volume; does nothing for
    // one never followed.
    virtual void setVolumeOf(const QString &output, double volume) = 0;
    // Waits, a short while at most, until the outputs have taken what was asked of them so far:
    // for a process about to end, whose requests would otherwise die with it.
    virtual void finishChanges() {}
};

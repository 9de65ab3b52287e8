#pragma once

// The volume buttons as input. No event tells of them, so while capture runs the output volume is
// held at the centre of its range: a button step moves it away, the direction is reported as one
// press, and the volume goes back to the centre. When capture stops the volume the user had is
// put back, on the very output it was taken from: when the system moves to another output during
// capture (headphones plugged in), the one left gets its volume back and the new one is captured
// from its own, with no press for the move. Main thread only.

#include "platform/OutputVolume.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class VolumeButtons : public QObject {
    Q_OBJECT
public:
    static constexpr double centre = 0.5;          // of the output's normal level
    static constexpr float threshold = 0.01f;      // a smaller move is no press
    static constexpr double settleSeconds = 0.3;   // a recentring counts as done after this at most

    // The process's one instance, on the sound server's default sink; never released. When the
    // application quits, its capture stops and the user's volume is back before the process ends.
    static VolumeButtons &shared();

    explicit VolumeButtons(std::unique_ptr<OutputVolume> output, QObject *parent = nullptr);
    ~VolumeButtons() override;

    // +1 for a press up, -1 for a press down.
    std::function<void(int direction)> onPress = [](int) {};

    // Each does nothing in the state it would lead to, so callers may call either at any time.
    void start();
    void stop();
    // Stops, then waits (briefly) until the output has the user's volume back: for a process about
    // to end.
    void stopAndFinish();

    // Where the volume comes from from now on; capture, if running, stops first.
    void setOutput(std::unique_ptr<OutputVolume> output);
    OutputVolume &output() { return *m_output; }

    bool isCapturing() const { return m_capturing; }
    bool isResetting() const { return m_resetting; }
    // The volume to restore on stop, and the output it belongs to; none until the output told it.
    std::optional<double> original() const { return m_original; }
    std::optional<QString> captured() const { return m_captured; }

    // A volume the output reported.
    void volumeChanged(double volume);

private:
    void recenter();
    void attach();
    // Gives the captured output its volume back and forgets both.
    void restore();
    // Takes this volume of the output followed now as the user's, and holds the centre from it.
    void capture(double volume);

    std::unique_ptr<OutputVolume> m_output;
    bool m_capturing = false;
    bool m_resetting = false;
    std::optional<double> m_original;
    std::optional<QString> m_captured;
    // Bumped by stop: delayed work of an earlier capture finds it changed and does nothing.
    quint64 m_generation = 0;
};

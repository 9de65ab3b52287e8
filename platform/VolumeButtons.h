#pragma once

// The volume buttons as input. No event tells of them, so while capture runs the output volume is
// held at the centre of its range: a button step moves it away, the direction is reported as one
// press, and the volume goes back to the centre. When capture stops the volume the user had is
// put back, on the very output it was taken from: when the system moves to another output during
// capture (headphones plugged in), the one left gets its volume back and the new one is captured
// from its own, with no press for the move.
//
// The user's volume of an output is kept channel by channel (the balance between them is the
// user's too), by the output's name, until the server confirms that output has it back: an output
// that is followed again before that is held from the same volume, never from the centre it still
// shows. An output that goes away while held (unplugged, or the sound server restarting) and comes
// back is held again from the same volume and gets it back when capture stops, or as soon as it is
// there when capture has stopped meanwhile. A sound server that went away is looked for again, ever
// less often, while capture runs or a volume is owed.
//
// What is owed can also be kept in a file, for a process that ends without giving it back (killed,
// crashed, the server or the output gone at the quit): the next one to keep it in the same file
// gives an output its volume back when it still sits exactly at the level it was held at, and
// leaves alone one the user has changed since. Main thread only.

#include "platform/OutputVolume.h"
#include "platform/OwedVolumes.h"

#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class VolumeButtons : public QObject {
    Q_OBJECT
public:
    using Channels = OutputVolume::Channels;

    static constexpr double centre = 0.5;          // of the output's normal level, on its loudest channel
    static constexpr float threshold = 0.01f;      // a smaller move is no press
    static constexpr double settleSeconds = 0.3;   // a recentring counts as done after this at most
    // The waits before each new look for a sound server that went away: doubled after each miss up
    // to the last, and back to the first once it answers.
    static constexpr double firstRetrySeconds = 0.5;
    static constexpr double lastRetrySeconds = 8;

    // The process's one instance, on the sound server's default sink; never released. When the
    // application quits, its capture stops and the user's volume is back before the process ends,
    // even when a further quit signal cuts the way out short.
    static VolumeButtons &shared();

    explicit VolumeButtons(std::unique_ptr<OutputVolume> output, QObject *parent = nullptr);
    ~VolumeButtons() override;

    // +1 for a press up, -1 for a press down.
    std::function<void(int direction)> onPress = [](int) {};
    // A line for the diagnostic log; an output's name in it is the sound server's, as it gave it.
    std::function<void(const QString &line)> onNote;

    // Keeps what is owed in the file at path from now on, and takes up what an earlier process
    // left there. Once per process: a later call does nothing.
    void keepOwedIn(const QString &path);

    // Each does nothing in the state it would lead to, so callers may call either at any time.
    void start();
    void stop();
    // Stops, then waits (briefly) until the output has the user's volume back: for a process about
    // to end.
    void stopAndFinish();

    // Where the volume comes from from now on; capture, if running, stops first, and what the
    // outputs before are owed is forgotten.
    void setOutput(std::unique_ptr<OutputVolume> output);
    OutputVolume &output() { return *m_output; }

    bool isCapturing() const { return m_capturing; }
    bool isResetting() const { return m_resetting; }
    // The output held at the centre now, and the volume it gets back; none until the output told it.
    std::optional<QString> captured() const { return m_captured; }
    std::optional<Channels> original() const;
    // The user's volume of each output held away from it, by name, until the output has it back
    // (an output left owed by an earlier process counts once it was found where it was held).
    QMap<QString, Channels> owed() const;

    // A volume the output reported.
    void volumeChanged(double volume);

private:
    struct Owed {
        Channels user;
        Channels held;             // what it was last asked to hold; none until then
        bool givingBack = false;   // its volume asked back, not confirmed yet
        bool fromBefore = false;   // left by an earlier process, the output not found since
    };

    void recenter();
    void attach();
    // Takes the output followed now as held, from its volume now unless it is owed one already.
    void capture();
    // Asks each owed output that is there, but this one, to take its volume back.
    void giveBack(const std::optional<QString> &except = std::nullopt);
    // An output left owed by an earlier process, there now: owed still when it sits where it was
    // held, forgotten when the user has moved it since.
    void settle(const QString &output);
    void appeared(const QString &output);
    void applied(const QString &output);
    void gone(const QString &output);
    void lost();
    // Tells the output, and the file, what is owed now.
    void keep();

    std::unique_ptr<OutputVolume> m_output;
    std::shared_ptr<OwedVolumes> m_store = std::make_shared<OwedVolumes>();
    bool m_keptInFile = false;
    bool m_keepFailed = false;   // told once until a keep succeeds again
    bool m_capturing = false;
    bool m_resetting = false;
    QMap<QString, Owed> m_owed;
    std::optional<QString> m_captured;
    // Bumped whenever the centre held is let go: delayed work of an earlier hold finds it changed
    // and does nothing.
    quint64 m_generation = 0;
    double m_retrySeconds = firstRetrySeconds;
    bool m_retryPending = false;
};

#pragma once

// A silent output of its own on the sound server of scripts/test-env, so parallel tests never move
// each other's volume. Its volume is set the way a user's volume keys would, through pactl.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace test {

// A sound server of the test's own, started as scripts/test-env starts the shared one, for a test
// that moves the default output: on the shared server the other tests' programs follow that output
// too. While it lives PULSE_SERVER names it, so pactl, libpulse and the programs the test starts
// all use it; it starts with one null sink as its default. As a desktop's server does, it keeps each
// output's last level across its restarts (module-device-restore).
class SoundServer {
public:
    SoundServer();   // check isRunning()
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    bool isRunning() const { return m_running; }
    // Ends the server and starts it again on the same socket, as a crash and a restart would: its
    // clients lose their connection and the sinks loaded since are gone. False when it did not
    // answer again.
    bool restart();
    // Ends it as a shutdown would (its state saved), and starts it again on the same socket; each
    // false when it did not.
    bool stop();
    bool start();

private:

    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_previous;
    bool m_hadPrevious = false;
    bool m_running = false;
};

class SoundSink {
public:
    // Loads a null sink with a fresh name; check isLoaded().
    SoundSink();
    ~SoundSink();   // unloads it
    SoundSink(const SoundSink &) = delete;
    SoundSink &operator=(const SoundSink &) = delete;

    bool isLoaded() const { return m_loaded; }
    QString name() const { return m_name; }
    // Unloads it and loads it again under the same name, as unplugging and plugging an output back
    // would; it comes back at the server's first volume. False when pactl failed.
    bool unload();
    bool load();

    // pactl set-sink-volume with this text ("80%", "+5%", "-5%"), or with one for each channel
    // ("60%", "30%"); false when pactl failed.
    bool setVolume(const QString &volume) const;
    bool setVolume(const QString &left, const QString &right) const;
    // Makes it the server's default output, as plugging it in would; false when pactl failed.
    bool makeDefault() const;

private:
    QString m_name;
    bool m_loaded = false;
};

// Runs pactl with the arguments; its standard output, none when it failed.
std::optional<QString> pactl(const QStringList &arguments);

} // namespace test

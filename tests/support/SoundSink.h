#pragma once

// A silent output of its own on the sound server of scripts/test-env, so parallel tests never move
// each other's volume. Its volume is set the way a user's volume keys would, through pactl.

#include <QString>

#include <optional>

namespace test {

class SoundSink {
public:
    // Loads a null sink with a fresh name; check isLoaded().
    SoundSink();
    ~SoundSink();   // unloads it
    SoundSink(const SoundSink &) = delete;
    SoundSink &operator=(const SoundSink &) = delete;

    bool isLoaded() const { return m_module.has_value(); }
    QString name() const { return m_name; }

    // pactl set-sink-volume with this text ("80%", "+5%", "-5%"); false when pactl failed.
    bool setVolume(const QString &volume) const;

private:
    QString m_name;
    std::optional<QString> m_module;
};

// Runs pactl with the arguments; its standard output, none when it failed.
std::optional<QString> pactl(const QStringList &arguments);

} // namespace test

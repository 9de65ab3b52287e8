#pragma once

// The output volume of one sink of the sound server, through libpulse (PulseAudio's client
// library, which PipeWire's pulse server speaks too). libpulse runs its own thread; every report
// hops to the main thread before it touches anything. Where no server answers, nothing is ever
// reported and setting the volume does nothing.

#include "platform/OutputVolume.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class PulseVolume : public QObject, public OutputVolume {
    Q_OBJECT
public:
    // Follows the sink the server uses by default, by its name, moving along when the server's
    // choice changes; never the "@DEFAULT_SINK@" alias, which would set whichever sink is the
    // default at the moment the request lands.
    static inline const QString defaultSink = QStringLiteral("@DEFAULT_SINK@");

    // sink: a sink's name, or defaultSink. server: a server address as libpulse takes it
    // ("unix:/run/…"); empty for the usual one (PULSE_SERVER, else the user's own). Nothing is
    // connected before open().
    explicit PulseVolume(QString sink = defaultSink, QString server = {}, QObject *parent = nullptr);
    ~PulseVolume() override;

    // Also connects again after the server went away.
    void open() override;
    std::optional<QString> output() const override { return m_output; }
    std::optional<double> volume() const override { return m_volume; }
    std::optional<Channels> channelsOf(const QString &output) const override;
    Channels rounded(const Channels &channels) const override;
    bool setChannelsOf(const QString &output, const Channels &channels) override;
    void finishChanges() override;
    void keepOwed(const QMap<QString, Channels> &owed) override;
    QStringList giveBackAtOnce() override;

    // Connected to the server and told the sink's volume.
    bool isReady() const { return m_volume.has_value(); }
    // The last open() found no server, or the server went away since; the next open() looks again.
    bool isLost() const { return m_lost; }

    struct Loop;

private:
    friend struct Loop;
    void report(const QString &sink, const Channels &channels);
    void applied(const QString &sink, const Channels &channels);
    void gone(const QString &sink);
    void lost();

    QString m_sink;
    QString m_server;
    std::unique_ptr<Loop> m_loop;   // made with the object, so another thread may reach it at any time
    std::optional<QString> m_output;   // the sink followed, as its reports name it
    // Its loudest channel as last reported or confirmed; only a different one is news.
    std::optional<double> m_volume;
    // Every sink there, with its channels as last reported or confirmed.
    QHash<QString, Channels> m_channels;
    bool m_lost = false;
};

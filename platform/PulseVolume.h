#pragma once

// The output volume of one sink of the sound server, through libpulse (PulseAudio's client
// library, which PipeWire's pulse server speaks too). libpulse runs its own thread; every report
// hops to the main thread before it touches anything. Where no server answers, nothing is ever
// reported and setting the volume does nothing.

#include "platform/OutputVolume.h"

#include <QObject>
#include <QString>

#include <memory>

class PulseVolume : public QObject, public OutputVolume {
    Q_OBJECT
public:
    // The sink the server uses by default; it follows the server's choice as that changes.
    static inline const QString defaultSink = QStringLiteral("@DEFAULT_SINK@");

    // server: a server address as libpulse takes it ("unix:/run/…"); empty for the usual one
    // (PULSE_SERVER, else the user's own). Nothing is connected before open().
    explicit PulseVolume(QString sink = defaultSink, QString server = {}, QObject *parent = nullptr);
    ~PulseVolume() override;

    void open() override;
    std::optional<double> volume() const override { return m_volume; }
    void setVolume(double volume) override;

    // Connected to the server and told the sink's volume.
    bool isReady() const { return m_reported.has_value(); }

    struct Loop;

private:
    friend struct Loop;
    void report(const QByteArray &channels);   // the sink's channel volumes, as a pa_cvolume
    void lost();

    QString m_sink;
    QString m_server;
    std::unique_ptr<Loop> m_loop;
    // The volume as last reported or, when asked for since, as asked for: a capture that starts
    // right after another restored the volume must take the restored one as the user's.
    std::optional<double> m_volume;
    std::optional<double> m_reported;   // only a different report is news
    QByteArray m_channels;   // the last pa_cvolume reported, so setting keeps the balance
};

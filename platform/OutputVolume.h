#pragma once

// The system's output volume as the volume-button capture sees it: each channel a fraction of the
// output's normal level (1.0 is 100 %), watched and set. The output followed is the one the system
// plays through, and that can change (headphones plugged in), so each is known by its name. Outputs
// come and go (unplugged, plugged back), and the sound server itself may go away and come back.
// Implementations deliver every report on the main thread.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class OutputVolume {
public:
    // An output's volume channel by channel, in the output's own channel order.
    using Channels = QList<double>;

    virtual ~OutputVolume() = default;

    // Each volume (its loudest channel) the output followed reports, the first one once it is
    // known. When the system moves to another output, that output's first report comes here too,
    // output() naming it already.
    std::function<void(double volume)> onVolume;
    // An output that is there: each one found on connecting, and each that comes (back) later; its
    // channels are known by then.
    std::function<void(const QString &output)> onAppeared;
    // An output that went away, the one followed among them.
    std::function<void(const QString &output)> onGone;
    // No server answers: the connection failed or was lost. Nothing is reported until a later
    // open() finds one.
    std::function<void()> onLost;
    // The server has confirmed that the output took the last channels asked of it (an earlier
    // request confirmed while a later one is on its way is not told).
    std::function<void(const QString &output)> onApplied;

    // Starts watching (and connects to the sound server) unless it already does.
    virtual void open() = 0;
    // The output followed now, and its last volume reported; none until the output told one, or
    // while no server answers.
    virtual std::optional<QString> output() const = 0;
    virtual std::optional<double> volume() const = 0;
    // The channels of the output of that name as last told or confirmed; none while it is not
    // there.
    virtual std::optional<Channels> channelsOf(const QString &output) const = 0;
    // These channels as the output keeps them (its own steps and limits): what it reports once it
    // took them.
    virtual Channels rounded(const Channels &channels) const { return channels; }
    // Asks the output of that name to take these channels (rounded); false, with nothing asked,
    // when that output is not there (or was never seen).
    virtual bool setChannelsOf(const QString &output, const Channels &channels) = 0;
    // Waits, a short while at most, until the outputs have taken what was asked of them so far, and
    // delivers what the server told meanwhile: for a process about to end, whose requests would
    // otherwise die with it.
    virtual void finishChanges() {}
    // The user's channels of each output held away from them, kept for giveBackAtOnce.
    virtual void keepOwed(const QMap<QString, Channels> &) {}
    // From any thread, for a process that must end now: gives each output kept by keepOwed that is
    // there its channels, takes no other request from then on, and waits as finishChanges does.
    // The outputs that took them, as far as the server confirmed it in time.
    virtual QStringList giveBackAtOnce() { return {}; }
};

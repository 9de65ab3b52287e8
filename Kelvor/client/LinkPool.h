#pragma once

// Every open link to the selected computer, and which of them carries input. The pool dials the
// ways to the computer that have no link, answers each link's readiness and pongs, pings and
// retires links on the tick, picks the active link, and turns input into what the active link
// carries best: moves as running sums on its motion channel, keep-alives there too, everything
// else on its stream. It tells its owner what the owner must decide (a host's introduction, its
// applications) or show (the rows, the active link) through the callbacks below.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/client/ClientTypes.h"
#include "Kelvor/client/PhoneStats.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/RemoteMessage.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

class LinkPool : public std::enable_shared_from_this<LinkPool> {
public:
    explicit LinkPool(ClientContext context);
    LinkPool(const LinkPool &) = delete;
    LinkPool &operator=(const LinkPool &) = delete;

    // Set once by the owner, which each of them holds weakly. The links hold the pool weakly too.
    std::function<void(Link &, const Msg::Hello &)> onHello;     // a host introduced itself
    std::function<void(const Msg::Apps &)> onApps;                // a host sent its applications
    std::function<void(bool granted)> onAccessibility;           // what each pong says of the permission
    std::function<void()> onChanged;                             // links or the active one changed: rows and state
    std::function<void()> onActiveChanged;                       // after onChanged, when another link is active
    std::function<void()> onBluetoothClosed;                     // a Bluetooth link went away

    // In the order they were attached; the pool is each link's only owner.
    const std::vector<std::shared_ptr<Link>> &links() const { return m_links; }
    const std::optional<QString> &activeID() const { return m_activeID; }
    Link *find(const QString &id) const;
    Link *active() const;
    const PhoneStats &stats() const { return m_stats; }

    // Dials every way to the computer that has no open link, each key at most once in the throttle.
    void dialMissing(const Computer &selected, const std::vector<Computer> &computers, const QString &secret,
                     const QString &manual, const std::optional<LinkEndpoint> &bonjour);
    // Takes the link in, replacing an open one under the same id.
    void attach(const std::shared_ptr<Link> &link);
    // Pings every ready link, closes those silent too long and those never ready.
    void tick();
    // Makes the lightest answering, verified link active (with a margin for the active one).
    void chooseActive();
    // Closes every link, forgets the dial times and starts the running sums again from zero.
    void closeAll();

    // Input for the active link; without one it is dropped, since stale input would only surprise.
    void send(const RemoteMessage &message);
    // A keep-alive on the active link's motion channel while the last input is recent.
    void sendKeepAlive();
    // One touch-moved event of the trackpad surface, carrying that many samples, for the second's
    // statistics.
    void countTouchEvent(int samples);
    // The second's pointer statistics with every ready link's round trip; none when the pointer
    // stood still. The statistics start again either way.
    std::optional<QString> statsLine();
    // One row per ready, verified link, fastest first.
    std::vector<LinkInfo> rows() const;

private:
    void ready(Link &link);
    void receive(Link &link, const RemoteMessage &message);
    void pong(Link &link, const Msg::Pong &pong);
    void closed(Link &link);
    void changed();

    ClientContext m_context;
    std::vector<std::shared_ptr<Link>> m_links;
    std::optional<QString> m_activeID;
    std::map<QString, double> m_lastDial;
    double m_totalX = 0, m_totalY = 0;   // running sums of the moves since the links were all closed
    double m_lastInput = 0;
    PhoneStats m_stats;
};

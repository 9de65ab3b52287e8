#pragma once

// The connection object's decisions about links, kept apart from the clock and the network so their
// limits can be checked directly: how links are weighed and the active one picked, where the
// selected computer is dialled and how often, what the tick does with each link, and the overall
// state. Times are seconds of the media clock.

#include "Kelvor/client/ClientTypes.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVModel.h"

#include <QString>

#include <optional>
#include <vector>

namespace LinkRanking {

inline constexpr double pongLimit = 3.5;           // a ready link silent longer than this is dead
inline constexpr double readyLimit = 8.0;          // a link not ready this long after opening is abandoned
inline constexpr double tvRetryDelay = 5.0;        // a failed TV driver is tried again after this
inline constexpr double dialThrottle = 4.0;        // a key is dialled at most once in this time
inline constexpr double candidateFreshness = 2.5;  // a link whose last pong is older carries no input
inline constexpr double takeOverMargin = 0.8;      // a newcomer must weigh less than this share of the active link

// A link's rank from its round trip: Tailscale and Bluetooth pay for the detour they usually are.
double weight(LinkKind kind, double rtt);

struct Candidate {
    QString id;
    LinkKind kind = LinkKind::local;
    std::optional<double> rtt;
};
// The link to make active among the candidates (ready, verified, answering), given the active one
// (when it still exists): a newcomer must weigh less than takeOverMargin of the active link to take over.
std::optional<QString> pickActive(const std::vector<Candidate> &candidates, const std::optional<QString> &current);

// Whether a key without an open link may be dialled now.
bool mayDial(std::optional<double> lastDial, double now);

struct Dial {
    QString key;
    LinkKind kind = LinkKind::local;
    LinkEndpoint endpoint;
};
// Every way to reach the selected computer, in dialling order; of each stored list only what
// HostAddresses::kept keeps.
std::vector<Dial> dialPlan(const Computer &selected, const std::vector<Computer> &computers, const QString &manual,
                           const std::optional<LinkEndpoint> &bonjour, bool bonjourReady);

// The round-trip estimate after one more sample.
double smoothedRtt(std::optional<double> rtt, double sample);
// Seconds as whole milliseconds, halves away from zero, saturating at the integer's range.
std::optional<int> milliseconds(std::optional<double> seconds);

enum class Verdict { leave, ping, close };
// What the tick does with a link: a ready link that has not answered for pongLimit is dead; one not
// ready readyLimit after it was opened is abandoned.
Verdict tickVerdict(bool ready, double now, double lastPong, double openedAt);

// Whether a failed TV driver is due for another attempt.
bool tvRetryDue(const std::optional<TVState> &tvState, double now, double lastAttempt);

// The state from the TV's state, else from the links.
ClientState deriveState(const std::optional<TVState> &tvState, bool hasActive, bool hasLinks,
                        const std::optional<QString> &selectedName, const std::optional<QString> &tvName);
// The state as the log writes it: searching, connecting, connected("Birou").
QString describe(const ClientState &state);

} // namespace LinkRanking

// Whether a host text lies in Tailscale's block 100.64.0.0/10: four numbers once the empty and
// non-numeric dot-separated pieces are dropped, the first 100, the second 64 to 127.
bool isTailscaleAddress(QStringView host);

#include "Kelvor/client/LinkRanking.h"

#include "Kelvor/core/HostAddresses.h"
#include "platform/Numbers.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// A Tailscale link pays half its round trip again and 5 ms; a Bluetooth link double and 20 ms.
constexpr double tailscaleFactor = 1.5, tailscaleDetour = 0.005;
constexpr double bluetoothFactor = 2.0, bluetoothDetour = 0.020;
// The share of a new round-trip sample in the smoothed estimate.
constexpr double sampleShare = 0.3;

// A piece of a host text as an integer: an optional sign and decimal digits, nothing else.
std::optional<qint64> integerPiece(QStringView piece)
{
    bool negative = false;
    if (!piece.isEmpty() && (piece.front() == u'+' || piece.front() == u'-')) {
        negative = piece.front() == u'-';
        piece = piece.sliced(1);
    }
    if (piece.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;   // too large for any integer we would compare
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

bool isTailscaleAddress(QStringView host)
{
    std::vector<qint64> numbers;
    for (QStringView piece : host.split(u'.', Qt::SkipEmptyParts))
        if (auto number = integerPiece(piece))
            numbers.push_back(*number);
    return numbers.size() == 4 && numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127;
}

namespace LinkRanking {

double weight(LinkKind kind, double rtt)
{
    switch (kind) {
    case LinkKind::local:
    case LinkKind::direct: return rtt;
    case LinkKind::tailscale: return rtt * tailscaleFactor + tailscaleDetour;
    case LinkKind::bluetooth: return rtt * bluetoothFactor + bluetoothDetour;
    }
    return rtt;
}

std::optional<QString> pickActive(const std::vector<Candidate> &candidates, const std::optional<QString> &current)
{
    const Candidate *best = nullptr;
    for (const Candidate &candidate : candidates) {
        if (!candidate.rtt)
            continue;
        // Strictly smaller only: of equal weights the first met stays best.
        if (!best || weight(candidate.kind, *candidate.rtt) < weight(best->kind, *best->rtt))
            best = &candidate;
    }
    if (!best && !candidates.empty())
        best = &candidates.front();

    const auto active = std::find_if(candidates.begin(), candidates.end(),
                                     [&](const Candidate &candidate) { return candidate.id == current; });
    if (current && active != candidates.end()) {
        // Take over only when clearly better, so the choice does not flap between close links.
        if (best && best != &*active && best->rtt && active->rtt
            && weight(best->kind, *best->rtt) < takeOverMargin * weight(active->kind, *active->rtt))
            return best->id;
        return current;
    }
    return best ? std::optional(best->id) : std::nullopt;
}

bool mayDial(std::optional<double> lastDial, double now)
{
    return lastDial ? now - *lastDial > dialThrottle : now > dialThrottle;
}

std::vector<Dial> dialPlan(const Computer &selected, const std::vector<Computer> &computers, const QString &manual,
                           const std::optional<LinkEndpoint> &bonjour, bool bonjourReady)
{
    std::vector<Dial> plan;
    if (bonjour)
        plan.push_back({u"bonjour"_qs, LinkKind::local, *bonjour});
    // A ready Bonjour link makes the local addresses redundant; those already open stay.
    // The stored lists as a hello would have left them (a store of an older version, a pairing
    // link), so no host can have hundreds of its addresses dialled.
    if (!bonjourReady)
        for (const QString &address : HostAddresses::kept(selected.lan))
            plan.push_back({u"lan:"_qs + address, LinkKind::local, {address, controlPort}});

    QStringList others;
    for (const Computer &computer : computers)
        if (computer.id != selected.id)
            others << computer.tailscale << computer.lan;
    QStringList addresses = HostAddresses::kept(selected.tailscale);
    // A manual address another paired computer lists belongs to that one.
    if (!manual.isEmpty() && !others.contains(manual))
        addresses << manual;
    addresses.removeDuplicates();
    for (const QString &address : addresses)
        plan.push_back({u"tailscale:"_qs + address, isTailscaleAddress(address) ? LinkKind::tailscale : LinkKind::local,
                        {address, controlPort}});
    return plan;
}

double smoothedRtt(std::optional<double> rtt, double sample)
{
    return rtt ? *rtt * (1 - sampleShare) + sample * sampleShare : sample;
}

std::optional<int> milliseconds(std::optional<double> seconds)
{
    // A pong may echo any time at all; the rounding must stay defined however absurd the product.
    if (!seconds)
        return std::nullopt;
    return Numbers::roundedSaturating<int>(*seconds * 1000);
}

Verdict tickVerdict(bool ready, double now, double lastPong, double openedAt)
{
    if (ready)
        return now - lastPong > pongLimit ? Verdict::close : Verdict::ping;
    return now - openedAt > readyLimit ? Verdict::close : Verdict::leave;
}

bool tvRetryDue(const std::optional<TVState> &tvState, double now, double lastAttempt)
{
    return tvState && std::holds_alternative<TVStates::Failed>(*tvState) && now - lastAttempt > tvRetryDelay;
}

ClientState deriveState(const std::optional<TVState> &tvState, bool hasActive, bool hasLinks,
                        const std::optional<QString> &selectedName, const std::optional<QString> &tvName)
{
    // While a TV is driven, it alone decides; the computer links do not count.
    if (tvState) {
        if (std::holds_alternative<TVStates::Connected>(*tvState))
            return ClientStates::Connected{tvName.value_or(u"TV"_qs)};
        return ClientStates::Connecting{};
    }
    if (hasActive)
        return ClientStates::Connected{selectedName.value_or(u"Calculator"_qs)};
    if (!hasLinks)
        return ClientStates::Searching{};
    return ClientStates::Connecting{};
}

QString describe(const ClientState &state)
{
    if (const auto *connected = std::get_if<ClientStates::Connected>(&state))
        return u"connected(\""_qs + connected->name + u"\")"_qs;
    return std::holds_alternative<ClientStates::Searching>(state) ? u"searching"_qs : u"connecting"_qs;
}

} // namespace LinkRanking

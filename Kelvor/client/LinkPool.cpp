#include "Kelvor/client/LinkPool.h"

#include "Kelvor/client/LinkRanking.h"
#include "platform/DeviceInfo.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double keepAliveWindow = 10.0;   // keep-alives stop this long after the last input

// Hosts tell phones apart by the platform they name; "ios" is what they know a phone by.
const QString phonePlatform = QStringLiteral("ios");

// A round trip in milliseconds with one decimal, "?" before the first pong; never through the locale.
QString millisecondsText(const std::optional<double> &rtt)
{
    return rtt ? QString::number(*rtt * 1000, 'f', 1) : u"?"_qs;
}

} // namespace

LinkPool::LinkPool(ClientContext context) : m_context(std::move(context)) {}

Link *LinkPool::find(const QString &id) const
{
    for (const auto &link : m_links)
        if (link->id() == id)
            return link.get();
    return nullptr;
}

Link *LinkPool::active() const
{
    return m_activeID ? find(*m_activeID) : nullptr;
}

void LinkPool::dialMissing(const Computer &selected, const std::vector<Computer> &computers, const QString &secret,
                           const QString &manual, const std::optional<LinkEndpoint> &bonjour)
{
    const Link *bonjourLink = find(u"bonjour"_qs);
    const double now = m_context.now();
    for (const auto &dial : LinkRanking::dialPlan(selected, computers, manual, bonjour,
                                                  bonjourLink && bonjourLink->isReady())) {
        if (find(dial.key))
            continue;
        const auto last = m_lastDial.find(dial.key);
        if (!LinkRanking::mayDial(last == m_lastDial.end() ? std::nullopt : std::optional(last->second), now))
            continue;
        m_lastDial[dial.key] = now;
        attach(Link::dial(dial.key, dial.kind, dial.endpoint, secret));
    }
}

void LinkPool::attach(const std::shared_ptr<Link> &link)
{
    m_context.log(u"opening "_qs + link->id());
    if (Link *previous = find(link->id()))
        previous->close();   // its onClose takes it out of the table
    m_links.push_back(link);

    const std::weak_ptr<LinkPool> self = weak_from_this();
    link->onReady = [self](Link &link) {
        if (auto pool = self.lock())
            pool->ready(link);
    };
    link->onMessage = [self](Link &link, const RemoteMessage &message) {
        if (auto pool = self.lock())
            pool->receive(link, message);
    };
    link->onClose = [self, context = m_context](Link &link) {
        context.log(u"closed "_qs + link.id());
        if (auto pool = self.lock())
            pool->closed(link);
    };
    changed();
}

void LinkPool::ready(Link &link)
{
    m_context.log(u"ready "_qs + link.id() + u' ' + caseName(link.kind()));
    link.lastPong = m_context.now();   // a fresh link counts as answered
    link.send(Msg::Hello{DeviceInfo::name(), {}, {}, phonePlatform, std::nullopt});
    link.send(Msg::Ping{m_context.now()});
    chooseActive();
}

void LinkPool::receive(Link &link, const RemoteMessage &message)
{
    if (const auto *hello = std::get_if<Msg::Hello>(&message)) {
        if (onHello)
            onHello(link, *hello);
    } else if (const auto *pongMessage = std::get_if<Msg::Pong>(&message)) {
        pong(link, *pongMessage);
    } else if (const auto *apps = std::get_if<Msg::Apps>(&message)) {
        if (onApps)
            onApps(*apps);
    }
}

void LinkPool::pong(Link &link, const Msg::Pong &pong)
{
    const double now = m_context.now();
    link.rtt = LinkRanking::smoothedRtt(link.rtt, now - pong.t);
    link.lastPong = now;
    if (onAccessibility)
        onAccessibility(pong.accessibilityGranted);
    chooseActive();
}

void LinkPool::closed(Link &link)
{
    const auto found = std::find_if(m_links.begin(), m_links.end(),
                                    [&](const std::shared_ptr<Link> &entry) { return entry.get() == &link; });
    // A link already replaced under its id changes nothing.
    if (found == m_links.end())
        return;
    // The link is inside its own callback; it keeps itself alive until that returns.
    m_links.erase(found);
    if (link.kind() == LinkKind::bluetooth && onBluetoothClosed)
        onBluetoothClosed();
    chooseActive();
}

void LinkPool::tick()
{
    const double now = m_context.now();
    // Closing a link changes the table under us; every link of the moment is still visited.
    const auto snapshot = m_links;
    for (const auto &link : snapshot) {
        switch (LinkRanking::tickVerdict(link->isReady(), now, link->lastPong, link->openedAt())) {
        case LinkRanking::Verdict::close: link->close(); break;
        case LinkRanking::Verdict::ping: link->send(Msg::Ping{now}); break;
        case LinkRanking::Verdict::leave: break;
        }
    }
}

void LinkPool::chooseActive()
{
    const double now = m_context.now();
    std::vector<LinkRanking::Candidate> candidates;
    for (const auto &link : m_links)
        if (link->isReady() && link->verified && now - link->lastPong < LinkRanking::candidateFreshness)
            candidates.push_back({link->id(), link->kind(), link->rtt});

    const std::optional<QString> previous = m_activeID;
    const bool currentExists = m_activeID && find(*m_activeID);
    m_activeID = LinkRanking::pickActive(candidates, currentExists ? m_activeID : std::nullopt);

    if (m_activeID && m_activeID != previous) {
        if (Link *link = active()) {
            const QString line = u"switch "_qs + previous.value_or(u"none"_qs) + u" -> "_qs + *m_activeID + u" ("_qs
                                 + toRaw(link->kind()) + u", rtt "_qs + millisecondsText(link->rtt) + u" ms)"_qs;
            m_context.log(line);
            link->send(Msg::Log{line});   // so the host's own log records the switch
        }
    }
    changed();
    if (m_activeID != previous && onActiveChanged)
        onActiveChanged();
}

void LinkPool::closeAll()
{
    // Each close reports back through closed() while the table still holds the link.
    const auto snapshot = m_links;
    for (const auto &link : snapshot)
        link->close();
    m_links.clear();
    m_activeID.reset();
    m_lastDial.clear();
    m_totalX = 0;
    m_totalY = 0;
}

void LinkPool::send(const RemoteMessage &message)
{
    Link *link = active();
    if (!link)
        return;

    if (const auto *move = std::get_if<Msg::Move>(&message)) {
        // A move that would make the sums infinite or not a number would spoil every later moveTo
        // until the links close; and one whose time is not finite cannot be sent at all.
        const double x = m_totalX + move->dx;
        const double y = m_totalY + move->dy;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(move->t))
            return;
        m_lastInput = m_context.now();
        m_stats.times.push_back(move->t);
        m_totalX = x;
        m_totalY = y;
        // The running position on the motion channel, so a lost datagram loses nothing; the delta
        // itself on the stream when there is no motion channel.
        if (!link->sendMotion(Msg::MoveTo{x, y, move->t}))
            link->send(message);
        return;
    }
    m_lastInput = m_context.now();
    if (std::holds_alternative<Msg::TouchDown>(message))
        link->sendMotion(Msg::KeepAlive{});   // wakes the motion path before the gesture's first move
    link->send(message);
}

void LinkPool::sendKeepAlive()
{
    if (m_context.now() - m_lastInput >= keepAliveWindow)
        return;
    // The motion channel only: a link without one (Bluetooth) gets nothing on its stream instead.
    if (Link *link = active())
        link->sendMotion(Msg::KeepAlive{});
}

void LinkPool::countTouchEvent(int samples)
{
    m_stats.events += 1;
    m_stats.coalesced += samples;
}

std::optional<QString> LinkPool::statsLine()
{
    const std::optional<QString> summary = m_stats.summary();
    if (!summary)
        return std::nullopt;
    QStringList descriptions;
    for (const auto &link : m_links)
        if (link->isReady())
            descriptions << toRaw(link->kind()) + u'=' + millisecondsText(link->rtt) + u"ms"_qs
                                + (link->id() == m_activeID ? u"*"_qs : QString());
    descriptions.sort();
    return *summary + u" links: "_qs + descriptions.join(u' ');
}

std::vector<LinkInfo> LinkPool::rows() const
{
    std::vector<LinkInfo> rows;
    for (const auto &link : m_links)
        if (link->isReady() && link->verified)
            rows.push_back({link->id(), link->kind(), LinkRanking::milliseconds(link->rtt), link->id() == m_activeID});
    std::stable_sort(rows.begin(), rows.end(), [](const LinkInfo &a, const LinkInfo &b) {
        return a.rttMs && (!b.rttMs || *a.rttMs < *b.rttMs);
    });
    return rows;
}

void LinkPool::changed()
{
    if (onChanged)
        onChanged();
}

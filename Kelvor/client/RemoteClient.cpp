#include "Kelvor/client/RemoteClient.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVDriver.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"
#include "platform/DeviceInfo.h"
#include "platform/MediaClock.h"
#include "platform/Numbers.h"
#include "platform/WidgetCenter.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int tickIntervalMs = 1000;
constexpr int keepAliveIntervalMs = 50;
constexpr double pongLimit = 3.5;          // a ready link silent this long is dead
constexpr double readyLimit = 8.0;         // a link not ready this long after opening is abandoned
constexpr double tvRetryDelay = 5.0;
constexpr double dialThrottle = 4.0;
constexpr double candidateFreshness = 2.5; // a link whose last pong is older carries no input
constexpr double takeOverMargin = 0.8;
constexpr double keepAliveWindow = 10.0;   // keep-alives stop this long after the last input

const QString tvArrowAppsKey = QStringLiteral("tvArrowApps");
const QString tailscaleManualKey = QStringLiteral("tailscaleManual");

// The kind's case name, as the log shows it (the raw value is for the user).
QString caseName(LinkKind kind)
{
    switch (kind) {
    case LinkKind::local: return u"local"_qs;
    case LinkKind::direct: return u"direct"_qs;
    case LinkKind::tailscale: return u"tailscale"_qs;
    case LinkKind::bluetooth: return u"bluetooth"_qs;
    }
    return {};
}

// A round trip in milliseconds with one decimal, "?" before the first pong; never through the locale.
QString millisecondsText(const std::optional<double> &rtt)
{
    return rtt ? QString::number(*rtt * 1000, 'f', 1) : u"?"_qs;
}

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

QString trimmedBlanksAndTabs(const QString &text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

template <typename T>
bool store(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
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

RemoteClient::RemoteClient(Timers timers, QObject *parent)
    : QObject(parent)
    , m_timers(timers)
{
    m_computers = loadPairedComputers();
    // A stored TV selection is restored only by start: currentComputer gives none for a TV.
    if (const auto current = currentComputer())
        m_selectedID = current->id;
    m_tvs = loadPairedTVs();
    if (const auto current = currentComputer())
        m_secret = readSecret(current->id);
    const QStringList arrowApps = Defaults::standard().stringList(tvArrowAppsKey).value_or(QStringList());
    m_tvArrowApps = TextSet(arrowApps.begin(), arrowApps.end());
}

RemoteClient::~RemoteClient() = default;

RemoteClient &RemoteClient::shared()
{
    // Never destroyed: the process owns it to the end, and its links may still call back late.
    static RemoteClient *instance = new RemoteClient(Timers::real);
    return *instance;
}

void RemoteClient::start()
{
    if (m_running)
        return;
    m_running = true;
    setComputers(loadPairedComputers());
    setTVs(loadPairedTVs());
    const auto target = currentTarget();
    setSelectedID(target ? std::optional(target->id) : std::nullopt);
    m_secret.reset();
    for (const Computer &computer : m_computers) {
        if (computer.id == m_selectedID) {
            m_secret = readSecret(computer.id);
            break;
        }
    }
    loadCachedApps();
    startBrowser();
    startTVDiscovery();
    connectTV();
    updateBluetooth();
    if (m_timers == Timers::real) {
        // Children of this object: they go with it, so they never call into a destroyed client.
        m_ticker = new QTimer(this);
        m_ticker->setInterval(tickIntervalMs);
        connect(m_ticker, &QTimer::timeout, this, &RemoteClient::tick);
        m_ticker->start();
        m_keepAlive = new QTimer(this);
        m_keepAlive->setTimerType(Qt::PreciseTimer);
        m_keepAlive->setInterval(keepAliveIntervalMs);
        connect(m_keepAlive, &QTimer::timeout, this, &RemoteClient::sendKeepAlive);
        m_keepAlive->start();
    }
    dialMissing();
}

void RemoteClient::stop()
{
    m_running = false;
    for (QTimer **timer : {&m_ticker, &m_keepAlive}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
            *timer = nullptr;
        }
    }
    cancelBrowser();
    m_bonjourEndpoints.clear();
    setNearby({});
    setUnpairedNearby({});
    stopBluetoothConnector();
    m_bluetoothOn = false;
    closeAllLinks();
    disconnectTV();
    stopTVDiscovery();
    stopScreen();
}

void RemoteClient::tick()
{
    const double now = MediaClock::now();
    if (tvRetryDue(m_tvState, now, m_lastTVAttempt)) {
        disconnectTV();
        connectTV();
    }
    // Closing a link changes the table under us; every link of the moment is still visited.
    const auto snapshot = m_links;
    for (const auto &link : snapshot) {
        switch (tickVerdict(link->isReady(), now, link->lastPong, link->openedAt())) {
        case Verdict::close: link->close(); break;
        case Verdict::ping: link->send(Msg::Ping{now}); break;
        case Verdict::leave: break;
        }
    }
    dialMissing();
    chooseActive();
    logStats();
}

void RemoteClient::sendKeepAlive()
{
    if (MediaClock::now() - m_lastInput >= keepAliveWindow)
        return;
    // The motion channel only: a link without one (Bluetooth) gets nothing on its stream instead.
    if (Link *link = activeLink())
        link->sendMotion(Msg::KeepAlive{});
}

void RemoteClient::refreshLinkInfos()
{
    LinkInfos rows;
    for (const auto &link : m_links)
        if (link->isReady() && link->verified)
            rows.push_back({link->id(), link->kind(), milliseconds(link->rtt), link->id() == m_activeID});
    std::stable_sort(rows.begin(), rows.end(), [](const LinkInfo &a, const LinkInfo &b) {
        return a.rttMs && (!b.rttMs || *a.rttMs < *b.rttMs);
    });
    setLinkInfos(rows);

    std::optional<QString> tvName;
    for (const TVDevice &tv : m_tvs) {
        if (tv.id == m_selectedID) {
            tvName = tv.name;
            break;
        }
    }
    const State next = deriveState(m_tvState, m_activeID.has_value(), !m_links.empty(), selectedName(), tvName);
    if (next == m_state)
        return;
    AppLog::log(u"stare: "_qs + describe(next));
    setState(next);
}

void RemoteClient::closeAllLinks()
{
    // Each close reports back through linkClosed while the table still holds the link.
    const auto snapshot = m_links;
    for (const auto &link : snapshot)
        link->close();
    m_links.clear();
    m_activeID.reset();
    m_lastDial.clear();
    m_totalX = 0;
    m_totalY = 0;
    setMacHasAccessibility(true);
    refreshLinkInfos();
}

void RemoteClient::dialMissing()
{
    if (!m_running)
        return;
    const auto selected = std::find_if(m_computers.begin(), m_computers.end(),
                                       [&](const Computer &computer) { return computer.id == m_selectedID; });
    if (selected == m_computers.end() || !m_secret)
        return;
    const Computer computer = *selected;   // attaching may change what the table holds; keep our own copy

    std::optional<LinkEndpoint> bonjour;
    if (const auto found = m_bonjourEndpoints.find(computer.id); found != m_bonjourEndpoints.end())
        bonjour = found->second;
    const Link *bonjourLink = findLink(u"bonjour"_qs);
    const double now = MediaClock::now();
    for (const Dial &dial : dialPlan(computer, m_computers, tailscaleManual(), bonjour,
                                     bonjourLink && bonjourLink->isReady())) {
        if (findLink(dial.key))
            continue;
        const auto last = m_lastDial.find(dial.key);
        if (!mayDial(last == m_lastDial.end() ? std::nullopt : std::optional(last->second), now))
            continue;
        m_lastDial[dial.key] = now;
        attach(Link::dial(dial.key, dial.kind, dial.endpoint, *m_secret));
    }
}

void RemoteClient::updateBluetooth()
{
    const auto selected = std::find_if(m_computers.begin(), m_computers.end(),
                                       [&](const Computer &computer) { return computer.id == m_selectedID; });
    if (m_running && selected != m_computers.end()) {
        const bool want = selected->platform == HostPlatform::mac;
        if (want == m_bluetoothOn)
            return;
        m_bluetoothOn = want;
        if (want)
            startBluetoothConnector();
        else
            stopBluetoothConnector();
    } else if (m_bluetoothOn) {
        m_bluetoothOn = false;
        stopBluetoothConnector();
    }
}

void RemoteClient::attach(const std::shared_ptr<Link> &link)
{
    AppLog::log(u"opening "_qs + link->id());
    if (Link *previous = findLink(link->id()))
        previous->close();   // its linkClosed takes it out of the table
    m_links.push_back(link);

    const QPointer<RemoteClient> self(this);
    link->onReady = [self](Link &link) {
        if (self)
            self->linkReady(link);
    };
    link->onMessage = [self](Link &link, const RemoteMessage &message) {
        if (self)
            self->handleMessage(link, message);
    };
    link->onClose = [self](Link &link) {
        AppLog::log(u"closed "_qs + link.id());
        if (self)
            self->linkClosed(link);
    };
    refreshLinkInfos();
}

void RemoteClient::linkReady(Link &link)
{
    AppLog::log(u"ready "_qs + link.id() + u' ' + caseName(link.kind()));
    link.lastPong = MediaClock::now();   // a fresh link counts as answered
    // Hosts tell phones apart by the platform they name; "ios" is what they know a phone by.
    link.send(Msg::Hello{DeviceInfo::name(), {}, {}, u"ios"_qs, std::nullopt});
    link.send(Msg::Ping{MediaClock::now()});
    chooseActive();
}

void RemoteClient::handleMessage(Link &link, const RemoteMessage &message)
{
    if (const auto *hello = std::get_if<Msg::Hello>(&message))
        handleHello(link, *hello);
    else if (const auto *pong = std::get_if<Msg::Pong>(&message))
        handlePong(link, *pong);
    else if (const auto *apps = std::get_if<Msg::Apps>(&message))
        handleApps(apps->apps);
}

void RemoteClient::handleHello(Link &link, const Msg::Hello &hello)
{
    if (!m_selectedID || !hello.id || *hello.id != *m_selectedID) {
        AppLog::log(link.id() + u" reached "_qs + hello.name + u" ("_qs + hello.id.value_or(u"-"_qs)
                    + u"), not the selected computer"_qs);
        link.close();
        return;
    }
    const HostPlatform platform = hello.platform == u"windows"_qs ? HostPlatform::windows : HostPlatform::mac;
    std::vector<Computer> stored = loadPairedComputers();
    const auto entry = std::find_if(stored.begin(), stored.end(),
                                    [&](const Computer &computer) { return computer.id == m_selectedID; });
    if (entry != stored.end()) {
        const Computer updated{entry->id, hello.name, platform,
                               hello.tailscale.isEmpty() ? entry->tailscale : hello.tailscale,
                               hello.lan.isEmpty() ? entry->lan : hello.lan};
        if (updated != *entry) {
            *entry = updated;
            savePairedComputers(stored);
            setComputers(loadPairedComputers());
            WidgetCenter::reloadAllTimelines(appGroupID);
        }
    }
    link.verified = true;
    updateBluetooth();
    dialMissing();   // addresses the host just told us of are dialled at once
    chooseActive();
    if (m_apps.empty())
        requestApps();
}

void RemoteClient::handlePong(Link &link, const Msg::Pong &pong)
{
    const double now = MediaClock::now();
    link.rtt = smoothedRtt(link.rtt, now - pong.t);
    link.lastPong = now;
    if (pong.accessibilityGranted != m_macHasAccessibility) {
        setMacHasAccessibility(pong.accessibilityGranted);
        AppLog::log(u"accesibilitate pe Mac: "_qs + (pong.accessibilityGranted ? u"permisă"_qs : u"lipsă"_qs));
    }
    chooseActive();
}

void RemoteClient::linkClosed(Link &link)
{
    const auto found = std::find_if(m_links.begin(), m_links.end(),
                                    [&](const std::shared_ptr<Link> &entry) { return entry.get() == &link; });
    // A link already replaced under its id changes nothing.
    if (found == m_links.end())
        return;
    // The link is inside its own callback; it keeps itself alive until that returns.
    m_links.erase(found);
    if (link.kind() == LinkKind::bluetooth)
        retryBluetoothConnector();
    chooseActive();
}

void RemoteClient::chooseActive()
{
    const double now = MediaClock::now();
    std::vector<Candidate> candidates;
    for (const auto &link : m_links)
        if (link->isReady() && link->verified && now - link->lastPong < candidateFreshness)
            candidates.push_back({link->id(), link->kind(), link->rtt});

    const std::optional<QString> previous = m_activeID;
    const bool currentExists = m_activeID && findLink(*m_activeID);
    m_activeID = pickActive(candidates, currentExists ? m_activeID : std::nullopt);

    if (m_activeID && m_activeID != previous) {
        if (Link *active = findLink(*m_activeID)) {
            const QString line = u"switch "_qs + previous.value_or(u"none"_qs) + u" -> "_qs + *m_activeID + u" ("_qs
                                 + toRaw(active->kind()) + u", rtt "_qs + millisecondsText(active->rtt) + u" ms)"_qs;
            AppLog::log(line);
            active->send(Msg::Log{line});   // so the host's own log records the switch
        }
    }
    refreshLinkInfos();
    if (m_activeID != previous)
        updateScreen();
}

void RemoteClient::send(const RemoteMessage &message)
{
    if (m_tvDriver) {
        sendToTV(message);
        return;
    }
    Link *link = activeLink();
    if (!link)
        return;   // nothing is kept for later: stale input would only surprise

    if (const auto *move = std::get_if<Msg::Move>(&message)) {
        // A move that would make the sums infinite or not a number would spoil every later moveTo
        // until the links close; and one whose time is not finite cannot be sent at all.
        const double x = m_totalX + move->dx;
        const double y = m_totalY + move->dy;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(move->t))
            return;
        m_lastInput = MediaClock::now();
        m_stats.times.push_back(move->t);
        m_totalX = x;
        m_totalY = y;
        // The running position on the motion channel, so a lost datagram loses nothing; the delta
        // itself on the stream when there is no motion channel.
        if (!link->sendMotion(Msg::MoveTo{x, y, move->t}))
            link->send(message);
        return;
    }
    m_lastInput = MediaClock::now();
    if (std::holds_alternative<Msg::TouchDown>(message))
        link->sendMotion(Msg::KeepAlive{});   // wakes the motion path before the gesture's first move
    link->send(message);
}

void RemoteClient::logStats()
{
    const std::optional<QString> summary = m_stats.summary();
    if (!summary)
        return;
    QStringList descriptions;
    for (const auto &link : m_links)
        if (link->isReady())
            descriptions << toRaw(link->kind()) + u'=' + millisecondsText(link->rtt) + u"ms"_qs
                                + (link->id() == m_activeID ? u"*"_qs : QString());
    descriptions.sort();
    const QString line = *summary + u" links: "_qs + descriptions.join(u' ');
    AppLog::log(u"stats: "_qs + line);
    send(Msg::Log{line});
}

std::optional<QString> RemoteClient::selectedName() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const Computer &computer : m_computers)
        if (computer.id == *m_selectedID)
            return computer.name;
    for (const TVDevice &tv : m_tvs)
        if (tv.id == *m_selectedID)
            return tv.name;
    return std::nullopt;
}

QString RemoteClient::tailscaleManual() const
{
    return Defaults::standard().string(tailscaleManualKey).value_or(QString());
}

void RemoteClient::setTailscaleManual(const QString &text)
{
    // Only blanks and tabs: a line break is the user's to keep.
    const QString value = trimmedBlanksAndTabs(text);
    const bool changed = value != tailscaleManual();
    Defaults::standard().setString(tailscaleManualKey, value);
    if (changed)
        emit tailscaleManualChanged();
}

Link *RemoteClient::findLink(const QString &id) const
{
    for (const auto &link : m_links)
        if (link->id() == id)
            return link.get();
    return nullptr;
}

Link *RemoteClient::activeLink() const
{
    return m_activeID ? findLink(*m_activeID) : nullptr;
}

double RemoteClient::weight(LinkKind kind, double rtt)
{
    switch (kind) {
    case LinkKind::local:
    case LinkKind::direct: return rtt;
    case LinkKind::tailscale: return rtt * 1.5 + 0.005;
    case LinkKind::bluetooth: return rtt * 2 + 0.02;
    }
    return rtt;
}

std::optional<QString> RemoteClient::pickActive(const std::vector<Candidate> &candidates,
                                                const std::optional<QString> &current)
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

bool RemoteClient::mayDial(std::optional<double> lastDial, double now)
{
    return lastDial ? now - *lastDial > dialThrottle : now > dialThrottle;
}

std::vector<RemoteClient::Dial> RemoteClient::dialPlan(const Computer &selected,
                                                       const std::vector<Computer> &computers,
                                                       const QString &manual,
                                                       const std::optional<LinkEndpoint> &bonjour, bool bonjourReady)
{
    std::vector<Dial> plan;
    if (bonjour)
        plan.push_back({u"bonjour"_qs, LinkKind::local, *bonjour});
    // A ready Bonjour link makes the local addresses redundant; those already open stay.
    if (!bonjourReady)
        for (const QString &address : selected.lan)
            plan.push_back({u"lan:"_qs + address, LinkKind::local, {address, controlPort}});

    QStringList others;
    for (const Computer &computer : computers)
        if (computer.id != selected.id)
            others << computer.tailscale << computer.lan;
    QStringList addresses = selected.tailscale;
    // A manual address another paired computer lists belongs to that one.
    if (!manual.isEmpty() && !others.contains(manual))
        addresses << manual;
    addresses.removeDuplicates();
    for (const QString &address : addresses)
        plan.push_back({u"tailscale:"_qs + address, isTailscaleAddress(address) ? LinkKind::tailscale : LinkKind::local,
                        {address, controlPort}});
    return plan;
}

double RemoteClient::smoothedRtt(std::optional<double> rtt, double sample)
{
    return rtt ? *rtt * 0.7 + sample * 0.3 : sample;
}

std::optional<int> RemoteClient::milliseconds(std::optional<double> seconds)
{
    // A pong may echo any time at all; the rounding must stay defined however absurd the product.
    if (!seconds)
        return std::nullopt;
    return Numbers::roundedSaturating<int>(*seconds * 1000);
}

RemoteClient::Verdict RemoteClient::tickVerdict(bool ready, double now, double lastPong, double openedAt)
{
    if (ready)
        return now - lastPong > pongLimit ? Verdict::close : Verdict::ping;
    return now - openedAt > readyLimit ? Verdict::close : Verdict::leave;
}

bool RemoteClient::tvRetryDue(const std::optional<TVState> &tvState, double now, double lastAttempt)
{
    return tvState && std::holds_alternative<TVStates::Failed>(*tvState) && now - lastAttempt > tvRetryDelay;
}

RemoteClient::State RemoteClient::deriveState(const std::optional<TVState> &tvState, bool hasActive, bool hasLinks,
                                              const std::optional<QString> &selectedName,
                                              const std::optional<QString> &tvName)
{
    // While a TV is driven, it alone decides; the computer links do not count.
    if (tvState) {
        if (std::holds_alternative<TVStates::Connected>(*tvState))
            return Connected{tvName.value_or(u"TV"_qs)};
        return Connecting{};
    }
    if (hasActive)
        return Connected{selectedName.value_or(u"Calculator"_qs)};
    if (!hasLinks)
        return Searching{};
    return Connecting{};
}

QString RemoteClient::describe(const State &state)
{
    if (const auto *connected = std::get_if<Connected>(&state))
        return u"connected(\""_qs + connected->name + u"\")"_qs;
    return std::holds_alternative<Searching>(state) ? u"searching"_qs : u"connecting"_qs;
}

void RemoteClient::setState(const State &value)
{
    if (store(m_state, value))
        emit stateChanged();
}

void RemoteClient::setLinkInfos(const LinkInfos &value)
{
    if (store(m_linkInfos, value))
        emit linkInfosChanged();
}

void RemoteClient::setMacHasAccessibility(bool value)
{
    if (store(m_macHasAccessibility, value))
        emit macHasAccessibilityChanged();
}

void RemoteClient::setComputers(const Computers &value)
{
    if (store(m_computers, value))
        emit computersChanged();
}

void RemoteClient::setSelectedID(const OptionalText &value)
{
    if (store(m_selectedID, value))
        emit selectedIDChanged();
}

void RemoteClient::setNearby(const TextSet &value)
{
    if (store(m_nearby, value))
        emit nearbyChanged();
}

void RemoteClient::setUnpairedNearby(const NearbyComputers &value)
{
    if (store(m_unpairedNearby, value))
        emit unpairedNearbyChanged();
}

void RemoteClient::setTVs(const TVDevices &value)
{
    if (store(m_tvs, value))
        emit tvsChanged();
}

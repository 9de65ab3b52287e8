#include "Kelvor/client/RemoteClient.h"

#include "Kelvor/core/AppIcons.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVDriver.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/FoundTV.h"
#include "Kelvor/tv/TVCursor.h"
#include "platform/Defaults.h"
#include "platform/DeviceInfo.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/Numbers.h"
#include "platform/WidgetCenter.h"

#include <QCollator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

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
constexpr double browserRestartDelay = 2.0;
constexpr double appsRequestTimeout = 20.0;

const QString tvArrowAppsKey = QStringLiteral("tvArrowApps");
const QString tailscaleManualKey = QStringLiteral("tailscaleManual");

QString favoriteAppsKey(const QString &computerID)
{
    // The id itself, not its file-name form: the key is opaque to the store.
    return u"favoriteApps."_qs + computerID;
}

void reloadWidgets()
{
    WidgetCenter::reloadAllTimelines(appGroupID);
}

// The host's pairing id from its announcement; an empty value names nobody.
std::optional<QString> announcedID(const ServiceBrowser::Result &result)
{
    auto id = result.txtText("id");
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

// Where the "bonjour" link dials: the address the resolver found (the browser puts it first),
// else the announced host name.
LinkEndpoint bonjourEndpoint(const ServiceBrowser::Result &result)
{
    const QString host = result.addresses.isEmpty() ? result.hostName : result.addresses.first().toString();
    return {host, result.port};
}

// A service as the log shows it: name, type and domain, and the interface it was seen on.
QString describeResults(const QList<ServiceBrowser::Result> &results)
{
    QStringList items;
    for (const auto &result : results)
        items << result.name + u'.' + result.type + u'.' + result.domain + u'@'
                     + (result.interfaceName.isEmpty() ? QString::number(result.interfaceIndex) : result.interfaceName);
    return u'[' + items.join(u", "_qs) + u']';
}

// The cached list of a computer, icons left out; every failure gives the empty list.
std::vector<MacApp> readCachedApps(const QString &computerID)
{
    const auto folder = appsCacheFolder(computerID);
    if (!folder)
        return {};
    QFile file(*folder + u'/' + appsListFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return {};
    std::vector<MacApp> apps;
    for (const QJsonValue &value : document.array()) {
        const auto app = value.isObject() ? macAppFromJson(value.toObject()) : std::nullopt;
        if (!app)
            return {};   // one bad entry spoils the list, as a decoding error would
        apps.push_back(*app);
    }
    return apps;
}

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

// Discovery of computers over DNS-SD.

void RemoteClient::startBrowser()
{
    auto browser = std::make_unique<ServiceBrowser>(computerServiceType);
    const QPointer<RemoteClient> self(this);
    browser->onResults = [self](const QList<ServiceBrowser::Result> &results) {
        AppLog::log(u"bonjour results "_qs + describeResults(results));
        if (self)
            self->updateBonjour(results);
    };
    browser->onFailure = [self](const QString &reason) {
        AppLog::log(u"browser failed("_qs + reason + u')');
        if (self)
            self->restartBrowser();
    };
    browser->start();
    m_browser = std::move(browser);
}

void RemoteClient::cancelBrowser()
{
    m_browser.reset();
}

void RemoteClient::restartBrowser()
{
    cancelBrowser();
    const QPointer<RemoteClient> self(this);
    after(browserRestartDelay, [self] {
        if (self && self->m_running)
            self->startBrowser();
    });
}

void RemoteClient::updateBonjour(const QList<ServiceBrowser::Result> &results)
{
    m_lastResults = results;
    std::map<QString, LinkEndpoint> endpoints;
    for (const auto &result : results) {
        const auto id = announcedID(result);
        const bool paired = id && std::any_of(m_computers.begin(), m_computers.end(),
                                              [&](const Computer &computer) { return computer.id == *id; });
        if (paired)
            endpoints[*id] = bonjourEndpoint(result);   // a later announcement of the same host wins
    }
    m_bonjourEndpoints = endpoints;
    TextSet ids;
    for (const auto &[id, endpoint] : endpoints)
        ids.insert(id);
    setNearby(ids);
    updateUnpairedNearby();
    dialMissing();   // a newly announced selected computer is dialled at once
}

void RemoteClient::updateUnpairedNearby()
{
    NearbyComputers list;
    for (const auto &result : m_lastResults) {
        const auto id = announcedID(result);
        if (!id || std::any_of(m_computers.begin(), m_computers.end(),
                               [&](const Computer &computer) { return computer.id == *id; }))
            continue;
        const HostPlatform platform =
            result.txtText("platform") == u"windows"_qs ? HostPlatform::windows : HostPlatform::mac;
        list.push_back({*id, result.name, platform});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&](const NearbyComputer &a, const NearbyComputer &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    setUnpairedNearby(list);
}

// Selection, pairing links and forgetting.

void RemoteClient::select(const QString &id)
{
    if (m_selectedID == id)
        return;
    stopScreen();
    AppLog::log(u"selecting "_qs + id);
    setSelectedID(id);
    sharedDefaults().setString(selectedComputerIDKey, id);
    const Computer *computer = selectedComputer();
    m_secret = computer ? readSecret(computer->id) : std::nullopt;
    if (m_screenMode && !(computer && computer->platform == HostPlatform::mac))
        setScreenMode(false);
    closeAllLinks();
    disconnectTV();
    updateBluetooth();
    dialMissing();
    if (m_running)
        connectTV();
    loadCachedApps();
    reloadWidgets();
}

std::optional<QString> RemoteClient::openLink(const QUrl &url)
{
    // The link carries a secret: neither it nor the URL is ever logged.
    if (const auto tv = TVCursor::pair(url, m_tvs, m_selectedID)) {
        AppLog::log(u"cursor asociat cu "_qs + tv->name);
        if (m_selectedID == tv->id) {
            disconnectTV();   // a new driver picks up the new pointer secret
            connectTV();
        } else {
            select(tv->id);
        }
        return tv->name + u" (cursor)"_qs;
    }
    const auto link = PairingLink::fromUrl(url);
    if (!link)
        return std::nullopt;
    const Computer computer = rememberComputer(*link);
    AppLog::log(u"paired with "_qs + computer.name);
    setComputers(loadPairedComputers());
    // Selecting afresh closes and redials even the computer that was selected, now with the new secret.
    setSelectedID(std::nullopt);
    select(computer.id);
    updateUnpairedNearby();
    return computer.name;
}

QString RemoteClient::addTV(const FoundTV &found)
{
    const auto known = std::find_if(m_tvs.begin(), m_tvs.end(), [&](const TVDevice &tv) {
        return tv.brand == found.brand && tv.host == found.host;
    });
    const QString id =
        known != m_tvs.end() ? known->id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    rememberTV(TVDevice{id, found.name, found.brand, found.host});
    setTVs(loadPairedTVs());
    setSelectedID(std::nullopt);
    select(id);
    return id;
}

void RemoteClient::forget(const QString &id)
{
    forgetComputer(id);
    forgetTV(id);
    setComputers(loadPairedComputers());
    setTVs(loadPairedTVs());
    if (m_selectedID == id) {
        setSelectedID(std::nullopt);
        m_secret.reset();
        closeAllLinks();
        disconnectTV();
        if (const auto remaining = allTargets(); !remaining.empty())
            select(remaining.front().id);
    }
    reloadWidgets();
}

void RemoteClient::useTVDriverForTesting(std::shared_ptr<TVDriver> driver)
{
    m_tvDriver = std::move(driver);
    m_tvState.reset();
    if (m_tvDriver) {
        m_tvDriver->onState = [self = QPointer<RemoteClient>(this)](const TVState &state) {
            if (!self)
                return;
            self->m_tvState = state;
            emit self->tvStateChanged();
            self->refreshLinkInfos();
        };
    }
    emit tvStateChanged();
    refreshLinkInfos();
}

std::vector<Target> RemoteClient::targets() const
{
    return targetsOf(m_computers, m_tvs);
}

bool RemoteClient::isTVSelected() const
{
    return m_selectedID && std::any_of(m_tvs.begin(), m_tvs.end(), [&](const TVDevice &tv) {
               return tv.id == *m_selectedID;
           });
}

std::optional<LinkKind> RemoteClient::activeKind() const
{
    for (const LinkInfo &row : m_linkInfos)
        if (row.isActive)
            return row.kind;
    return std::nullopt;
}

std::optional<int> RemoteClient::activeRttMs() const
{
    for (const LinkInfo &row : m_linkInfos)
        if (row.isActive)
            return row.rttMs;
    return std::nullopt;
}

// Applications and favourites.

void RemoteClient::requestApps()
{
    if (!std::holds_alternative<Connected>(m_state) || !selectedComputer() || m_appsLoading)
        return;
    setAppsLoading(true);
    send(Msg::ListApps{});
    const QPointer<RemoteClient> self(this);
    m_appsRequest = after(appsRequestTimeout, [self] {
        if (self)
            self->setAppsLoading(false);
    });
}

void RemoteClient::handleApps(const std::vector<MacApp> &apps)
{
    if (m_appsRequest)
        m_appsRequest->cancel();
    setAppsLoading(false);
    const Computer *computer = selectedComputer();
    if (!computer)
        return;
    const QString id = computer->id;
    // The id came from a pairing link anyone can write; the cache keeps every computer's folder
    // directly inside "Apps" whatever it says.
    saveAppsCache(apps, id);
    AppIcons::shared().removeAll();
    setApps(readCachedApps(id));

    QSet<QString> bundleIDs;
    for (const MacApp &app : m_apps)
        bundleIDs.insert(app.bundleID);
    QStringList kept;
    for (const QString &favorite : m_favoriteApps)
        if (bundleIDs.contains(favorite))
            kept << favorite;
    if (kept.size() != m_favoriteApps.size()) {
        setFavoriteApps(kept);
        sharedDefaults().setStringList(favoriteAppsKey(id), kept);
    }
    AppLog::log(u"lista de aplicații: "_qs + QString::number(m_apps.size()));
    reloadWidgets();
}

void RemoteClient::loadCachedApps()
{
    const Computer *computer = selectedComputer();
    if (!computer) {
        setApps({});
        setFavoriteApps({});
        return;
    }
    const QString id = computer->id;
    setApps(readCachedApps(id));
    setFavoriteApps(sharedDefaults().stringList(favoriteAppsKey(id)).value_or(QStringList()));
}

void RemoteClient::toggleFavorite(const QString &bundleID)
{
    const Computer *computer = selectedComputer();
    if (!computer)
        return;
    QStringList favorites = m_favoriteApps;
    if (favorites.contains(bundleID))
        favorites.removeAll(bundleID);
    else
        favorites << bundleID;
    setFavoriteApps(favorites);
    sharedDefaults().setStringList(favoriteAppsKey(computer->id), favorites);
    reloadWidgets();
}

const Computer *RemoteClient::selectedComputer() const
{
    if (!m_selectedID)
        return nullptr;
    for (const Computer &computer : m_computers)
        if (computer.id == *m_selectedID)
            return &computer;
    return nullptr;
}

std::shared_ptr<MainQueue::WorkItem> RemoteClient::after(double seconds, std::function<void()> work)
{
    if (m_timers == Timers::real)
        return MainQueue::after(seconds, std::move(work));
    auto item = std::make_shared<MainQueue::WorkItem>();
    m_delayed.push_back({MediaClock::now() + seconds, item, std::move(work)});
    return item;
}

void RemoteClient::runDueWork()
{
    const double now = MediaClock::now();
    // Work may schedule more work: take out what is due before running any of it.
    const auto notDue = std::stable_partition(m_delayed.begin(), m_delayed.end(),
                                              [&](const Delayed &delayed) { return delayed.due <= now; });
    std::vector<Delayed> due(std::make_move_iterator(m_delayed.begin()), std::make_move_iterator(notDue));
    m_delayed.erase(m_delayed.begin(), notDue);
    std::stable_sort(due.begin(), due.end(), [](const Delayed &a, const Delayed &b) { return a.due < b.due; });
    for (const Delayed &delayed : due)
        if (!delayed.item->isCancelled())
            delayed.work();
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

void RemoteClient::setScreenMode(bool value)
{
    if (store(m_screenMode, value))
        emit screenModeChanged();
}

void RemoteClient::setApps(const MacApps &value)
{
    if (store(m_apps, value))
        emit appsChanged();
}

void RemoteClient::setFavoriteApps(const QStringList &value)
{
    if (store(m_favoriteApps, value))
        emit favoriteAppsChanged();
}

void RemoteClient::setAppsLoading(bool value)
{
    if (store(m_appsLoading, value))
        emit appsLoadingChanged();
}

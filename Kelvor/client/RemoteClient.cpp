/*
 * Ties the stored pairings and the selection to six collaborators: callbacks wired in the
 * constructor bring their reports in, and the methods here turn them into changed properties and
 * further calls. Most decisions hang on m_selectedID, which selectedComputer and selectedTV look
 * up in m_computers and m_tvs, and on m_secret, which has to be reread when the selection moves. A
 * link counts as verified once its hello names the selected computer; dialling and the choice of
 * the active link follow. start reloads the stores and begins discovery, tick repeats the dialling
 * and the choice, and stop tears the connections down but leaves the selection.
 */
#include "Kelvor/client/RemoteClient.h"

#include "Kelvor/client/AppCatalogue.h"
#include "Kelvor/client/BluetoothSession.h"
#include "Kelvor/client/ComputerBrowser.h"
#include "Kelvor/client/LinkPool.h"
#include "Kelvor/client/LinkRanking.h"
#include "Kelvor/client/ScreenSession.h"
#include "Kelvor/client/TVSession.h"
#include "Kelvor/core/HostAddresses.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/Targets.h"
#include "Kelvor/tv/FoundTV.h"
#include "Kelvor/tv/TVDiscovery.h"
#include "Kelvor/tv/TVCursor.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace {

// In seconds. It also sets how soon a lost link is dialled again when no other event asks for it.
constexpr double tickInterval = 1.0;
constexpr double keepAliveInterval = 0.05;   // 20 keep-alives a second

// Lives in the standard defaults, whereas select writes the selected id to the shared ones.
const QString tvArrowAppsKey = QStringLiteral("tvArrowApps");

// A report of a collaborator that reaches this object only while it exists.
template <typename... Args>
std::function<void(Args...)> toClient(RemoteClient *client, void (RemoteClient::*member)(Args...))
{
    // Args come from the member's own signature, so a parameter such as const Msg::Hello & stays a
    // reference through the wrapper. Signals fit as well, being ordinary member functions.
    // QPointer turns null when the object is destroyed, and the late report is dropped.
    return [self = QPointer<RemoteClient>(client), member](Args... args) {
        if (self)
            (self.data()->*member)(args...);
    };
}

} // namespace

// Fills the lists and the selection so that they can be read before start, but dials nothing.
// m_context is declared ahead of the collaborators, so it is complete when each of them is handed
// it.
RemoteClient::RemoteClient(QObject *parent)
    : QObject(parent)
    , m_context{.now = MediaClock::now, .after = MainQueue::after, .logTag = u"RemoteClient"_qs}
    , m_links(std::make_shared<LinkPool>(m_context))
    , m_browser(std::make_shared<ComputerBrowser>(m_context))
    , m_catalogue(std::make_shared<AppCatalogue>(m_context))
    , m_tv(std::make_shared<TVSession>(m_context))
    , m_screen(std::make_shared<ScreenSession>(m_context))
    , m_bluetooth(std::make_shared<BluetoothSession>(m_context))
{
    m_links->onHello = toClient(this, &RemoteClient::handleHello);
    m_links->onApps = toClient(this, &RemoteClient::handleApps);
    m_links->onAccessibility = toClient(this, &RemoteClient::accessibilityReported);
    m_links->onChanged = toClient(this, &RemoteClient::refreshLinkInfos);
    m_links->onActiveChanged = toClient(this, &RemoteClient::updateScreen);
    // The pool and the Bluetooth session refer to each other, here and in attach below. Both sides
    // hold weak pointers: two strong ones would form a cycle and neither would be freed.
    m_links->onBluetoothClosed = [bluetooth = std::weak_ptr(m_bluetooth)] {
        if (auto session = bluetooth.lock())
            session->linkClosed();
    };
    m_browser->onResults = toClient(this, &RemoteClient::updateBonjour);
    m_catalogue->onAppsChanged = toClient(this, &RemoteClient::appsChanged);
    m_catalogue->onFavoritesChanged = toClient(this, &RemoteClient::favoriteAppsChanged);
    m_catalogue->onLoadingChanged = toClient(this, &RemoteClient::appsLoadingChanged);
    // The catalogue's messages take the same route as the user's input, so send chooses between
    // the TV and the links for them too.
    m_catalogue->send = toClient(this, &RemoteClient::send);
    // The overall state is derived from the TV's state among other things, so a change there has
    // to refresh it as well as notify.
    m_tv->onStateChanged = [self = QPointer(this)] {
        if (self) {
            emit self->tvStateChanged();
            self->refreshLinkInfos();
        }
    };
    m_tv->onCursorReadyChanged = toClient(this, &RemoteClient::tvCursorReadyChanged);
    m_tv->onAppChanged = toClient(this, &RemoteClient::tvAppChanged);
    // Looks in the set at the moment of the question, so toggleTVArrows takes effect without
    // telling the session.
    m_tv->isArrowApp = [self = QPointer(this)](const QString &app) {
        return self && self->m_tvArrowApps.contains(app);
    };
    m_screen->onModeChanged = toClient(this, &RemoteClient::screenModeChanged);
    m_screen->onStateChanged = toClient(this, &RemoteClient::screenStateChanged);
    m_screen->onSizeChanged = toClient(this, &RemoteClient::screenSizeChanged);
    connect(&m_tv->discovery(), &TVDiscovery::foundChanged, this, &RemoteClient::foundTVsChanged);
    // Asked for at the time of use, so it follows the selection. It gives none after stop, and
    // none while a TV is selected.
    m_bluetooth->secret = [self = QPointer(this)]() -> std::optional<QString> {
        return self && self->m_running ? self->m_secret : std::nullopt;
    };
    m_bluetooth->attach = [links = std::weak_ptr(m_links)](const std::shared_ptr<Link> &link) {
        if (auto pool = links.lock())
            pool->attach(link);
    };

    // Written straight to the members, past the setters: nobody can be connected to the signals
    // yet.
    m_computers = loadPairedComputers();
    // A stored TV selection is restored only by start: currentComputer gives none for a TV.
    if (const auto current = currentComputer()) {
        m_selectedID = current->id;
        m_secret = readSecret(current->id);
    }
    m_tvs = loadPairedTVs();
    const QStringList arrowApps = Defaults::standard().stringList(tvArrowAppsKey).value_or(QStringList());
    m_tvArrowApps = TextSet(arrowApps.begin(), arrowApps.end());
}

RemoteClient::~RemoteClient() = default;

RemoteClient &RemoteClient::shared()
{
    // Never destroyed: the process owns it to the end, and its links may still call back late.
    static RemoteClient *instance = new RemoteClient;
    return *instance;
}

// The order matters: the lists come first, then the selection that is looked up in them, then the
// secret of what was found, and last everything that dials with it.
void RemoteClient::start()
{
    // A second start would replace the two timer pointers and leave the first pair ticking with
    // nobody to stop them.
    if (m_running)
        return;
    // Set before the rest because updateBluetooth, dialMissing and the Bluetooth session's secret
    // all refuse while it is false.
    m_running = true;
    // Read again, since the stores may have changed after construction or during a stop.
    setComputers(loadPairedComputers());
    setTVs(loadPairedTVs());
    // Unlike the constructor's currentComputer, this can also be a TV; then selectedComputer finds
    // nothing and the secret stays empty.
    const auto target = currentTarget();
    setSelectedID(target ? std::optional(target->id) : std::nullopt);
    const Computer *computer = selectedComputer();
    m_secret = computer ? readSecret(computer->id) : std::nullopt;
    loadCachedApps();
    startBrowser();
    startTVDiscovery();
    connectTV();
    updateBluetooth();
    // Children of this object: they go with it, so they never call into a destroyed client.
    m_ticker = MainQueue::every(tickInterval, this, [this] { tick(); });
    m_keepAlive = MainQueue::every(keepAliveInterval, this, [this] { sendKeepAlive(); });
    // Spares the first connection the wait of a second for the first tick.
    dialMissing();
}

// Keeps the selection and the lists, so the screens still have something to show. May be called
// without a start: the timers are then null and are skipped.
void RemoteClient::stop()
{
    // Cleared first, so that a report arriving while things close cannot dial again or restart the
    // screen stream.
    m_running = false;
    // Goes through pointers to the members, so that the members themselves become null.
    // deleteLater lets a timer finish when stop is called from within its own callback.
    for (QTimer **timer : {&m_ticker, &m_keepAlive}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
            *timer = nullptr;
        }
    }
    cancelBrowser();
    setNearby({});
    setUnpairedNearby({});
    m_bluetooth->want(false);
    closeAllLinks();
    disconnectTV();
    stopTVDiscovery();
    stopScreen();
}

void RemoteClient::tick()
{
    // The old driver has to go first: connectTV does nothing while one exists.
    if (m_tv->retryDue()) {
        disconnectTV();
        connectTV();
    }
    m_links->tick();
    dialMissing();
    chooseActive();
    logStats();
}

void RemoteClient::sendKeepAlive()
{
    m_links->sendKeepAlive();
}

// Recomputes the rows and the overall state from the pool and the TV session. It may be called at
// any time, as equal values notify nobody.
void RemoteClient::refreshLinkInfos()
{
    setLinkInfos(m_links->rows());
    std::optional<QString> tvName;
    if (const auto tv = selectedTV())
        tvName = tv->name;
    const State next = LinkRanking::deriveState(m_tv->state(), m_links->activeID().has_value(),
                                                !m_links->links().empty(), selectedName(), tvName);
    // setState would ignore an equal value anyway; returning here keeps the log to one line per
    // change.
    if (next == m_state)
        return;
    m_context.log(u"stare: "_qs + LinkRanking::describe(next));
    setState(next);
}

void RemoteClient::closeAllLinks()
{
    m_links->closeAll();
    // Back to the value assumed until a host reports otherwise. Without this the next computer
    // would inherit the previous one's missing permission.
    setMacHasAccessibility(true);
    refreshLinkInfos();
}

// Called after every event that could make a new link possible, and once a tick besides. It does
// nothing when stopped, when a TV is selected or when no secret is known.
void RemoteClient::dialMissing()
{
    const Computer *selected = selectedComputer();
    if (!m_running || !selected || !m_secret)
        return;
    const Computer computer = *selected;   // attaching may change what the table holds; keep our own copy
    // The manual Tailscale setting and the DNS-SD endpoint are read at each call, so a change in
    // either counts by the next tick at the latest.
    m_links->dialMissing(computer, m_computers, *m_secret, Settings::tailscaleManualSetting.read(), m_browser->endpoint(computer.id));
}

// Has to run again whenever the running flag, the selection or the stored platform changes. For a
// TV or a Windows computer the answer is no.
void RemoteClient::updateBluetooth()
{
    const Computer *selected = selectedComputer();
    m_bluetooth->want(m_running && selected && selected->platform == HostPlatform::mac);
}

void RemoteClient::chooseActive()
{
    m_links->chooseActive();
}

void RemoteClient::handleHello(Link &link, const Msg::Hello &hello)
{
    // The name is the host's own text, so it is bounded before it reaches the log, the store and
    // the screens.
    const QString name = Names::bounded(hello.name, u"hello", m_context.logTag);
    // Refuses a hello without an id as well as one with another id. For example, a link dialled
    // for A that answers after the user selected B carries A's id and is closed here, before
    // anything is stored.
    if (!m_selectedID || !hello.id || *hello.id != *m_selectedID) {
        m_context.log(link.id() + u" reached "_qs + name + u" ("_qs + hello.id.value_or(u"-"_qs)
                      + u"), not the selected computer"_qs);
        link.close();
        return;
    }
    // A platform that is none of ours, or none at all, counts as a Mac.
    const HostPlatform platform = hostPlatformFromRaw(hello.platform.value_or(QString())).value_or(HostPlatform::mac);
    // Every address kept is dialled: only well-formed ones, each once, a few of each kind.
    const QStringList tailscale = HostAddresses::kept(hello.tailscale);
    const QStringList lan = HostAddresses::kept(hello.lan);
    if (tailscale.size() != hello.tailscale.size() || lan.size() != hello.lan.size())
        m_context.log(u"hello addresses cut: kept %1 of %2 local, %3 of %4 Tailscale"_qs.arg(
            QString::number(lan.size()), QString::number(hello.lan.size()), QString::number(tailscale.size()),
            QString::number(hello.tailscale.size())));
    // Set from inside the callback below, to tell afterwards whether the stored entry really
    // differs.
    bool changed = false;
    updatePairedComputers([&](std::vector<Computer> &stored) {
        const auto entry = std::find_if(stored.begin(), stored.end(),
                                        [&](const Computer &computer) { return computer.id == m_selectedID; });
        if (entry == stored.end())
            return false;
        // An empty list in the hello keeps the addresses already known. A hello with 2 local and 0
        // Tailscale addresses replaces the local list and leaves the Tailscale one as it was.
        const Computer updated{entry->id, name, platform,
                               tailscale.isEmpty() ? entry->tailscale : tailscale, lan.isEmpty() ? entry->lan : lan};
        // Compared before the assignment below, which would make the two equal.
        changed = updated != *entry;
        *entry = updated;
        return changed;
    });
    // A repeated hello with the same content neither rereads the store nor reloads the widgets.
    if (changed) {
        setComputers(loadPairedComputers());
        m_context.reloadWidgets();
    }
    // Set before chooseActive, so that the choice made below already sees this link as verified.
    link.verified = true;
    // The platform just stored may differ from the one the earlier answer was based on.
    updateBluetooth();
    dialMissing();   // addresses the host just told us of are dialled at once
    chooseActive();
    // A list already loaded from the cache on selection spares this request.
    if (apps().empty())
        requestApps();
}

void RemoteClient::accessibilityReported(bool granted)
{
    if (granted == m_macHasAccessibility)
        return;
    setMacHasAccessibility(granted);
    m_context.log(u"accesibilitate pe Mac: "_qs + (granted ? u"permisă"_qs : u"lipsă"_qs));
}

void RemoteClient::send(const RemoteMessage &message)
{
    // The driver decides, not the selection: while one exists, everything goes to the TV session,
    // even if links are open. The brand is looked up afresh and is none when the TV is no longer
    // in the list.
    if (m_tv->isDriving()) {
        const auto tv = selectedTV();
        m_tv->send(message, tv ? std::optional(tv->brand) : std::nullopt);
    } else
        m_links->send(message);
}

void RemoteClient::sendTVCommand(const TVCommand &command)
{
    m_tv->sendCommand(command);
}

void RemoteClient::submitTVCode(const QString &code)
{
    m_tv->submitCode(code);
}

void RemoteClient::countTouchEvent(int samples)
{
    m_links->countTouchEvent(samples);
}

void RemoteClient::logStats()
{
    // None when the pool has nothing to report, and then nothing is logged or sent. Otherwise the
    // host receives the same line that the local log gets.
    const std::optional<QString> line = m_links->statsLine();
    if (!line)
        return;
    m_context.log(u"stats: "_qs + *line);
    send(Msg::Log{*line});
}

std::optional<QString> RemoteClient::selectedName() const
{
    if (const Computer *computer = selectedComputer())
        return computer->name;
    if (const auto tv = selectedTV())
        return tv->name;
    return std::nullopt;
}

// Discovery of computers over DNS-SD.

void RemoteClient::startBrowser()
{
    m_browser->start();
}

void RemoteClient::cancelBrowser()
{
    m_browser->stop();
}

void RemoteClient::updateBonjour(const QList<ServiceBrowser::Result> &results)
{
    // Comes first: nearby, unpaired and the endpoint that dialMissing asks for are all read from
    // the browser after this update.
    m_browser->update(results, m_computers);
    setNearby(m_browser->nearby());
    updateUnpairedNearby();
    dialMissing();   // a newly announced selected computer is dialled at once
}

// Separate from updateBonjour because openLink needs it too: a host just paired leaves the list
// without waiting for the next announcement.
void RemoteClient::updateUnpairedNearby()
{
    setUnpairedNearby(m_browser->unpaired(m_computers));
}

// Selection, pairing links and forgetting.

void RemoteClient::select(const QString &id)
{
    // Selecting the same id again does nothing. openLink and addTV clear the selection beforehand
    // when they need a fresh connection.
    if (m_selectedID == id)
        return;
    stopScreen();
    m_context.log(u"selecting "_qs + id);
    setSelectedID(id);
    // One key serves both kinds: a TV's id is stored under it as well.
    m_context.written(sharedDefaults().setString(selectedComputerIDKey, id), selectedComputerIDKey);
    // Looked up after setSelectedID, as the lookup goes by the new id. For a TV it is null and the
    // secret becomes none.
    const Computer *computer = selectedComputer();
    m_secret = computer ? readSecret(computer->id) : std::nullopt;
    // Going from one Mac to another keeps screen mode on; a TV, a Windows computer or an unknown
    // id turns it off.
    if (m_screen->mode() && !(computer && computer->platform == HostPlatform::mac))
        m_screen->setMode(false);
    // Both kinds of connection are closed, whatever was selected before, so nothing of the old
    // target can carry input for the new one.
    closeAllLinks();
    disconnectTV();
    updateBluetooth();
    dialMissing();
    // connectTV does not look at the running flag itself, unlike dialMissing.
    if (m_running)
        connectTV();
    loadCachedApps();
    m_context.reloadWidgets();
}

std::optional<RemoteClient::OpenedLink> RemoteClient::openLink(const QUrl &url)
{
    // The link carries a secret: neither it nor the URL is ever logged.
    if (const auto tv = TVCursor::pair(url, m_tvs, m_selectedID)) {
        m_context.log(u"cursor asociat cu "_qs + tv->name);
        // select would return at once for the id already selected, so the reconnection is done by
        // hand.
        if (m_selectedID == tv->id) {
            disconnectTV();   // a new driver picks up the new pointer secret
            connectTV();
        } else {
            select(tv->id);
        }
        return OpenedLink{tv->name + u" (cursor)"_qs};
    }
    const auto link = PairingLink::fromUrl(url);
    if (!link)
        return std::nullopt;
    const auto remembered = rememberComputer(*link);
    // The selection and the open links stay as they were; the caller learns from kept = false that
    // only the name can be shown.
    if (!remembered) {
        m_context.log(u"pairing not kept: it could not be stored"_qs);
        return OpenedLink{Names::bounded(link->name), false};
    }
    const Computer &computer = *remembered;
    m_context.log(u"paired with "_qs + computer.name);
    // Must precede select, which looks for the computer in this list to read its secret.
    setComputers(loadPairedComputers());
    // Selecting afresh closes and redials even the computer that was selected, now with the new secret.
    setSelectedID(std::nullopt);
    select(computer.id);
    updateUnpairedNearby();
    return OpenedLink{computer.name};
}

QString RemoteClient::addTV(const FoundTV &found)
{
    // Matched by brand and host, so a TV that was renamed keeps its id and has its stored name
    // replaced by the found one.
    const auto known = std::find_if(m_tvs.begin(), m_tvs.end(), [&](const TVDevice &tv) {
        return tv.brand == found.brand && tv.host == found.host;
    });
    const QString id =
        known != m_tvs.end() ? known->id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    rememberTV(TVDevice{id, found.name, found.brand, found.host});
    setTVs(loadPairedTVs());
    // Adding the TV that is already selected would otherwise stop at select's first check and
    // never reconnect.
    setSelectedID(std::nullopt);
    select(id);
    return id;
}

// The id does not say which kind it is, so both stores are asked to drop it.
void RemoteClient::forget(const QString &id)
{
    forgetComputer(id);
    forgetTV(id);
    setComputers(loadPairedComputers());
    setTVs(loadPairedTVs());
    // Forgetting a target that is not selected leaves the connections alone. Otherwise the first
    // remaining target takes over, or nothing is selected when none is left.
    if (m_selectedID == id) {
        setSelectedID(std::nullopt);
        m_secret.reset();
        closeAllLinks();
        disconnectTV();
        if (const auto remaining = allTargets(); !remaining.empty())
            select(remaining.front().id);
    }
    m_context.reloadWidgets();
}

std::vector<Target> RemoteClient::targets() const
{
    return targetsOf(m_computers, m_tvs);
}

bool RemoteClient::isTVSelected() const
{
    return selectedTV().has_value();
}

std::optional<LinkKind> RemoteClient::activeKind() const
{
    // Reads the published rows and not the pool, so the answer agrees with the list the screens
    // show. activeRttMs does the same.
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
    m_catalogue->request(std::holds_alternative<Connected>(m_state), selectedComputerID());
}

void RemoteClient::handleApps(const Msg::Apps &apps)
{
    // The list is filed under the computer selected when it arrives; the message itself is not
    // asked whose it is.
    m_catalogue->handle(apps.apps, selectedComputerID(), apps.leftOut);
}

void RemoteClient::loadCachedApps()
{
    m_catalogue->load(selectedComputerID());
}

void RemoteClient::toggleFavorite(const QString &bundleID)
{
    m_catalogue->toggleFavorite(bundleID, selectedComputerID());
}

const RemoteClient::MacApps &RemoteClient::apps() const { return m_catalogue->apps(); }
const QStringList &RemoteClient::favoriteApps() const { return m_catalogue->favorites(); }
bool RemoteClient::appsLoading() const { return m_catalogue->isLoading(); }

// The TV, the screen and the Bluetooth connector.

void RemoteClient::startTVDiscovery() { m_tv->startDiscovery(); }
void RemoteClient::stopTVDiscovery() { m_tv->stopDiscovery(); }

void RemoteClient::connectTV()
{
    // A caller that wants a fresh driver has to call disconnectTV first.
    if (m_tv->isDriving())
        return;
    if (const auto tv = selectedTV())
        m_tv->connect(updateTVHost(*tv));
}

void RemoteClient::disconnectTV() { m_tv->disconnect(); }

// Matches by brand and name because the host is the part that may have changed; addTV matches by
// host for the opposite reason.
TVDevice RemoteClient::updateTVHost(const TVDevice &tv)
{
    const auto &found = m_tv->discovery().found();
    const auto seen = std::find_if(found.begin(), found.end(), [&](const FoundTV &candidate) {
        return candidate.brand == tv.brand && candidate.name == tv.name;
    });
    // A TV discovery has not found keeps its stored address, and an unchanged address causes no
    // write.
    if (seen == found.end() || seen->host == tv.host)
        return tv;
    // The id is kept, so the selection still points at this TV after it moved.
    const TVDevice moved{tv.id, tv.name, tv.brand, seen->host};
    rememberTV(moved);
    setTVs(loadPairedTVs());
    return moved;
}

void RemoteClient::toggleTVArrows()
{
    const QString &app = m_tv->foregroundApp();
    if (app.isEmpty())
        return;
    TextSet apps = m_tvArrowApps;
    // remove tells whether the app was in the set. With {A} stored, toggling A leaves {} and
    // toggling B gives {A, B}.
    if (!apps.remove(app))
        apps.insert(app);
    m_tvArrowApps = apps;
    emit tvArrowAppsChanged();
    m_context.written(Defaults::standard().setStringList(tvArrowAppsKey, QStringList(apps.begin(), apps.end())),
                      tvArrowAppsKey);
    m_context.log(u"TV "_qs + app + u": "_qs + (apps.contains(app) ? u"săgeți"_qs : u"cursor"_qs));
}

TargetKind RemoteClient::targetKind() const
{
    using Device = TargetKind::Device;
    // Only an Android TV carries whether its cursor is ready; other brands are a plain TV. With
    // nothing selected the default value is returned.
    if (const auto tv = selectedTV())
        return tv->brand == TVBrand::androidTV ? TargetKind{Device::androidTV, tvCursorReady()} : TargetKind{Device::tv};
    if (const Computer *computer = selectedComputer())
        return {computer->platform == HostPlatform::windows ? Device::windows : Device::mac};
    return {};
}

const RemoteClient::FoundTVs &RemoteClient::foundTVs() const { return m_tv->discovery().found(); }

void RemoteClient::toggleScreen()
{
    m_screen->toggle();
    // The toggle changes the mode alone; the secret and the links the stream needs are handed over
    // here.
    updateScreen();
}

void RemoteClient::updateScreen()
{
    const Computer *computer = selectedComputer();
    // Withholding the secret is how the session is told that it may not stream, so every condition
    // has to hold before it is passed. This runs again when the active link changes.
    const bool mayRun = m_running && std::holds_alternative<Connected>(m_state) && computer
                        && computer->platform == HostPlatform::mac;
    m_screen->update(mayRun ? m_secret : std::nullopt, m_links->links(), m_links->activeID());
}

void RemoteClient::stopScreen() { m_screen->stop(); }
const std::shared_ptr<ScreenLayer> &RemoteClient::screenLayer() const { return m_screen->client().layer(); }

const RemoteClient::OptionalTVState &RemoteClient::tvState() const { return m_tv->state(); }
bool RemoteClient::tvCursorReady() const { return m_tv->cursorReady(); }
const QString &RemoteClient::tvApp() const { return m_tv->foregroundApp(); }
bool RemoteClient::screenMode() const { return m_screen->mode(); }
const RemoteClient::OptionalScreenState &RemoteClient::screenState() const { return m_screen->state(); }
QSizeF RemoteClient::screenSize() const { return m_screen->size(); }

// The links.

const std::optional<QString> &RemoteClient::activeID() const { return m_links->activeID(); }

// The pointer leads into m_computers and is valid only until setComputers replaces the list. Code
// that goes on to calls which may do that keeps a copy, as dialMissing does.
const Computer *RemoteClient::selectedComputer() const
{
    if (!m_selectedID)
        return nullptr;
    for (const Computer &computer : m_computers)
        if (computer.id == *m_selectedID)
            return &computer;
    return nullptr;
}

std::optional<QString> RemoteClient::selectedComputerID() const
{
    const Computer *computer = selectedComputer();
    return computer ? std::optional(computer->id) : std::nullopt;
}

// Returns a copy, so connectTV can go on using it while updateTVHost replaces m_tvs.
std::optional<TVDevice> RemoteClient::selectedTV() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const TVDevice &tv : m_tvs)
        if (tv.id == *m_selectedID)
            return tv;
    return std::nullopt;
}

// Observed properties kept here.

void RemoteClient::setState(const State &value)
{
    // Directly connected slots run inside this call, before the caller's next line. The same holds
    // for the setters below.
    assign(m_state, value, [this] { emit stateChanged(); });
}

void RemoteClient::setLinkInfos(const LinkInfos &value)
{
    assign(m_linkInfos, value, [this] { emit linkInfosChanged(); });
}

void RemoteClient::setMacHasAccessibility(bool value)
{
    assign(m_macHasAccessibility, value, [this] { emit macHasAccessibilityChanged(); });
}

void RemoteClient::setComputers(const Computers &value)
{
    assign(m_computers, value, [this] { emit computersChanged(); });
}

void RemoteClient::setSelectedID(const OptionalText &value)
{
    assign(m_selectedID, value, [this] { emit selectedIDChanged(); });
}

void RemoteClient::setNearby(const TextSet &value)
{
    assign(m_nearby, value, [this] { emit nearbyChanged(); });
}

void RemoteClient::setUnpairedNearby(const NearbyComputers &value)
{
    assign(m_unpairedNearby, value, [this] { emit unpairedNearbyChanged(); });
}

void RemoteClient::setTVs(const TVDevices &value)
{
    assign(m_tvs, value, [this] { emit tvsChanged(); });
}

#pragma once

// The phone app's one connection object. It keeps every link to the selected computer open at once,
// lets the host prove on each that it is that computer, keeps the fastest one active, and turns
// every input into the quickest message the active link can carry. Every screen reads it; it lives
// as long as the process. Main thread only.

#include "Kelvor/client/PhoneStats.h"
#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"
#include "platform/ServiceBrowser.h"

#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QTimer;
class QUrl;
class TVDriver;
struct FoundTV;
namespace MainQueue { class WorkItem; }

// The DNS-SD service type desktop hosts announce themselves under.
inline const QString computerServiceType = QStringLiteral("_kelvor._tcp");

// Whether a host text lies in Tailscale's block 100.64.0.0/10: four numbers once the empty and
// non-numeric dot-separated pieces are dropped, the first 100, the second 64 to 127.
bool isTailscaleAddress(QStringView host);

class RemoteClient : public QObject {
    Q_OBJECT

public:
    // The overall state the status pill shows.
    struct Connected {
        QString name;   // the device shown
        friend bool operator==(const Connected &, const Connected &) = default;
    };
    struct Searching {
        friend bool operator==(const Searching &, const Searching &) = default;
    };
    struct Connecting {
        friend bool operator==(const Connecting &, const Connecting &) = default;
    };
    using State = std::variant<Connected, Searching, Connecting>;

    // One row per ready, verified link.
    struct LinkInfo {
        QString id;
        LinkKind kind = LinkKind::local;
        std::optional<int> rttMs;   // none until the first pong
        bool isActive = false;
        friend bool operator==(const LinkInfo &, const LinkInfo &) = default;
    };

    // A host announced nearby that is not paired.
    struct NearbyComputer {
        QString id;
        QString name;
        HostPlatform platform = HostPlatform::mac;
        friend bool operator==(const NearbyComputer &, const NearbyComputer &) = default;
    };

    using LinkInfos = std::vector<LinkInfo>;
    using Computers = std::vector<Computer>;
    using NearbyComputers = std::vector<NearbyComputer>;
    using TVDevices = std::vector<TVDevice>;
    using MacApps = std::vector<MacApp>;
    using OptionalText = std::optional<QString>;
    using OptionalTVState = std::optional<TVState>;
    using OptionalScreenState = std::optional<ScreenClient::State>;
    using TextSet = QSet<QString>;

private:
    Q_PROPERTY(RemoteClient::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(RemoteClient::LinkInfos linkInfos READ linkInfos NOTIFY linkInfosChanged)
    Q_PROPERTY(bool macHasAccessibility READ macHasAccessibility NOTIFY macHasAccessibilityChanged)
    Q_PROPERTY(RemoteClient::Computers computers READ computers NOTIFY computersChanged)
    Q_PROPERTY(RemoteClient::OptionalText selectedID READ selectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(RemoteClient::TextSet nearby READ nearby NOTIFY nearbyChanged)
    Q_PROPERTY(RemoteClient::NearbyComputers unpairedNearby READ unpairedNearby NOTIFY unpairedNearbyChanged)
    Q_PROPERTY(RemoteClient::TVDevices tvs READ tvs NOTIFY tvsChanged)
    Q_PROPERTY(RemoteClient::OptionalTVState tvState READ tvState NOTIFY tvStateChanged)
    Q_PROPERTY(bool screenMode READ screenMode NOTIFY screenModeChanged)
    Q_PROPERTY(RemoteClient::OptionalScreenState screenState READ screenState NOTIFY screenStateChanged)
    Q_PROPERTY(QSizeF screenSize READ screenSize NOTIFY screenSizeChanged)
    Q_PROPERTY(RemoteClient::MacApps apps READ apps NOTIFY appsChanged)
    Q_PROPERTY(QStringList favoriteApps READ favoriteApps NOTIFY favoriteAppsChanged)
    Q_PROPERTY(bool appsLoading READ appsLoading NOTIFY appsLoadingChanged)
    Q_PROPERTY(bool tvCursorReady READ tvCursorReady NOTIFY tvCursorReadyChanged)
    Q_PROPERTY(QString tvApp READ tvApp NOTIFY tvAppChanged)
    Q_PROPERTY(RemoteClient::TextSet tvArrowApps READ tvArrowApps NOTIFY tvArrowAppsChanged)
    Q_PROPERTY(QString tailscaleManual READ tailscaleManual WRITE setTailscaleManual NOTIFY tailscaleManualChanged)

public:
    // Who drives the one-second tick and the keep-alive: the object's own timers, or a test that
    // calls tick and sendKeepAlive itself under a manual clock.
    enum class Timers { real, manual };

    explicit RemoteClient(Timers timers = Timers::real, QObject *parent = nullptr);
    ~RemoteClient() override;

    // The one instance of the process, created on first use (on the main thread).
    static RemoteClient &shared();

    void start();
    void stop();
    void tick();            // every 1.0 s while running
    void sendKeepAlive();   // every 0.05 s while running
    void refreshLinkInfos();
    void closeAllLinks();

    void dialMissing();
    void updateBluetooth();
    void chooseActive();

    // Every input for the selected device goes through here.
    void send(const RemoteMessage &message);
    void logStats();

    // Selection, pairing links and forgetting.
    void select(const QString &id);
    // The name to show for a recognised pairing link (stored, selected, dialled); none otherwise.
    std::optional<QString> openLink(const QUrl &url);
    // Stores the TV (a known one at the same brand and host keeps its id), selects it, returns its id.
    QString addTV(const FoundTV &found);
    void forget(const QString &id);
    std::vector<Target> targets() const;
    bool isTVSelected() const;
    std::optional<LinkKind> activeKind() const;
    std::optional<int> activeRttMs() const;

    // Applications and favourites of the selected computer.
    void requestApps();
    void toggleFavorite(const QString &bundleID);

    // What the computer browser delivers, and what it is doing.
    void updateBonjour(const QList<ServiceBrowser::Result> &results);
    void updateUnpairedNearby();
    void restartBrowser();
    // The running browser, none while stopped or between a failure and its restart.
    ServiceBrowser *browser() const { return m_browser.get(); }
    // The Bonjour service each paired computer on the network is announced as.
    const std::map<QString, LinkEndpoint> &bonjourEndpoints() const { return m_bonjourEndpoints; }

    // With manual timers, delayed work (the browser's restart, the application list's time-out)
    // waits for the media clock; this runs whatever is due by now, in the order it falls due.
    void runDueWork();

    // Observed properties.
    const State &state() const { return m_state; }
    const LinkInfos &linkInfos() const { return m_linkInfos; }
    bool macHasAccessibility() const { return m_macHasAccessibility; }
    const Computers &computers() const { return m_computers; }
    const OptionalText &selectedID() const { return m_selectedID; }
    const TextSet &nearby() const { return m_nearby; }
    const NearbyComputers &unpairedNearby() const { return m_unpairedNearby; }
    const TVDevices &tvs() const { return m_tvs; }
    const OptionalTVState &tvState() const { return m_tvState; }
    bool screenMode() const { return m_screenMode; }
    const OptionalScreenState &screenState() const { return m_screenState; }
    QSizeF screenSize() const { return m_screenSize; }
    const MacApps &apps() const { return m_apps; }
    const QStringList &favoriteApps() const { return m_favoriteApps; }
    bool appsLoading() const { return m_appsLoading; }
    bool tvCursorReady() const { return m_tvCursorReady; }
    const QString &tvApp() const { return m_tvApp; }
    const TextSet &tvArrowApps() const { return m_tvArrowApps; }

    // The name of the selected computer, else of the selected TV; none when nothing is selected.
    std::optional<QString> selectedName() const;
    // The manual Tailscale address of the settings; stored without surrounding blanks and tabs.
    QString tailscaleManual() const;
    void setTailscaleManual(const QString &text);

    // Shared with the trackpad surface, which counts its touch events into it.
    PhoneStats &stats() { return m_stats; }

    // The current TV's driver; none while no TV is driven.
    TVDriver *tvDriver() const { return m_tvDriver.get(); }
    // Tests drive the client with a driver of their own: it becomes the current one, and what it
    // reports becomes tvState (and so the state).
    void useTVDriverForTesting(std::shared_ptr<TVDriver> driver);

    // What is open now, in the order the links were attached, and which one carries input.
    const std::vector<std::shared_ptr<Link>> &links() const { return m_links; }
    const std::optional<QString> &activeID() const { return m_activeID; }
    bool isRunning() const { return m_running; }

    // The object's decisions, kept apart from the clock and the network so their limits can be
    // checked directly. Times are seconds of the media clock.

    // A link's rank from its round trip: Tailscale and Bluetooth pay for the detour they usually are.
    static double weight(LinkKind kind, double rtt);
    struct Candidate {
        QString id;
        LinkKind kind = LinkKind::local;
        std::optional<double> rtt;
    };
    // The link to make active among the candidates (ready, verified, answering), given the active
    // one (when it still exists): a newcomer must weigh less than 0.8 of the active link to take over.
    static std::optional<QString> pickActive(const std::vector<Candidate> &candidates,
                                             const std::optional<QString> &current);
    // Whether a key without an open link may be dialled now (at most once every 4 s).
    static bool mayDial(std::optional<double> lastDial, double now);
    struct Dial {
        QString key;
        LinkKind kind = LinkKind::local;
        LinkEndpoint endpoint;
    };
    // Every way to reach the selected computer, in dialling order.
    static std::vector<Dial> dialPlan(const Computer &selected, const std::vector<Computer> &computers,
                                      const QString &manual, const std::optional<LinkEndpoint> &bonjour,
                                      bool bonjourReady);
    // The round-trip estimate after one more sample.
    static double smoothedRtt(std::optional<double> rtt, double sample);
    // Seconds as whole milliseconds, halves away from zero, saturating at the integer's range.
    static std::optional<int> milliseconds(std::optional<double> seconds);
    enum class Verdict { leave, ping, close };
    // What the tick does with a link: a ready link that has not answered for 3.5 s is dead; one not
    // ready 8 s after it was opened is abandoned.
    static Verdict tickVerdict(bool ready, double now, double lastPong, double openedAt);
    // Whether a failed TV driver is due for another attempt (more than 5 s after the last one).
    static bool tvRetryDue(const std::optional<TVState> &tvState, double now, double lastAttempt);
    // The state from the TV's state, else from the links.
    static State deriveState(const std::optional<TVState> &tvState, bool hasActive, bool hasLinks,
                             const std::optional<QString> &selectedName, const std::optional<QString> &tvName);
    // The state as the log writes it: searching, connecting, connected("Birou").
    static QString describe(const State &state);

signals:
    void stateChanged();
    void linkInfosChanged();
    void macHasAccessibilityChanged();
    void computersChanged();
    void selectedIDChanged();
    void nearbyChanged();
    void unpairedNearbyChanged();
    void tvsChanged();
    void tvStateChanged();
    void screenModeChanged();
    void screenStateChanged();
    void screenSizeChanged();
    void appsChanged();
    void favoriteAppsChanged();
    void appsLoadingChanged();
    void tvCursorReadyChanged();
    void tvAppChanged();
    void tvArrowAppsChanged();
    void tailscaleManualChanged();

private:
    Link *findLink(const QString &id) const;
    Link *activeLink() const;

    void attach(const std::shared_ptr<Link> &link);
    void linkReady(Link &link);
    void handleMessage(Link &link, const RemoteMessage &message);
    void handleHello(Link &link, const Msg::Hello &hello);
    void handlePong(Link &link, const Msg::Pong &pong);
    void linkClosed(Link &link);

    void startBrowser();
    void cancelBrowser();
    void loadCachedApps();
    void handleApps(const std::vector<MacApp> &apps);
    const Computer *selectedComputer() const;
    // Work on the main queue after a delay; with manual timers it waits for runDueWork.
    std::shared_ptr<MainQueue::WorkItem> after(double seconds, std::function<void()> work);

    // Filled by the work that joins later: the TV driver and TV discovery, the screen stream and
    // the Bluetooth connector. Until then they do nothing.
    void startTVDiscovery() {}
    void stopTVDiscovery() {}
    void connectTV() {}
    void disconnectTV() {}
    void sendToTV(const RemoteMessage &) {}
    void stopScreen() {}
    void updateScreen() {}
    void startBluetoothConnector() {}
    void stopBluetoothConnector() {}
    void retryBluetoothConnector() {}

    // Observed properties: an equal write stores nothing and notifies nobody.
    void setState(const State &value);
    void setLinkInfos(const LinkInfos &value);
    void setMacHasAccessibility(bool value);
    void setComputers(const Computers &value);
    void setSelectedID(const OptionalText &value);
    void setNearby(const TextSet &value);
    void setUnpairedNearby(const NearbyComputers &value);
    void setTVs(const TVDevices &value);
    void setScreenMode(bool value);
    void setApps(const MacApps &value);
    void setFavoriteApps(const QStringList &value);
    void setAppsLoading(bool value);

    const Timers m_timers;

    State m_state = Searching{};
    LinkInfos m_linkInfos;
    bool m_macHasAccessibility = true;
    Computers m_computers;
    OptionalText m_selectedID;
    TextSet m_nearby;
    NearbyComputers m_unpairedNearby;
    TVDevices m_tvs;
    OptionalTVState m_tvState;
    bool m_screenMode = false;
    OptionalScreenState m_screenState;
    QSizeF m_screenSize{16, 10};
    std::optional<QString> m_screenHost;
    std::shared_ptr<TVDriver> m_tvDriver;
    double m_lastTVAttempt = 0;
    std::vector<std::shared_ptr<Link>> m_links;   // the only owner of each link; walked in attach order
    std::optional<QString> m_activeID;
    std::unique_ptr<ServiceBrowser> m_browser;
    std::map<QString, LinkEndpoint> m_bonjourEndpoints;   // computer id -> the service announcing it
    std::optional<QString> m_secret;
    bool m_bluetoothOn = false;
    QTimer *m_ticker = nullptr;
    std::map<QString, double> m_lastDial;
    bool m_running = false;
    MacApps m_apps;
    QStringList m_favoriteApps;
    bool m_appsLoading = false;
    std::shared_ptr<MainQueue::WorkItem> m_appsRequest;
    QList<ServiceBrowser::Result> m_lastResults;
    double m_totalX = 0, m_totalY = 0;   // running sums of the moves since the links were all closed
    double m_lastInput = 0;
    QTimer *m_keepAlive = nullptr;
    PhoneStats m_stats;
    bool m_tvCursorReady = false;
    QString m_tvApp;
    TextSet m_tvArrowApps;

    struct Delayed {
        double due = 0;
        std::shared_ptr<MainQueue::WorkItem> item;
        std::function<void()> work;
    };
    std::vector<Delayed> m_delayed;   // manual timers only
};

// Qt's meta-types test an optional's ordering through its value's operator<, which a variant
// declares even when its cases have none (ours are only compared for equality).
template <>
struct QTypeTraits::has_operator_less_than<RemoteClient::OptionalTVState> : std::false_type {};
template <>
struct QTypeTraits::has_operator_less_than<RemoteClient::OptionalScreenState> : std::false_type {};

#pragma once

// The phone app's one connection object. It keeps every link to the selected computer open at once,
// lets the host prove on each that it is that computer, keeps the fastest one active, and turns
// every input into the quickest message the active link can carry. Every screen reads it; it lives
// as long as the process. Main thread only.
//
// It is the one observable face of its collaborators, each with one job: the link pool (links,
// dialling, the active link, input), the computer browser (DNS-SD), the application catalogue,
// the TV session, the screen session and the Bluetooth session. The decisions about links are
// pure functions (LinkRanking). Each collaborator is handed the same context (clock, main queue,
// the log tag "RemoteClient") and reports through callbacks that hold this object weakly.
//
// Screens say here what the user did (send this key to the TV, submit this code, count this touch);
// no collaborator, driver or link is handed out. Tests that must reach a collaborator go through
// RemoteClientProbe (tests/support).

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/client/ClientTypes.h"
#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"
#include "Kelvor/tv/FoundTV.h"
#include "platform/ServiceBrowser.h"

#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class AppCatalogue;
class BluetoothSession;
class ComputerBrowser;
class LinkPool;
class QTimer;
class QUrl;
class ScreenLayer;
class ScreenSession;
class TVSession;

class RemoteClient : public QObject {
    Q_OBJECT

public:
    // The overall state the status pill shows, one row per ready verified link, a host nearby that
    // is not paired (ClientTypes.h).
    using Connected = ClientStates::Connected;
    using Searching = ClientStates::Searching;
    using Connecting = ClientStates::Connecting;
    using State = ClientState;
    using LinkInfo = ::LinkInfo;
    using NearbyComputer = ::NearbyComputer;

    using LinkInfos = std::vector<LinkInfo>;
    using Computers = std::vector<Computer>;
    using NearbyComputers = std::vector<NearbyComputer>;
    using TVDevices = std::vector<TVDevice>;
    using MacApps = std::vector<MacApp>;
    using FoundTVs = std::vector<FoundTV>;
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
    Q_PROPERTY(RemoteClient::FoundTVs foundTVs READ foundTVs NOTIFY foundTVsChanged)

public:
    // The one-second tick and the keep-alive run on the main queue's timers; under a test's manual
    // queue (MainQueue::Manual) there are none, and the test calls tick and sendKeepAlive itself.
    explicit RemoteClient(QObject *parent = nullptr);
    ~RemoteClient() override;

    // The one instance of the process, created on first use (on the main thread).
    static RemoteClient &shared();

    void start();
    void stop();
    void tick();            // every 1.0 s while running
    void sendKeepAlive();   // every 0.05 s while running

    // Every input for the selected device goes through here.
    void send(const RemoteMessage &message);
    // A remote key or an application for the TV, straight to its driver past the translation of
    // messages; dropped while no TV is driven.
    void sendTVCommand(const TVCommand &command);
    // The pairing code the TV shows, as the user typed it; only a TV that asks for one takes it.
    void submitTVCode(const QString &code);
    // One touch-moved event of the trackpad surface, carrying that many samples, for the pointer
    // statistics of the second.
    void countTouchEvent(int samples);

    // Selection, pairing links and forgetting.
    void select(const QString &id);
    // What opening a recognised pairing link came to: the name to show, and whether the pairing
    // was kept (stored, then selected and dialled) or could not be stored.
    struct OpenedLink {
        QString name;
        bool kept = true;

        friend bool operator==(const OpenedLink &, const OpenedLink &) = default;
    };
    // None for a link that is no pairing link.
    std::optional<OpenedLink> openLink(const QUrl &url);
    // Stores the TV (a known one at the same brand and host keeps its id), selects it, returns its id.
    QString addTV(const FoundTV &found);
    void forget(const QString &id);
    std::vector<Target> targets() const;
    bool isTVSelected() const;
    std::optional<LinkKind> activeKind() const;
    std::optional<int> activeRttMs() const;

    // Screen mode: the computer's live screen in place of the trackpad (ScreenSession). The stream
    // runs while the mode is on, the client runs and is connected to a selected Mac whose secret is
    // known, over a network link; it follows the active link's host.
    void toggleScreen();
    void updateScreen();
    void stopScreen();
    // Where the stream's pictures appear, the same layer for the object's life; the screen view
    // shows it.
    const std::shared_ptr<ScreenLayer> &screenLayer() const;

    // Applications and favourites of the selected computer.
    void requestApps();
    void toggleFavorite(const QString &bundleID);

    // Observed properties.
    const State &state() const { return m_state; }
    const LinkInfos &linkInfos() const { return m_linkInfos; }
    bool macHasAccessibility() const { return m_macHasAccessibility; }
    const Computers &computers() const { return m_computers; }
    const OptionalText &selectedID() const { return m_selectedID; }
    const TextSet &nearby() const { return m_nearby; }
    const NearbyComputers &unpairedNearby() const { return m_unpairedNearby; }
    const TVDevices &tvs() const { return m_tvs; }
    const OptionalTVState &tvState() const;
    bool screenMode() const;
    const OptionalScreenState &screenState() const;
    QSizeF screenSize() const;
    const MacApps &apps() const;
    const QStringList &favoriteApps() const;
    bool appsLoading() const;
    bool tvCursorReady() const;
    const QString &tvApp() const;
    const TextSet &tvArrowApps() const { return m_tvArrowApps; }
    // The TVs discovery found on the network, sorted by name; the pairing sheet offers them.
    const FoundTVs &foundTVs() const;

    // The name of the selected computer, else of the selected TV; none when nothing is selected.
    std::optional<QString> selectedName() const;

    // The selected TV: makes its driver and connects it, unless a driver exists or no TV is
    // selected. disconnectTV releases the driver; what it reports afterwards is ignored. The main
    // screen's retry calls both.
    void connectTV();
    void disconnectTV();
    // Arrow keys in place of the pointer for the TV app in front, or back; nothing without one.
    void toggleTVArrows();
    TargetKind targetKind() const;

    // The link that carries input now; none without one.
    const std::optional<QString> &activeID() const;
    bool isRunning() const { return m_running; }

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
    void foundTVsChanged();

private:
    friend class RemoteClientProbe;

    void refreshLinkInfos();
    void closeAllLinks();
    void dialMissing();
    void updateBluetooth();
    void chooseActive();
    void logStats();

    // The collaborators' reports.
    void handleHello(Link &link, const Msg::Hello &hello);
    void handleApps(const Msg::Apps &apps);
    void accessibilityReported(bool granted);
    // What the computer browser delivers.
    void updateBonjour(const QList<ServiceBrowser::Result> &results);
    void updateUnpairedNearby();

    void startBrowser();
    void cancelBrowser();
    void loadCachedApps();
    const Computer *selectedComputer() const;
    std::optional<QString> selectedComputerID() const;
    std::optional<TVDevice> selectedTV() const;

    void startTVDiscovery();
    void stopTVDiscovery();
    // The TV to drive: at the address discovery finds it now under its brand and name, stored so.
    TVDevice updateTVHost(const TVDevice &tv);

    // Observed properties kept here: an equal write stores nothing and notifies nobody.
    void setState(const State &value);
    void setLinkInfos(const LinkInfos &value);
    void setMacHasAccessibility(bool value);
    void setComputers(const Computers &value);
    void setSelectedID(const OptionalText &value);
    void setNearby(const TextSet &value);
    void setUnpairedNearby(const NearbyComputers &value);
    void setTVs(const TVDevices &value);

    const ClientContext m_context;

    State m_state = Searching{};
    LinkInfos m_linkInfos;
    bool m_macHasAccessibility = true;
    Computers m_computers;
    OptionalText m_selectedID;
    TextSet m_nearby;
    NearbyComputers m_unpairedNearby;
    TVDevices m_tvs;
    TextSet m_tvArrowApps;
    std::optional<QString> m_secret;   // the selected computer's; none for a TV or when the keyring has none
    bool m_running = false;
    QTimer *m_ticker = nullptr;
    QTimer *m_keepAlive = nullptr;

    std::shared_ptr<LinkPool> m_links;
    std::shared_ptr<ComputerBrowser> m_browser;
    std::shared_ptr<AppCatalogue> m_catalogue;
    std::shared_ptr<TVSession> m_tv;
    std::shared_ptr<ScreenSession> m_screen;
    std::shared_ptr<BluetoothSession> m_bluetooth;
};

// Qt's meta-types test an optional's ordering through its value's operator<, which a variant
// declares even when its cases have none (ours are only compared for equality).
template <>
struct QTypeTraits::has_operator_less_than<RemoteClient::OptionalTVState> : std::false_type {};
template <>
struct QTypeTraits::has_operator_less_than<RemoteClient::OptionalScreenState> : std::false_type {};

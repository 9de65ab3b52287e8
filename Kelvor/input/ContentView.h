#pragma once

// The main screen's state and every decision it takes: what the stored settings change, the open dock panel,
// the keyboard and the latched modifiers, the sheets, the pairing banner, which layer takes
// touches, and the scene phase that starts and stops the connection object. ContentView.qml only
// lays these out and binds them; the trackpad's callbacks are wired here.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/input/Dock.h"
#include "Kelvor/input/DockPanel.h"
#include "Kelvor/input/DockScreen.h"
#include "Kelvor/input/ShowPairingKey.h"
#include "Kelvor/input/StatusViews.h"
#include "platform/SceneState.h"
#include "platform/VolumeButtons.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class IdleTimer;
class QUrl;
class QVariant;
class RemoteClient;

class ContentView : public QObject, public DockScreen {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContentModel)
    QML_UNCREATABLE("the app entry makes the main screen's model")

    // The stored settings, the same object the settings sheet edits.
    Q_PROPERTY(Settings *settings READ settings CONSTANT)

    // The view state.
    Q_PROPERTY(QString panel READ panelName WRITE setPanelName NOTIFY panelChanged)   // "" when closed
    Q_PROPERTY(bool keyboardOn READ keyboardOn WRITE setKeyboardOn NOTIFY keyboardOnChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showApps READ showApps WRITE setShowApps NOTIFY showAppsChanged)
    Q_PROPERTY(bool showTVRemote READ showTVRemote WRITE setShowTVRemote NOTIFY showTVRemoteChanged)
    Q_PROPERTY(bool showPairing READ showPairing WRITE setShowPairing NOTIFY showPairingChanged)
    Q_PROPERTY(QString pairedBanner READ pairedBannerText NOTIFY pairedBannerChanged)   // "" when none
    Q_PROPERTY(QString pairedBannerSentence READ pairedBannerSentence NOTIFY pairedBannerChanged)
    Q_PROPERTY(bool showsPairedBanner READ showsPairedBanner NOTIFY pairedBannerChanged)
    Q_PROPERTY(int modifiers READ modifiersRaw WRITE setModifiersRaw NOTIFY modifiersChanged)

    // Derived from the connection object.
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool screenMode READ screenMode NOTIFY layoutChanged)
    Q_PROPERTY(bool showsConnecting READ showsConnecting NOTIFY layoutChanged)
    Q_PROPERTY(bool showsFirstRunHint READ showsFirstRunHint NOTIFY layoutChanged)
    Q_PROPERTY(bool showsScreen READ showsScreen NOTIFY layoutChanged)
    Q_PROPERTY(bool trackpadTakesTouches READ trackpadTakesTouches NOTIFY layoutChanged)
    Q_PROPERTY(double trackpadOpacity READ trackpadOpacity NOTIFY layoutChanged)
    Q_PROPERTY(QSizeF screenSize READ screenSize NOTIFY screenChanged)
    Q_PROPERTY(bool screenTakesTouches READ screenTakesTouches NOTIFY screenChanged)
    Q_PROPERTY(bool volumeCapture READ volumeCapture NOTIFY volumeCaptureChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(double centreInset READ centreInset CONSTANT)

    // The views' own models.
    Q_PROPERTY(StatusPill *statusPill READ statusPill CONSTANT)
    Q_PROPERTY(ConnectingView *connectingView READ connectingView CONSTANT)
    Q_PROPERTY(ScreenStatus *screenStatus READ screenStatus CONSTANT)
    Q_PROPERTY(DeviceMenuModel *deviceMenu READ deviceMenu CONSTANT)
    Q_PROPERTY(Dock *dock READ dock CONSTANT)

public:
    using Phase = SceneState::Phase;

    // The pairing banner stays this long after a link was opened.
    static constexpr double bannerSeconds = 2.5;
    // The margin between the window's edge and the surface, which the surface's corners follow.
    static constexpr double inset = 6;
    // The surface's radius without a usable display radius, and the least it ever has.
    static constexpr double fallbackCornerRadius = 44;
    static constexpr double leastCornerRadius = 12;

    explicit ContentView(RemoteClient &client, QObject *parent = nullptr);
    ~ContentView() override;

    // Where input goes: the connection object's send unless replaced.
    std::function<void(const RemoteMessage &)> send;
    void sendInput(const RemoteMessage &message) override;

    // The screen comes on: runs the handlers that also run at first appearance (connected, then the
    // scene phase with the phase of this moment).
    void appear(Phase phase);
    // The scene phase changed (the app entry follows the application state).
    void setScenePhase(Phase phase);

    // Wires the trackpad's outputs to this screen and the connection object.
    Q_INVOKABLE void attachTrackpad(QObject *trackpad);

    // Wires the screen view to the connection object: its messages and the stream's pictures.
    Q_INVOKABLE void attachScreen(QObject *screen);

    // The trackpad's callbacks.
    void sendTyped(const QString &text);
    void sendDelete();
    void firstTouch();

    // The system keyboard went away, by any means.
    void keyboardWillHide();

    // An opened URL: a pairing link pairs and shows the banner; anything else changes nothing.
    // False when it was a pairing link whose pairing could not be stored.
    bool handleOpenURL(const QUrl &url);
    // The outcome of opening a link: the name paired with, or none; kept false when the pairing
    // could not be stored (the banner says so then).
    void linkOpened(const std::optional<QString> &name, bool kept = true);

    // The show-pairing action given to the views of this screen (the flag is showPairing).
    ShowPairingKey showPairingAction();

    // The surface radius from the display's corner radius (a missing or unusable value gives 44).
    static double screenCornerRadius(const QVariant &displayCornerRadius);
    // The display's corner radius where the platform tells it; Linux has no such value.
    static QVariant displayCornerRadius();

    // Read when the screen is made; it applies each change at once.
    Settings *settings() const { return m_settings; }
    bool haptics() const override;

    std::optional<DockPanel> panel() const override { return m_panel; }
    void setPanel(std::optional<DockPanel> panel) override;
    QString panelName() const { return m_panel ? toRaw(*m_panel) : QString(); }
    void setPanelName(const QString &name) { setPanel(dockPanelFromRaw(name)); }
    bool keyboardOn() const override { return m_keyboardOn; }
    void setKeyboardOn(bool on) override;
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool on) override;
    bool showApps() const { return m_showApps; }
    void setShowApps(bool on) override;
    bool showTVRemote() const { return m_showTVRemote; }
    void setShowTVRemote(bool on) override;
    bool showPairing() const { return m_showPairing; }
    void setShowPairing(bool on);
    const std::optional<QString> &pairedBanner() const { return m_pairedBanner; }
    QString pairedBannerText() const { return m_pairedBanner.value_or(QString()); }
    bool showsPairedBanner() const { return m_pairedBanner.has_value(); }
    // What the banner says: "Asociat cu " and the name; empty while no banner shows.
    QString pairedBannerSentence() const;
    KeyModifiers modifiers() const override { return m_modifiers; }
    void setModifiers(KeyModifiers modifiers) override;
    int modifiersRaw() const { return m_modifiers.rawValue; }
    void setModifiersRaw(int raw) { setModifiers(KeyModifiers(std::uint8_t(raw))); }

    bool connected() const { return m_connected; }
    bool screenMode() const;
    bool showsConnecting() const { return !m_connected; }
    bool showsFirstRunHint() const;
    bool showsScreen() const { return m_connected && screenMode(); }
    bool trackpadTakesTouches() const { return m_connected && !screenMode(); }
    double trackpadOpacity() const { return showsScreen() ? 0.0 : 1.0; }
    // The stream's pixel size; the screen view takes touches only while it shows a picture.
    QSizeF screenSize() const;
    bool screenTakesTouches() const;
    bool volumeCapture() const { return m_volumeCapture; }
    double cornerRadius() const { return m_cornerRadius; }
    double centreInset() const { return inset; }

    const IdleTimer &idleTimer() const { return *m_idleTimer; }

    StatusPill *statusPill() const { return m_statusPill; }
    ConnectingView *connectingView() const { return m_connectingView; }
    ScreenStatus *screenStatus() const { return m_screenStatus; }
    DeviceMenuModel *deviceMenu() const { return m_deviceMenu; }
    Dock *dock() const { return m_dock; }

    // The capture the volume buttons go through: the process's shared one unless replaced. It runs
    // exactly while the setting is on, something is connected and the scene is active.
    void setVolumeButtonsCapture(VolumeButtons *capture);
    // A volume button's press: the volume key of its direction to the current device.
    void volumePress(int direction);

signals:
    void panelChanged();
    void keyboardOnChanged();
    void showSettingsChanged();
    void showAppsChanged();
    void showTVRemoteChanged();
    void showPairingChanged();
    void pairedBannerChanged();
    void modifiersChanged();
    void connectedChanged();
    void layoutChanged();
    void screenChanged();
    void volumeCaptureChanged();
    // The watch should get a fresh device list (connected, the selection or the targets changed).
    void publishToWatch();

private:
    void scenePhaseChanged(Phase phase);
    void updateVolumeButtons();
    void connectedChangedHandler();
    void clientStateChanged();
    void targetsChanged();
    void relayout();
    QStringList targetIDs() const;
    void setPairedBanner(const std::optional<QString> &name, bool kept = true);

    QPointer<RemoteClient> m_client;
    Settings *m_settings = nullptr;
    IdleTimer *m_idleTimer = nullptr;
    StatusPill *m_statusPill = nullptr;
    ConnectingView *m_connectingView = nullptr;
    ScreenStatus *m_screenStatus = nullptr;
    DeviceMenuModel *m_deviceMenu = nullptr;
    Dock *m_dock = nullptr;
    QPointer<VolumeButtons> m_volumeButtonsCapture;

    std::optional<DockPanel> m_panel;
    bool m_keyboardOn = false;
    bool m_showSettings = false;
    bool m_showApps = false;
    bool m_showTVRemote = false;
    bool m_showPairing = false;
    std::optional<QString> m_pairedBanner;
    bool m_bannerPairingKept = true;
    KeyModifiers m_modifiers;

    Phase m_phase = Phase::inactive;
    bool m_connected = false;
    bool m_volumeCapture = false;
    bool m_showedScreen = false;
    double m_cornerRadius = fallbackCornerRadius;
    QStringList m_targetIDs;
};

#pragma once

// The phone app: the process-wide services wired in a fixed order, then one window with the main
// screen, which reads the one connection object, and the sheets over it when the screen asks for
// them. Links opened while it runs come in through the URL intake and go to the main screen.

#include <QSize>

#include <functional>
#include <memory>

class AppsPresenter;
class ContentView;
class PairingPresenter;
class QQuickView;
class QUrl;
class RemoteClient;
class SceneState;
class SettingsPresenter;
class TVRemotePresenter;
class UrlIntake;

class KelvorApp {
public:
    // The connection object is asked for only when start-up reaches it (after the launch line);
    // the app uses the process's shared one, a test may give its own.
    explicit KelvorApp(std::function<RemoteClient &()> client = nullptr);
    ~KelvorApp();
    KelvorApp(const KelvorApp &) = delete;
    KelvorApp &operator=(const KelvorApp &) = delete;

    // Builds and shows the window; false, logged, when the main screen could not be loaded or lacks
    // the place of a sheet. In the background the window stays hidden (and the connection object
    // stopped) until the app is activated; watch input may still run the connection object meanwhile.
    bool show(bool inBackground = false);
    // Takes "kelvor:" links from later instances; false when another instance already does.
    bool listenForLinks();
    // A link opened with this instance; false when it was a pairing that could not be stored.
    bool openURL(const QUrl &url);
    // Brings the window to the front.
    void activate();

    // The window's first size on a screen with this much room: a phone's proportions, 390 × 844 at
    // most, and no more than nine tenths of the room either way, which leaves the window's frame
    // and the desktop's panels room beside it.
    static QSize windowSize(QSize available);

    RemoteClient &client();
    ContentView *mainScreen() const { return m_mainScreen.get(); }
    QQuickView *window() const { return m_window.get(); }
    // Presents the pairing sheet while the main screen's showPairing is set.
    PairingPresenter *pairing() const { return m_pairing.get(); }
    // Presents the TV remote while the main screen's showTVRemote is set.
    TVRemotePresenter *tvRemote() const { return m_tvRemote.get(); }
    // The applications and settings sheets, while showApps and showSettings are set.
    AppsPresenter *apps() const { return m_apps.get(); }
    SettingsPresenter *settings() const { return m_settings.get(); }

private:
    std::function<RemoteClient &()> m_clientCell;
    RemoteClient *m_client = nullptr;
    std::unique_ptr<ContentView> m_mainScreen;
    std::unique_ptr<PairingPresenter> m_pairing;
    std::unique_ptr<TVRemotePresenter> m_tvRemote;
    std::unique_ptr<AppsPresenter> m_apps;
    std::unique_ptr<SettingsPresenter> m_settings;
    std::unique_ptr<QQuickView> m_window;
    std::unique_ptr<SceneState> m_scene;
    std::unique_ptr<UrlIntake> m_intake;
};

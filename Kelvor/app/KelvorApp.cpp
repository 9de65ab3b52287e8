#include "Kelvor/app/KelvorApp.h"

#include "Kelvor/app/AppsPresenter.h"
#include "Kelvor/app/PairingPresenter.h"
#include "Kelvor/app/SettingsPresenter.h"
#include "Kelvor/app/TVRemotePresenter.h"
#include "Kelvor/app/WatchBridge.h"
#include "Kelvor/app/intents/KelvorShortcuts.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/input/ContentView.h"
#include "platform/SceneState.h"
#include "platform/UrlIntake.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kelvor_InputPlugin)
Q_IMPORT_QML_PLUGIN(Kelvor_AppPlugin)

namespace {

// The main screen's flag that shows a sheet while it is set.
struct SheetFlag {
    bool (ContentView::*isSet)() const;
    void (ContentView::*set)(bool);
    void (ContentView::*changed)();
};

// Makes the presenter of a sheet over the main screen's place of that name, showing it while the
// flag is set; the sheet's own closing clears the flag. False, with the place logged as missing,
// when the main screen has no such place.
template <typename Presenter>
bool presentOver(std::unique_ptr<Presenter> &presenter, QQuickItem *root, const QString &place, ContentView &screen,
                 RemoteClient &client, SheetFlag flag)
{
    QQuickItem *host = SheetPresenter::place(root, place);
    if (!host)
        return false;
    presenter = std::make_unique<Presenter>(host, client);
    presenter->dismiss = [&screen, flag] { (screen.*flag.set)(false); };
    QObject::connect(&screen, flag.changed, presenter.get(),
                     [&screen, flag, shown = presenter.get()] { shown->setShown((screen.*flag.isSet)()); });
    presenter->setShown((screen.*flag.isSet)());
    return true;
}

} // namespace

KelvorApp::KelvorApp(std::function<RemoteClient &()> client)
    : m_clientCell(client ? std::move(client) : [] () -> RemoteClient & { return RemoteClient::shared(); })
{
    AppLog::setSource(u"app"_qs);
    // The first line of the process, before anything of the connection object.
    AppLog::log(u"lansare"_qs);
    WatchBridge &bridge = WatchBridge::shared();
    bridge.client = &this->client();
    if (WatchBridge::isSupported())
        bridge.activate();
    // The sentences and desktop actions are fixed in the desktop file: nothing is regenerated here.
    KelvorShortcuts::updateAppShortcutParameters();
}

KelvorApp::~KelvorApp()
{
    // The window's items call into the main screen's model: the sheets and the window go first.
    m_pairing.reset();
    m_apps.reset();
    m_settings.reset();
    m_tvRemote.reset();
    m_window.reset();
}

RemoteClient &KelvorApp::client()
{
    if (!m_client)
        m_client = &m_clientCell();
    return *m_client;
}

bool KelvorApp::show(bool inBackground)
{
    if (m_window)
        return true;
    m_mainScreen = std::make_unique<ContentView>(client());
    QObject::connect(m_mainScreen.get(), &ContentView::publishToWatch, &WatchBridge::shared(), &WatchBridge::publish);

    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(u"Kelvor"_qs);
    m_window->setColor(Qt::black);
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    // Qt 6.4 keeps each module's qmldir at qrc:/<module as path>/ and does not look there by
    // itself; the sheets use the main screen's QML types from there.
    m_window->engine()->addImportPath(u"qrc:/"_qs);
    m_window->setInitialProperties({{u"mainScreen"_qs, QVariant::fromValue(m_mainScreen.get())}});
    m_window->setSource(QUrl(u"qrc:/Kelvor/Input/ContentView.qml"_qs));
    if (m_window->status() != QQuickView::Ready || !m_window->rootObject()) {
        for (const auto &error : m_window->errors())
            AppLog::log(u"ecranul principal nu s-a încărcat: "_qs + error.toString());
        return false;
    }
    QQuickItem *root = m_window->rootObject();
    ContentView &mainScreen = *m_mainScreen;
    // One row per sheet; its place in ContentView.qml decides what it lies over (pairing over the
    // settings). Every missing place is logged before the window gives up.
    bool placed = presentOver(m_pairing, root, u"pairingSheet"_qs, mainScreen, client(),
                              {&ContentView::showPairing, &ContentView::setShowPairing, &ContentView::showPairingChanged});
    placed &= presentOver(m_apps, root, u"appsSheet"_qs, mainScreen, client(),
                          {&ContentView::showApps, &ContentView::setShowApps, &ContentView::showAppsChanged});
    placed &= presentOver(m_settings, root, u"settingsSheet"_qs, mainScreen, client(),
                          {&ContentView::showSettings, &ContentView::setShowSettings, &ContentView::showSettingsChanged});
    placed &= presentOver(m_tvRemote, root, u"tvRemoteSheet"_qs, mainScreen, client(),
                          {&ContentView::showTVRemote, &ContentView::setShowTVRemote, &ContentView::showTVRemoteChanged});
    if (!placed)
        return false;
    m_settings->screen = &mainScreen;
    if (const QScreen *screen = m_window->screen())
        m_window->resize(windowSize(screen->availableGeometry().size()));
    else
        m_window->resize(windowSize({}));
    if (!inBackground)
        m_window->show();

    m_scene = std::make_unique<SceneState>();
    m_scene->onChange = [screen = m_mainScreen.get()](SceneState::Phase phase) { screen->setScenePhase(phase); };
    m_mainScreen->appear(inBackground ? SceneState::Phase::background : m_scene->phase());
    return true;
}

QSize KelvorApp::windowSize(QSize available)
{
    const QSize phone(390, 844);
    if (available.isEmpty())
        return phone;
    const QSize room = QSize(available.width() * 9 / 10, available.height() * 9 / 10).boundedTo(phone);
    return phone.scaled(room, Qt::KeepAspectRatio).expandedTo({1, 1});
}

bool KelvorApp::listenForLinks()
{
    if (!m_intake)
        m_intake = std::make_unique<UrlIntake>();
    m_intake->onOpenURL = [this](const QUrl &url) { return openURL(url); };
    return m_intake->listen();
}

void KelvorApp::activate()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

bool KelvorApp::openURL(const QUrl &url)
{
    return !m_mainScreen || m_mainScreen->handleOpenURL(url);
}

#include "Kelvor/app/KelvorApp.h"

#include "Kelvor/app/KelvorShortcuts.h"
#include "Kelvor/app/PairingPresenter.h"
#include "Kelvor/app/WatchBridge.h"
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
    KelvorShortcuts::updateAppShortcutParameters();
}

KelvorApp::~KelvorApp()
{
    // The window's items call into the main screen's model: the sheet and the window go first.
    m_pairing.reset();
    m_window.reset();
}

RemoteClient &KelvorApp::client()
{
    if (!m_client)
        m_client = &m_clientCell();
    return *m_client;
}

bool KelvorApp::show()
{
    if (m_window)
        return true;
    m_mainScreen = std::make_unique<ContentView>(client());
    QObject::connect(m_mainScreen.get(), &ContentView::publishToWatch, &WatchBridge::shared(), &WatchBridge::publish);

    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(u"Kelvor"_qs);
    m_window->setColor(Qt::black);
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    m_window->setInitialProperties({{u"mainScreen"_qs, QVariant::fromValue(m_mainScreen.get())}});
    m_window->setSource(QUrl(u"qrc:/Kelvor/Input/ContentView.qml"_qs));
    if (m_window->status() != QQuickView::Ready || !m_window->rootObject()) {
        for (const auto &error : m_window->errors())
            AppLog::log(u"ecranul principal nu s-a încărcat: "_qs + error.toString());
        return false;
    }
    if (auto *host = m_window->rootObject()->findChild<QQuickItem *>(u"pairingSheet"_qs)) {
        m_pairing = std::make_unique<PairingPresenter>(host, client());
        ContentView *screen = m_mainScreen.get();
        m_pairing->dismiss = [screen] { screen->setShowPairing(false); };
        QObject::connect(screen, &ContentView::showPairingChanged, m_pairing.get(),
                         [this] { m_pairing->setShown(m_mainScreen->showPairing()); });
        m_pairing->setShown(screen->showPairing());
    }
    if (const QScreen *screen = m_window->screen())
        m_window->resize(windowSize(screen->availableGeometry().size()));
    else
        m_window->resize(windowSize({}));
    m_window->show();

    m_scene = std::make_unique<SceneState>();
    m_scene->onChange = [screen = m_mainScreen.get()](SceneState::Phase phase) { screen->setScenePhase(phase); };
    m_mainScreen->appear(m_scene->phase());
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
    m_intake->onOpenURL = [this](const QUrl &url) { openURL(url); };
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

void KelvorApp::openURL(const QUrl &url)
{
    if (m_mainScreen)
        m_mainScreen->handleOpenURL(url);
}

#include "Kelvor/input/ContentView.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/RawValues.h"
#include "Kelvor/input/ScreenUIView.h"
#include "Kelvor/input/TrackpadUIView.h"
#include "platform/Defaults.h"
#include "platform/IdleTimer.h"
#include "platform/MainQueue.h"
#include "platform/VolumeButtons.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>

const QString ContentView::pointerSpeedKey = u"pointerSpeed"_qs;
const QString ContentView::scrollSpeedKey = u"scrollSpeed"_qs;
const QString ContentView::hapticsKey = u"haptics"_qs;
const QString ContentView::showTouchesKey = u"showTouches"_qs;
const QString ContentView::hintsSeenKey = u"hintsSeen"_qs;
const QString ContentView::volumeButtonsKey = u"volumeButtons"_qs;

namespace {

constexpr auto phaseNames = rawValues<SceneState::Phase>("active", "inactive", "background");

bool isConnected(const RemoteClient::State &state)
{
    return std::holds_alternative<RemoteClient::Connected>(state);
}

} // namespace

ContentView::ContentView(RemoteClient &client, QObject *parent)
    : QObject(parent), m_client(&client), m_idleTimer(new IdleTimer(this))
{
    send = [client = m_client](const RemoteMessage &message) {
        if (client)
            client->send(message);
    };

    const Defaults defaults = Defaults::standard();
    m_pointerSpeed = defaults.doubleValue(pointerSpeedKey).value_or(defaultPointerSpeed);
    m_scrollSpeed = defaults.doubleValue(scrollSpeedKey).value_or(defaultScrollSpeed);
    m_haptics = defaults.boolValue(hapticsKey).value_or(defaultHaptics);
    m_showTouches = defaults.boolValue(showTouchesKey).value_or(defaultShowTouches);
    m_hintsSeen = defaults.boolValue(hintsSeenKey).value_or(defaultHintsSeen);
    m_volumeButtons = defaults.boolValue(volumeButtonsKey).value_or(defaultVolumeButtons);

    m_statusPill = new StatusPill(client, this);
    m_connectingView = new ConnectingView(client, showPairingAction(), this);
    m_screenStatus = new ScreenStatus(client, this);
    m_deviceMenu = new DeviceMenuModel(client, showPairingAction(), this);
    m_dock = new Dock(*this, client, this);
    for (auto signal : {&ContentView::panelChanged, &ContentView::keyboardOnChanged, &ContentView::modifiersChanged})
        connect(this, signal, m_dock, &Dock::changed);
    m_volumeButtonsCapture = &VolumeButtons::shared();

    m_cornerRadius = screenCornerRadius(displayCornerRadius());
    m_connected = isConnected(client.state());
    m_showedScreen = showsScreen();
    m_targetIDs = targetIDs();

    connect(&client, &RemoteClient::stateChanged, this, &ContentView::clientStateChanged);
    connect(&client, &RemoteClient::screenModeChanged, this, &ContentView::relayout);
    connect(&client, &RemoteClient::screenStateChanged, this, &ContentView::screenChanged);
    connect(&client, &RemoteClient::screenSizeChanged, this, &ContentView::screenChanged);
    connect(&client, &RemoteClient::selectedIDChanged, this, &ContentView::publishToWatch);
    connect(&client, &RemoteClient::computersChanged, this, &ContentView::targetsChanged);
    connect(&client, &RemoteClient::tvsChanged, this, &ContentView::targetsChanged);
    if (auto *input = QGuiApplication::inputMethod()) {
        connect(input, &QInputMethod::visibleChanged, this, [this, input] {
            if (!input->isVisible())
                keyboardWillHide();
        });
    }
}

ContentView::~ContentView()
{
    // The user's own volume goes back with the screen that captured it.
    if (m_volumeButtonsCapture && m_volumeCapture)
        m_volumeButtonsCapture->stop();
}

// ---- the scene ---------------------------------------------------------------------------------

void ContentView::appear(Phase phase)
{
    m_phase = phase;
    connectedChangedHandler();
    scenePhaseChanged(phase);
}

void ContentView::setScenePhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    scenePhaseChanged(phase);
}

void ContentView::scenePhaseChanged(Phase phase)
{
    updateVolumeButtons();
    AppLog::log(u"scenă: "_qs + phaseNames.text(phase));
    switch (phase) {
    case Phase::background:
        if (m_client)
            m_client->stop();
        break;
    case Phase::active:
        if (m_client)
            m_client->start();
        break;
    case Phase::inactive:
        return;   // control centre, app switcher: the connection and the idle timer stay as they are
    }
    // The screen never dims while the app is in front.
    m_idleTimer->setDisabled(phase == Phase::active);
}

void ContentView::updateVolumeButtons()
{
    const bool capture = m_volumeButtons && m_connected && m_phase == Phase::active;
    if (m_volumeButtonsCapture) {
        m_volumeButtonsCapture->onPress = [self = QPointer<ContentView>(this)](int direction) {
            if (self)
                self->volumePress(direction);
        };
        if (capture)
            m_volumeButtonsCapture->start();
        else
            m_volumeButtonsCapture->stop();
    }
    if (capture == m_volumeCapture)
        return;
    m_volumeCapture = capture;
    emit volumeCaptureChanged();
}

void ContentView::setVolumeButtonsCapture(VolumeButtons *capture)
{
    if (m_volumeButtonsCapture == capture)
        return;
    if (m_volumeButtonsCapture)
        m_volumeButtonsCapture->stop();
    m_volumeButtonsCapture = capture;
    updateVolumeButtons();
}

void ContentView::volumePress(int direction)
{
    if (send)
        send(Msg::Key{direction > 0 ? SpecialKey::volumeUp : SpecialKey::volumeDown, {}});
}

// ---- the connection object --------------------------------------------------------------------

void ContentView::clientStateChanged()
{
    const bool now = m_client && isConnected(m_client->state());
    if (now == m_connected)
        return;
    m_connected = now;
    emit connectedChanged();
    relayout();
    connectedChangedHandler();
}

void ContentView::connectedChangedHandler()
{
    updateVolumeButtons();
    emit publishToWatch();
}

QStringList ContentView::targetIDs() const
{
    QStringList ids;
    if (!m_client)
        return ids;
    for (const Target &target : m_client->targets())
        ids << target.id;
    return ids;
}

void ContentView::targetsChanged()
{
    QStringList ids = targetIDs();
    if (ids == m_targetIDs)
        return;
    m_targetIDs = std::move(ids);
    emit publishToWatch();
}

void ContentView::relayout()
{
    // The screen view coming on closes an open dock panel.
    const bool screen = showsScreen();
    if (screen && !m_showedScreen)
        setPanel(std::nullopt);
    m_showedScreen = screen;
    emit layoutChanged();
}

bool ContentView::screenMode() const
{
    return m_client && m_client->screenMode();
}

QSizeF ContentView::screenSize() const
{
    return m_client ? m_client->screenSize() : QSizeF(16, 10);
}

bool ContentView::screenTakesTouches() const
{
    return m_client && m_client->screenState() && std::holds_alternative<ScreenClient::Showing>(*m_client->screenState());
}

void ContentView::attachScreen(QObject *item)
{
    auto *screen = qobject_cast<ScreenUIView *>(item);
    if (!screen || !m_client)
        return;
    screen->send = [self = QPointer<ContentView>(this)](const RemoteMessage &message) {
        if (self && self->send)
            self->send(message);
    };
    screen->setLayer(m_client->screenLayer());
}

// ---- the trackpad -----------------------------------------------------------------------------

void ContentView::attachTrackpad(QObject *item)
{
    auto *trackpad = qobject_cast<TrackpadUIView *>(item);
    if (!trackpad)
        return;
    const QPointer<ContentView> self(this);
    trackpad->send = [self](const RemoteMessage &message) {
        if (self && self->send)
            self->send(message);
    };
    trackpad->stats = [client = m_client](int samples) {
        if (client)
            client->countTouchEvent(samples);
    };
    trackpad->onText = [self](const QString &text) {
        if (self)
            self->sendTyped(text);
    };
    trackpad->onDelete = [self] {
        if (self)
            self->sendDelete();
    };
    trackpad->onFirstTouch = [self] {
        if (self)
            self->firstTouch();
    };
}

void ContentView::sendInput(const RemoteMessage &message)
{
    if (send)
        send(message);
}

void ContentView::sendTyped(const QString &text)
{
    if (send) {
        if (text == u"\n"_qs)
            send(Msg::Key{SpecialKey::returnKey, m_modifiers});
        else if (!m_modifiers.isEmpty() && graphemeCount(text) == 1)
            send(Msg::Shortcut{text, m_modifiers});
        else
            send(Msg::Text{text});   // modifiers never travel with text
    }
    setModifiers({});
}

void ContentView::sendDelete()
{
    if (send)
        send(Msg::Key{SpecialKey::deleteKey, m_modifiers});
    setModifiers({});
}

void ContentView::firstTouch()
{
    setPanel(std::nullopt);
    setHintsSeen(true);   // stored, so the hint never comes back
}

void ContentView::keyboardWillHide()
{
    setKeyboardOn(false);
    setModifiers({});
}

// ---- links and pairing ------------------------------------------------------------------------

void ContentView::handleOpenURL(const QUrl &url)
{
    linkOpened(m_client ? m_client->openLink(url) : std::nullopt);
}

void ContentView::linkOpened(const std::optional<QString> &name)
{
    if (!name)
        return;
    setShowPairing(false);
    setPairedBanner(name);
    // A later link does not cancel this: the banner goes 2.5 s after the first of close links.
    MainQueue::after(bannerSeconds, [self = QPointer<ContentView>(this)] {
        if (self)
            self->setPairedBanner(std::nullopt);
    });
}

QString ContentView::pairedBannerSentence() const
{
    return m_pairedBanner ? u"Asociat cu "_qs + *m_pairedBanner : QString();
}

ShowPairingKey ContentView::showPairingAction()
{
    return {[self = QPointer<ContentView>(this)] {
        if (self)
            self->setShowPairing(true);
    }};
}

// ---- the surface's corners --------------------------------------------------------------------

double ContentView::screenCornerRadius(const QVariant &value)
{
    if (!value.isValid())
        return fallbackCornerRadius;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        break;
    default:
        return fallbackCornerRadius;
    }
    const double radius = value.toDouble();
    // Less the centre's inset, so the surface's corners run concentric with the display's.
    return std::isfinite(radius) ? std::max(radius - inset, leastCornerRadius) : fallbackCornerRadius;
}

QVariant ContentView::displayCornerRadius()
{
    return {};
}

// ---- setters ----------------------------------------------------------------------------------

void ContentView::setBool(bool &field, bool value, void (ContentView::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void ContentView::setPointerSpeed(double value)
{
    if (m_pointerSpeed == value)
        return;
    m_pointerSpeed = value;
    AppLog::written(Defaults::standard().setDouble(pointerSpeedKey, value), pointerSpeedKey);
    emit pointerSpeedChanged();
}

void ContentView::setScrollSpeed(double value)
{
    if (m_scrollSpeed == value)
        return;
    m_scrollSpeed = value;
    AppLog::written(Defaults::standard().setDouble(scrollSpeedKey, value), scrollSpeedKey);
    emit scrollSpeedChanged();
}

void ContentView::setHaptics(bool value)
{
    if (m_haptics != value)
        AppLog::written(Defaults::standard().setBool(hapticsKey, value), hapticsKey);
    setBool(m_haptics, value, &ContentView::hapticsChanged);
}

void ContentView::setShowTouches(bool value)
{
    if (m_showTouches != value)
        AppLog::written(Defaults::standard().setBool(showTouchesKey, value), showTouchesKey);
    setBool(m_showTouches, value, &ContentView::showTouchesChanged);
}

void ContentView::setHintsSeen(bool value)
{
    if (m_hintsSeen == value)
        return;
    AppLog::written(Defaults::standard().setBool(hintsSeenKey, value), hintsSeenKey);
    setBool(m_hintsSeen, value, &ContentView::hintsSeenChanged);
    relayout();
}

void ContentView::setVolumeButtons(bool value)
{
    if (m_volumeButtons == value)
        return;
    AppLog::written(Defaults::standard().setBool(volumeButtonsKey, value), volumeButtonsKey);
    setBool(m_volumeButtons, value, &ContentView::volumeButtonsChanged);
    updateVolumeButtons();
}

void ContentView::setPanel(std::optional<DockPanel> panel)
{
    if (m_panel == panel)
        return;
    m_panel = panel;
    emit panelChanged();
}

void ContentView::setKeyboardOn(bool on) { setBool(m_keyboardOn, on, &ContentView::keyboardOnChanged); }
void ContentView::setShowSettings(bool on) { setBool(m_showSettings, on, &ContentView::showSettingsChanged); }
void ContentView::setShowApps(bool on) { setBool(m_showApps, on, &ContentView::showAppsChanged); }
void ContentView::setShowTVRemote(bool on) { setBool(m_showTVRemote, on, &ContentView::showTVRemoteChanged); }
void ContentView::setShowPairing(bool on) { setBool(m_showPairing, on, &ContentView::showPairingChanged); }

void ContentView::setPairedBanner(const std::optional<QString> &name)
{
    if (m_pairedBanner == name)
        return;
    m_pairedBanner = name;
    emit pairedBannerChanged();
}

void ContentView::setModifiers(KeyModifiers modifiers)
{
    if (m_modifiers == modifiers)
        return;
    m_modifiers = modifiers;
    emit modifiersChanged();
}

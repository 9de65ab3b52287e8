/*
 * Ties the main screen to one connection object and keeps the state the QML binds to. Changes come
 * in through the client's and the settings' signals, update the values kept here and go out as
 * this object's own signals. Input runs the other way: trackpad, screen view and volume buttons
 * end in the replaceable send function, which by default hands the message to the client. The
 * constructor wires all this and records the starting state; appear then runs the handlers for the
 * first phase, and setScenePhase passes on later changes. Callbacks hold weak pointers, so one
 * that outlives its target does nothing.
 */
#include "Kelvor/input/ContentView.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/RawValues.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/input/ScreenUIView.h"
#include "Kelvor/input/TrackpadUIView.h"
#include "platform/AppGroup.h"
#include "platform/IdleTimer.h"
#include "platform/MainQueue.h"
#include "platform/VolumeButtons.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

constexpr auto phaseNames = rawValues<SceneState::Phase>("active", "inactive", "background");

// Only the Connected alternative counts; any other state of the variant makes the screen show its
// connecting view.
bool isConnected(const RemoteClient::State &state)
{
    return std::holds_alternative<RemoteClient::Connected>(state);
}

} // namespace

ContentView::ContentView(RemoteClient &client, QObject *parent)
    : QObject(parent), m_client(&client), m_settings(new Settings(this)), m_idleTimer(new IdleTimer(this))
{
    // The lambda copies the weak pointer, not the reference, so a message sent after the client is
    // destroyed is dropped.
    send = [client = m_client](const RemoteMessage &message) {
        if (client)
            client->send(message);
    };

    // The first-run hint is announced through layoutChanged, so a change of hintsSeen has to pass
    // through relayout to reach the QML.
    connect(m_settings, &Settings::hintsSeenChanged, this, &ContentView::relayout);
    connect(m_settings, &Settings::volumeButtonsChanged, this, &ContentView::updateVolumeButtons);

    m_statusPill = new StatusPill(client, this);
    m_connectingView = new ConnectingView(client, showPairingAction(), this);
    m_screenStatus = new ScreenStatus(client, this);
    m_deviceMenu = new DeviceMenuModel(client, showPairingAction(), this);
    m_dock = new Dock(*this, client, this);
    // The dock reads the panel, keyboard and modifiers from this screen through DockScreen, so it
    // has to be told when one of the three changes.
    for (auto signal : {&ContentView::panelChanged, &ContentView::keyboardOnChanged, &ContentView::modifiersChanged})
        connect(this, signal, m_dock, &Dock::changed);
    VolumeButtons &capture = VolumeButtons::shared();
    // The note handler is set before keepOwedIn, so a line reported from that call would already
    // find the log.
    m_volumeButtonsCapture = &capture;
    // What the capture owes the outputs it holds outlives the process in the app's container: a
    // start after a kill or a crash gives the user's volume back.
    capture.onNote = [](const QString &line) { AppLog::log(AppLog::escaped(line), u"VolumeButtons"); };
    if (const auto container = AppGroup::containerPath(appGroupID))
        capture.keepOwedIn(*container + u"/OwedVolumes.json"_qs);

    m_cornerRadius = screenCornerRadius(displayCornerRadius());
    // These starting values come before the client's signals are connected, so the first signal is
    // compared with the real state. The order matters too: showsScreen reads m_connected, which
    // must be set first.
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
    // Only the change to hidden is acted on; the keyboard appearing sets nothing here. With this
    // as the context object, the connection ends when the screen is destroyed.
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
    // The phase is stored directly, not through setScenePhase, because the handlers must run even
    // when it equals the initial inactive. It is stored first since the connected handler already
    // reads it to decide on the volume capture.
    m_phase = phase;
    connectedChangedHandler();
    scenePhaseChanged(phase);
}

void ContentView::setScenePhase(Phase phase)
{
    if (assign(m_phase, phase))
        scenePhaseChanged(phase);
}

void ContentView::scenePhaseChanged(Phase phase)
{
    // Done ahead of the switch because the inactive case returns early, and leaving the active
    // phase must release the volume buttons there as well.
    updateVolumeButtons();
    AppLog::log(u"scenă: "_qs + phaseNames.text(phase));
    switch (phase) {
    case Phase::background:
        if (m_client)
            m_client->stop();
        break;
    case Phase::active:
        // Going active, inactive, active reaches this twice with no stop between, since only the
        // background phase stops the client.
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
    // All three conditions must hold. With the setting on and a device connected, opening the
    // control centre makes the phase inactive, so the result is false and the capture stops.
    const bool capture = m_settings->volumeButtons() && m_connected && m_phase == Phase::active;
    if (m_volumeButtonsCapture) {
        // Set on each update and before start, so a capture swapped in by setVolumeButtonsCapture
        // has its handler before it can report a press.
        m_volumeButtonsCapture->onPress = [self = QPointer<ContentView>(this)](int direction) {
            if (self)
                self->volumePress(direction);
        };
        if (capture)
            m_volumeButtonsCapture->start();
        else
            m_volumeButtonsCapture->stop();
    }
    if (assign(m_volumeCapture, capture))
        emit volumeCaptureChanged();
}

void ContentView::setVolumeButtonsCapture(VolumeButtons *capture)
{
    // Setting the same capture again must not interrupt it. Otherwise the old one is stopped
    // before the pointer moves, as nothing here could reach it afterwards; the update then starts
    // the new one if the conditions hold. Null leaves the screen without a capture.
    if (m_volumeButtonsCapture == capture)
        return;
    if (m_volumeButtonsCapture)
        m_volumeButtonsCapture->stop();
    m_volumeButtonsCapture = capture;
    updateVolumeButtons();
}

void ContentView::volumePress(int direction)
{
    // A positive direction is volume up, zero or less is volume down. The key goes without
    // modifiers, and latched ones stay latched for the next typed key.
    if (send)
        send(Msg::Key{direction > 0 ? SpecialKey::volumeUp : SpecialKey::volumeDown, {}});
}

// ---- the connection object --------------------------------------------------------------------

void ContentView::clientStateChanged()
{
    // A destroyed client counts as not connected. A move between two states that are both not
    // connected ends here, without signals. m_connected is updated before anything below, because
    // the layout and the volume capture are worked out from it.
    if (!assign(m_connected, m_client && isConnected(m_client->state())))
        return;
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
    // Ids only, in the client's order: a renamed device leaves this list equal, while an added,
    // removed or reordered one changes it. targetsChanged relies on that to decide whether the
    // watch needs a new list.
    QStringList ids;
    if (!m_client)
        return ids;
    for (const Target &target : m_client->targets())
        ids << target.id;
    return ids;
}

void ContentView::targetsChanged()
{
    if (assign(m_targetIDs, targetIDs()))
        emit publishToWatch();
}

void ContentView::relayout()
{
    // The screen view coming on closes an open dock panel.
    const bool screen = showsScreen();
    // Only the step from hidden to shown closes the panel, so one opened while the screen view is
    // already on survives later relayouts.
    if (screen && !m_showedScreen)
        setPanel(std::nullopt);
    m_showedScreen = screen;
    // Sent even when the screen view did not change, because the hint, screenMode and the
    // connecting view share this signal.
    emit layoutChanged();
}

bool ContentView::screenMode() const
{
    return m_client && m_client->screenMode();
}

bool ContentView::haptics() const
{
    return m_settings->haptics();
}

bool ContentView::showsFirstRunHint() const
{
    return m_connected && !m_settings->hintsSeen() && !screenMode();
}

QSizeF ContentView::screenSize() const
{
    // Without a client the size is 16 by 10, so a ratio worked out from it still has a nonzero
    // divisor.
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
    // Looks up this screen's send at each message instead of copying it, so replacing send also
    // affects views attached earlier.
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
    // Touch statistics go straight to the client, past send, so they are counted even when send
    // has been replaced.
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
        // A newline becomes the return key and keeps the modifiers. With a modifier latched, "c"
        // goes as a shortcut, while "ab" goes as plain text, as does any text when nothing is
        // latched.
        if (text == u"\n"_qs)
            send(Msg::Key{SpecialKey::returnKey, m_modifiers});
        else if (!m_modifiers.isEmpty() && graphemeCount(text) == 1)
            send(Msg::Shortcut{text, m_modifiers});
        else
            send(Msg::Text{text});   // modifiers never travel with text
    }
    // Cleared only after the message was built from them: a latched modifier serves one input,
    // even if that input went as text without it.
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
    m_settings->setHintsSeen(true);   // stored, so the hint never comes back
}

void ContentView::keyboardWillHide()
{
    // Modifiers are dropped along with the keyboard, so one latched and never used does not apply
    // to the next key.
    setKeyboardOn(false);
    setModifiers({});
}

// ---- links and pairing ------------------------------------------------------------------------

bool ContentView::handleOpenURL(const QUrl &url)
{
    // No result means the link was not a pairing link, or there is no client. Both return true,
    // since false is kept for a pairing that could not be stored.
    const auto opened = m_client ? m_client->openLink(url) : std::nullopt;
    if (!opened) {
        linkOpened(std::nullopt);
        return true;
    }
    linkOpened(opened->name, opened->kept);
    return opened->kept;
}

void ContentView::linkOpened(const std::optional<QString> &name, bool kept)
{
    if (!name)
        return;
    // After a pairing that was not stored, the pairing sheet is left as it is, so an open one
    // stays open under the banner.
    if (kept)
        setShowPairing(false);
    setPairedBanner(name, kept);
    // A later link does not cancel this: the banner goes 2.5 s after the first of close links.
    MainQueue::after(bannerSeconds, [self = QPointer<ContentView>(this)] {
        if (self)
            self->setPairedBanner(std::nullopt);
    });
}

QString ContentView::pairedBannerSentence() const
{
    if (!m_pairedBanner)
        return QString();
    // The failure sentence carries no name; showsPairedBanner still holds then, because the name
    // is stored either way.
    return m_bannerPairingKept ? u"Asociat cu "_qs + Names::isolated(*m_pairedBanner) : pairingNotKeptSentence;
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
    // With an inset of 6, a display radius of 55 gives 49, and 10 gives 4, which is raised to 12.
    // Infinity and NaN give 44.
    const double radius = value.toDouble();
    // Less the centre's inset, so the surface's corners run concentric with the display's.
    return std::isfinite(radius) ? std::max(radius - inset, leastCornerRadius) : fallbackCornerRadius;
}

QVariant ContentView::displayCornerRadius()
{
    // An invalid variant, which screenCornerRadius turns into the fallback of 44.
    return {};
}

// ---- setters ----------------------------------------------------------------------------------

void ContentView::setPanel(std::optional<DockPanel> panel)
{
    if (assign(m_panel, panel))
        emit panelChanged();
}

void ContentView::setKeyboardOn(bool on) { if (assign(m_keyboardOn, on)) emit keyboardOnChanged(); }
void ContentView::setShowSettings(bool on) { if (assign(m_showSettings, on)) emit showSettingsChanged(); }
void ContentView::setShowApps(bool on) { if (assign(m_showApps, on)) emit showAppsChanged(); }
void ContentView::setShowTVRemote(bool on) { if (assign(m_showTVRemote, on)) emit showTVRemoteChanged(); }
void ContentView::setShowPairing(bool on) { if (assign(m_showPairing, on)) emit showPairingChanged(); }

void ContentView::setPairedBanner(const std::optional<QString> &name, bool kept)
{
    // Kept in its own variable because || would skip the second assignment once the first reported
    // a change. Both values are in place before the single signal, and pairing the same name again
    // with a different outcome still updates the sentence.
    const bool keptChanged = assign(m_bannerPairingKept, kept);
    if (assign(m_pairedBanner, name) || keptChanged)
        emit pairedBannerChanged();
}

void ContentView::setModifiers(KeyModifiers modifiers)
{
    if (assign(m_modifiers, modifiers))
        emit modifiersChanged();
}

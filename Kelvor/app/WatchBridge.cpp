/*
 * Turns watch messages into client input and the client's state into the watch's context. A data
 * message is first rewritten as a dictionary, so both forms pass through one handler, which
 * extends the background hold, parses a single command, carries it out and publishes. Two delayed
 * work items drive the endings: one closes a scroll after its last step, the other stops the
 * client after the last message, and each new step or message replaces its item. The client must
 * be set beforehand, since without it messages are dropped and nothing is published.
 */
#include "Kelvor/app/WatchBridge.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/Names.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/WatchSession.h"

#include <QGuiApplication>
#include <QJsonArray>

#include <bit>
#include <cmath>

const QString WatchBridge::backgroundTaskName = u"Kelvor watch"_qs;

namespace {

std::optional<double> finiteNumber(const QJsonValue &value)
{
    // A missing key fails here too: QJsonObject::value gives an undefined value for it, which is
    // not a double.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

} // namespace

WatchBridge &WatchBridge::shared()
{
    static WatchBridge *instance = new WatchBridge(WatchSession::defaultSession(WatchSession::Role::phone));
    return *instance;
}

WatchBridge::WatchBridge(WatchSession &session, QObject *parent) : QObject(parent), m_session(session) {}

WatchBridge::~WatchBridge()
{
    if (m_idleStop)
        m_idleStop->cancel();
    if (m_scrollEnd)
        m_scrollEnd->cancel();
    // The identifier is held only here, so a task still running has to be ended before the bridge
    // goes.
    if (m_background != BackgroundTasks::invalid)
        BackgroundTasks::shared().end(m_background);
}

bool WatchBridge::isSupported()
{
    return WatchSession::isSupported();
}

void WatchBridge::activate()
{
    // The session keeps these handlers after the bridge is gone; the weak pointer makes them do
    // nothing then. They are set before activation so that no early event is missed.
    const QPointer<WatchBridge> self(this);
    m_session.onActivationComplete = [self](WatchSession::ActivationState, const std::optional<QString> &) {
        if (self)
            self->publish();
    };
    m_session.onMessage = [self](const QJsonObject &message) {
        if (self)
            self->handle(message);
    };
    m_session.onMessageData = [self](const QByteArray &data) {
        if (self)
            self->handleData(data);
    };
    m_session.activate();
}

// ---- publishing ---------------------------------------------------------------------------------

QJsonObject WatchBridge::context(const RemoteClient &client)
{
    QJsonArray devices;
    // The stores cut names already; the watch relies on this bound whoever filled the list.
    for (const Target &target : client.targets())
        devices.append(QJsonObject{{u"id"_qs, target.id},
                                   {u"name"_qs, Names::bounded(target.name, u"watch device")},
                                   {u"symbol"_qs, target.symbol}});
    const auto &tvState = client.tvState();
    // Either link counts: a connected computer or a connected TV sets the flag.
    const bool connected = std::holds_alternative<RemoteClient::Connected>(client.state())
        || (tvState && std::holds_alternative<TVStates::Connected>(*tvState));
    QJsonObject context{{u"devices"_qs, devices}, {u"connected"_qs, connected}};
    if (const auto &selected = client.selectedID())
        context.insert(u"selected"_qs, *selected);
    return context;
}

void WatchBridge::publish()
{
    if (!client)
        return;
    // A call before activation is dropped, not queued; the activation handler publishes again once
    // the session is ready.
    if (!isSupported() || m_session.activationState() != WatchSession::ActivationState::activated
        || !m_session.isPaired() || !m_session.isWatchAppInstalled())
        return;
    // A failed update is not retried: the next publish sends the whole context again.
    m_session.updateApplicationContext(context(*client));
}

// ---- watch input --------------------------------------------------------------------------------

WatchCommand WatchBridge::command(const QJsonObject &message)
{
    if (const QJsonValue m = message.value(u"m"_qs); m.isArray()) {
        const QJsonArray pair = m.toArray();
        // A malformed pair does not end the parse: {"m": [1], "s": 3} falls through to a scroll of
        // 3.
        if (pair.size() == 2) {
            const auto dx = finiteNumber(pair.at(0));
            const auto dy = finiteNumber(pair.at(1));
            if (dx && dy)
                return WatchCommands::Move{*dx, *dy};
        }
    }
    // Every string other than "right" is a left click.
    if (const QJsonValue c = message.value(u"c"_qs); c.isString())
        return WatchCommands::Click{c.toString() == u"right"_qs ? MouseButton::right : MouseButton::left};
    if (const auto s = finiteNumber(message.value(u"s"_qs)))
        return WatchCommands::Scroll{*s};
    if (const QJsonValue select = message.value(u"select"_qs); select.isString())
        return WatchCommands::Select{select.toString()};
    return WatchCommands::None{};
}

void WatchBridge::handle(const QJsonObject &message)
{
    if (!client)
        return;
    // Comes before delivery, so that a client stopped in the background is started before it gets
    // the input.
    keepAlive();
    const WatchCommand wanted = command(message);
    if (const auto *move = std::get_if<WatchCommands::Move>(&wanted))
        deliver(Msg::Move{move->dx, move->dy, MediaClock::now()});
    else if (const auto *click = std::get_if<WatchCommands::Click>(&wanted))
        deliver(Msg::Click{click->button});
    else if (const auto *scroll = std::get_if<WatchCommands::Scroll>(&wanted))
        scrollStep(scroll->dy);
    else if (const auto *select = std::get_if<WatchCommands::Select>(&wanted))
        client->select(select->id);
    // Sent even when the message asked for nothing; after a selection it returns the new choice to
    // the watch.
    publish();
}

void WatchBridge::scrollStep(double dy)
{
    // The watch sends bare steps, so the start and end are made up here. Steps at 0, 0.1 and 0.2 s
    // give one start, three scrolls and one end at about 0.45 s.
    if (!m_scrolling) {
        m_scrolling = true;
        deliver(Msg::ScrollBegan{});
    }
    deliver(Msg::Scroll{0, dy});
    if (m_scrollEnd)
        m_scrollEnd->cancel();
    m_scrollEnd = MainQueue::after(scrollEndSeconds, [self = QPointer<WatchBridge>(this)] {
        if (!self)
            return;
        self->m_scrolling = false;
        if (self->client)
            self->deliver(Msg::ScrollEnded{0, 0});
    });
}

double WatchBridge::readFloat(QByteArrayView bytes, qsizetype offset)
{
    quint32 word = 0;
    // Bytes 3F 80 00 00 build up 0x3F800000, which is 1.0. With only 3F 80 left the word would be
    // 0x3F80, a tiny number, so callers check the length first.
    for (qsizetype i = std::max<qsizetype>(offset, 0); i < bytes.size() && i < offset + 4; ++i)
        word = (word << 8) | quint8(bytes[i]);
    return double(std::bit_cast<float>(word));
}

std::optional<QJsonObject> WatchBridge::dictionaryFromData(QByteArrayView data)
{
    // One kind byte, then x at 1 to 4 and y at 5 to 8; bytes past the ninth are ignored.
    if (data.size() < dataMessageSize)
        return std::nullopt;
    const double x = readFloat(data, 1);
    const double y = readFloat(data, 5);
    switch (quint8(data[0])) {
    case 1:
        return QJsonObject{{u"m"_qs, QJsonArray{x, y}}};
    case 2:
        return QJsonObject{{u"s"_qs, y}};
    default:
        return std::nullopt;
    }
}

void WatchBridge::handleData(QByteArrayView data)
{
    // Unreadable data stops here, so unlike an unknown dictionary it neither extends the hold nor
    // publishes.
    if (const auto message = dictionaryFromData(data))
        handle(*message);
}

void WatchBridge::deliver(const RemoteMessage &message)
{
    if (send)
        send(message);
    else if (client)
        client->send(message);
}

// ---- the background hold ------------------------------------------------------------------------

bool WatchBridge::appIsActive() const
{
    if (isAppActive)
        return isAppActive();
    // Without an application object the app counts as not in front.
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void WatchBridge::keepAlive()
{
    if (!client)
        return;
    if (!appIsActive()) {
        client->start();   // nothing while it runs already
        // One task spans a whole run of messages; if none could be begun, the next message tries
        // again.
        if (m_background == BackgroundTasks::invalid) {
            m_background = BackgroundTasks::shared().begin(backgroundTaskName, [self = QPointer<WatchBridge>(this)] {
                if (self)
                    self->stopIfIdle();
            });
        }
    }
    if (m_idleStop)
        m_idleStop->cancel();
    // Armed in front as well, because the app may leave the front before it fires. Messages at 0
    // and 20 s put the stop at 45 s.
    m_idleStop = MainQueue::after(idleStopSeconds, [self = QPointer<WatchBridge>(this)] {
        if (self)
            self->stopIfIdle();
    });
}

void WatchBridge::stopIfIdle()
{
    // Starting and stopping in front is the main screen's business.
    if (!appIsActive() && client)
        client->stop();
    // Ended after the client has stopped, and also when the app is back in front. Resetting the
    // identifier lets the next background message begin a new task.
    if (m_background != BackgroundTasks::invalid) {
        BackgroundTasks::shared().end(m_background);
        m_background = BackgroundTasks::invalid;
    }
}

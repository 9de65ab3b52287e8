/*
 * Keeps the state the phone publishes and carries the pages' input back to it. Session callbacks
 * lead to activated, reachabilityChanged or apply, whose setters signal only real changes. Pointer
 * deltas gather in the pending sums until one scheduled flush sends them, while other messages go
 * straight out. Both sending paths ask the session at that moment and drop, rather than queue,
 * what cannot go.
 */
#include "KelvorWatch/WatchLink.h"

#include "platform/MainQueue.h"
#include "platform/Numbers.h"
#include "platform/WatchSession.h"

#include <QJsonArray>
#include <QPointer>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <mutex>
#include <syslog.h>

const QString WatchLink::defaultSymbol = u"desktopcomputer"_qs;

WatchLink::WatchLink(WatchSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    if (!WatchSession::isSupported())
        return;
    // The callbacks stay with the session, which may outlive this link; the guarded pointer turns
    // a late call into nothing.
    const QPointer<WatchLink> self(this);
    m_session.onActivationComplete = [self](WatchSession::ActivationState, const std::optional<QString> &) {
        if (self)
            self->activated();
    };
    m_session.onReachabilityChange = [self] {
        if (self)
            self->reachabilityChanged();
    };
    m_session.onApplicationContext = [self](const QJsonObject &context) {
        if (self)
            self->apply(context);
    };
    // Activation comes last, so that its completion finds the handlers in place.
    m_session.activate();
}

WatchLink::~WatchLink() = default;

// ---- the pointer --------------------------------------------------------------------------------

void WatchLink::move(double dx, double dy)
{
    m_pendingX += dx;
    m_pendingY += dy;
    if (m_flushScheduled)
        return;
    // Deltas at 0, 10 and 20 ms thus share the one flush due about 33 ms after the first.
    m_flushScheduled = true;
    // The window opens with the first delta of a batch, not on a fixed beat.
    MainQueue::after(flushSeconds, [self = QPointer<WatchLink>(this)] {
        if (self)
            self->flush();
    });
}

void WatchLink::flush()
{
    m_flushScheduled = false;
    // The sums are taken and zeroed together, so no delta is sent twice. The threshold adds both
    // axes: (0.06, 0.03) is dropped, while (0.06, -0.05) is sent.
    const double x = std::exchange(m_pendingX, 0.0);
    const double y = std::exchange(m_pendingY, 0.0);
    // A batch this small is dropped, not carried into the next one.
    if (std::abs(x) + std::abs(y) > minimumBatch)
        sendData(moveKind, Numbers::toFloatSaturating(x), Numbers::toFloatSaturating(y));
}

// ---- sending ------------------------------------------------------------------------------------

bool WatchLink::mayReachPhone() const
{
    return m_session.activationState() == WatchSession::ActivationState::activated && m_session.isReachable();
}

void WatchLink::send(const QJsonObject &message)
{
    if (!mayReachPhone())
        return;
    m_session.sendMessage(message, &WatchLink::logError);
}

void WatchLink::sendData(quint8 kind, float x, float y)
{
    if (!mayReachPhone())
        return;
    m_session.sendMessageData(dataMessage(kind, x, y), &WatchLink::logError);
}

QByteArray WatchLink::dataMessage(quint8 kind, float x, float y)
{
    // The three writes below fill bytes 0, 1 to 4 and 5 to 8, so nothing stays uninitialized. Kind
    // 1 with x 1.0 and y -2.0 gives 01 3f800000 c0000000 in hex.
    QByteArray bytes(9, Qt::Uninitialized);
    bytes[0] = char(kind);
    qToBigEndian(std::bit_cast<quint32>(x), bytes.data() + 1);
    qToBigEndian(std::bit_cast<quint32>(y), bytes.data() + 5);
    return bytes;
}

QString WatchLink::errorLine(const QString &description)
{
    QString line = u"Kelvor watch: "_qs;
    for (const QChar c : description) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            line += u"\\u"_qs + QString::number(u, 16).rightJustified(4, u'0');
        else
            line += c;
    }
    return line;
}

void WatchLink::logError(const QString &description)
{
    // openlog may keep the pointer to its name, so that must be a string that lives on, as a
    // literal does.
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("kelvor-watch", LOG_PID, LOG_USER); });
    // The line is an argument, never the format.
    syslog(LOG_NOTICE, "%s", errorLine(description).toUtf8().constData());
}

// ---- what the phone tells ------------------------------------------------------------------------

std::optional<std::vector<WatchLink::Device>> WatchLink::devicesFrom(const QJsonValue &value)
{
    // None and an empty list differ: apply keeps the old devices on none, but an empty array
    // clears them.
    if (!value.isArray())
        return std::nullopt;
    std::vector<Device> devices;
    for (const QJsonValue &row : value.toArray()) {
        if (!row.isObject())
            return std::nullopt;
        const QJsonObject fields = row.toObject();
        // One value that is not a string, even under an unknown key, rejects the whole list. This
        // check comes before the skip below, so a row without an id can still cause it.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            if (!it.value().isString())
                return std::nullopt;
        if (!fields.contains(u"id"_qs) || !fields.contains(u"name"_qs))
            continue;
        devices.push_back({fields.value(u"id"_qs).toString(), fields.value(u"name"_qs).toString(),
                           fields.value(u"symbol"_qs).toString(defaultSymbol)});
    }
    return devices;
}

void WatchLink::apply(const QJsonObject &context)
{
    // The devices go in before the selection, so a listener to selectedIDChanged can already look
    // up the new device's name.
    if (const auto devices = devicesFrom(context.value(u"devices"_qs)); devices && *devices != m_devices) {
        m_devices = *devices;
        emit devicesChanged();
    }
    // A missing or null value leaves the selection as it was; a context cannot clear it.
    if (const QJsonValue selected = context.value(u"selected"_qs); selected.isString())
        setSelectedID(selected.toString());
    if (const QJsonValue connected = context.value(u"connected"_qs); connected.isBool())
        setConnected(connected.toBool());
}

void WatchLink::activated()
{
    setPhoneReachable(m_session.isReachable());
    // The last context received fills the pages before the phone has answered the greeting.
    apply(m_session.receivedApplicationContext());
    send(QJsonObject{{u"hello"_qs, 1}});
}

void WatchLink::reachabilityChanged()
{
    setPhoneReachable(m_session.isReachable());
    // Losing the phone only updates the flag; the devices and the selection stay.
    if (m_phoneReachable)
        send(QJsonObject{{u"hello"_qs, 1}});
}

void WatchLink::setSelectedID(const std::optional<QString> &id)
{
    // When the phone repeats a selection the page has already made, no signal follows.
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    emit selectedIDChanged();
}

void WatchLink::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

void WatchLink::setPhoneReachable(bool reachable)
{
    if (reachable == m_phoneReachable)
        return;
    m_phoneReachable = reachable;
    emit phoneReachableChanged();
}

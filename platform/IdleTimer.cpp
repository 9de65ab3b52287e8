#include "platform/IdleTimer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

IdleTimer::IdleTimer(QObject *parent) : IdleTimer(Service{}, parent) {}

IdleTimer::IdleTimer(Service service, QObject *parent) : QObject(parent), m_service(std::move(service)) {}

IdleTimer::~IdleTimer()
{
    // The screen saver would drop it anyway when our bus connection closes; say so while we can.
    uninhibit();
}

void IdleTimer::setDisabled(bool disabled)
{
    if (m_disabled == disabled)
        return;
    m_disabled = disabled;
    if (disabled)
        inhibit();
    else
        uninhibit();
}

// Asynchronous, so a slow or stuck service can never hold the main thread.
void IdleTimer::inhibit()
{
    if (m_cookie || m_pending)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(m_service.name, m_service.path, screenSaverInterface,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("Kelvor") << QStringLiteral("Telecomanda este deschisă");
    m_pending = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_pending = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;   // no screen saver on this bus: nothing to keep awake
        m_cookie = reply.value();
        // Enabled again while the call was on its way: give the inhibition back at once.
        if (!m_disabled)
            uninhibit();
    });
}

void IdleTimer::uninhibit()
{
    if (!m_cookie)
        return;
    const uint cookie = *m_cookie;
    m_cookie.reset();
    QDBusMessage call = QDBusMessage::createMethodCall(m_service.name, m_service.path, screenSaverInterface,
                                                       QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().send(call);
}

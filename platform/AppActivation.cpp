#include "platform/AppActivation.h"

#include "platform/UrlIntake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QVariantMap>

#include <unistd.h>

// The object the bus calls. Its slots carry the interface's own method names and signatures:
// Activate(a{sv}), Open(asa{sv}), ActivateAction(sava{sv}).
class AppActivation::Interface : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit Interface(AppActivation &owner) : m_owner(owner) {}

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData)
    {
        Q_UNUSED(platformData)
        if (callerIsUs())
            m_owner.activate();
    }

    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData)
    {
        Q_UNUSED(platformData)
        if (callerIsUs())
            m_owner.open(uris);
    }

    Q_SCRIPTABLE void ActivateAction(const QString &name, const QVariantList &parameter, const QVariantMap &platformData)
    {
        Q_UNUSED(platformData)
        if (callerIsUs() && !m_owner.activateAction(name, parameter))
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such action"));
    }

private:
    // A session bus normally admits only its own user; a link that pairs a computer is taken from
    // nobody else even where a bus is configured more loosely.
    bool callerIsUs()
    {
        const auto uid = connection().interface()->serviceUid(message().service());
        if (uid.isValid() && uid.value() == uint(getuid()))
            return true;
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not this user's application"));
        return false;
    }

    AppActivation &m_owner;
};

AppActivation::AppActivation(QString applicationID, QObject *parent)
    : QObject(parent), m_applicationID(std::move(applicationID)), m_interface(std::make_unique<Interface>(*this))
{
}

AppActivation::~AppActivation()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_applicationID);
    bus.unregisterObject(objectPath(m_applicationID));
}

QString AppActivation::objectPath(const QString &applicationID)
{
    QString path = u'/' + applicationID;
    path.replace(u'.', u'/');
    path.replace(u'-', u'_');
    return path;
}

bool AppActivation::registerOnSessionBus()
{
    if (m_registered)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object first: a call the bus queued while starting us arrives as soon as the name is ours.
    const QString path = objectPath(m_applicationID);
    if (!bus.registerObject(path, m_interface.get(), QDBusConnection::ExportScriptableSlots))
        return false;
    if (!bus.registerService(m_applicationID)) {
        bus.unregisterObject(path);
        return false;
    }
    m_registered = true;
    return true;
}

void AppActivation::activate()
{
    if (onActivate)
        onActivate();
}

void AppActivation::open(const QStringList &uris)
{
    activate();
    int taken = 0;
    for (const QString &uri : uris) {
        if (taken++ == maxUrisPerCall)
            break;
        const auto url = UrlIntake::linkFromText(uri.toUtf8());
        if (url && onOpenURL)
            onOpenURL(*url);
    }
}

bool AppActivation::activateAction(const QString &name, const QVariantList &parameter)
{
    return onAction && onAction(name, parameter);
}

#include "AppActivation.moc"

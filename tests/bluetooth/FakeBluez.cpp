/*
 * Answers GetManagedObjects on the bus from a list of devices kept in memory. Each question passes
 * through handleMessage, which either answers it at once or stores it until answerHeld. The reply
 * is built when it is sent, so devices added while a question is held are in it too.
 */
#include "FakeBluez.h"

#include "platform/BluezAddressType.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QUuid>

namespace {

QString uniqueName()
{
    // The letters in front matter: an element of a D-Bus service name must not begin with a digit,
    // and a UUID in hex may.
    return u"fakebluez"_qs + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

FakeBluez::FakeBluez()
    : m_service(u"org.bluez.test."_qs + uniqueName())
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SystemBus, uniqueName()))
{
    BluezAddressType::registerTypes();
    // The object is registered before the name, so whoever sees the name finds the object already
    // there.
    m_serving = m_bus.isConnected() && m_bus.registerVirtualObject(u"/"_qs, this, QDBusConnection::SubPath)
                && m_bus.registerService(m_service);
}

FakeBluez::~FakeBluez()
{
    m_bus.unregisterObject(u"/"_qs, QDBusConnection::UnregisterTree);
    m_bus.unregisterService(m_service);
    QDBusConnection::disconnectFromBus(m_bus.name());
}

void FakeBluez::addDevice(const QString &adapter, const QString &address, const QString &addressType)
{
    m_devices.push_back({adapter, address, addressType});
}

void FakeBluez::answerHeld()
{
    // The list is emptied first, so held() is 0 afterwards and no question is answered twice.
    const auto held = std::exchange(m_held, {});
    for (const QDBusMessage &question : held)
        answer(question);
}

QString FakeBluez::introspect(const QString &) const
{
    return u"<interface name=\"org.freedesktop.DBus.ObjectManager\"><method name=\"GetManagedObjects\">"
           "<arg type=\"a{oa{sa{sv}}}\" direction=\"out\"/></method></interface>"_qs;
}

bool FakeBluez::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    if (message.path() != u"/" || message.interface() != u"org.freedesktop.DBus.ObjectManager"
        || message.member() != u"GetManagedObjects")
        return false;
    ++m_questions;
    // Keeps QtDBus from replying by itself once this returns; answer() sends the reply, now or
    // later.
    message.setDelayedReply(true);
    if (m_holds)
        m_held.push_back(message);
    else
        answer(message);
    return true;
}

void FakeBluez::answer(const QDBusMessage &question)
{
    BluezAddressType::ManagedObjects objects;
    for (const Device &device : m_devices) {
        // 11:22:33:44:55:66 on hci0 becomes /org/bluez/hci0/dev_11_22_33_44_55_66. The address is
        // copied because replace changes the string it is called on.
        const QString path = u"/org/bluez/"_qs + device.adapter + u"/dev_"_qs + QString(device.address).replace(u':', u'_');
        objects[QDBusObjectPath(path)] = {
            {u"org.freedesktop.DBus.Properties"_qs, {}},
            {u"org.bluez.Device1"_qs, {{u"Address"_qs, device.address}, {u"AddressType"_qs, device.type}}},
        };
    }
    m_bus.send(question.createReply(QVariant::fromValue(objects)));
}

/*
 * Finds a device's address type by fetching BlueZ's managed objects in one asynchronous call and
 * searching the answer. lookup registers the map types, sends the call and passes a valid reply to
 * kindIn; done gets that result, or none for a failed call.
 */
#include "platform/BluezAddressType.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <mutex>

namespace BluezAddressType {

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<ManagedObjects>();
    });
}

std::optional<Kind> kindIn(const ManagedObjects &objects, const QString &address)
{
    for (const Interfaces &interfaces : objects) {
        const auto device = interfaces.find(u"org.bluez.Device1"_qs);
        // Objects without a Device1 interface are passed over; case is ignored, so "aa:bb" would
        // match "AA:BB".
        if (device == interfaces.end()
            || device->value(u"Address"_qs).toString().compare(address, Qt::CaseInsensitive) != 0)
            continue;
        const QString type = device->value(u"AddressType"_qs).toString();
        if (type == u"random")
            return Kind::randomAddress;
        if (type == u"public")
            return Kind::publicAddress;
        // The first device with the address decides; a missing or unknown type ends the search.
        return std::nullopt;
    }
    return std::nullopt;
}

void lookup(const QDBusConnection &bus, const QString &service, const QString &address, QObject *context,
            std::function<void(std::optional<Kind>)> done)
{
    registerTypes();
    QDBusMessage call = QDBusMessage::createMethodCall(service, u"/"_qs, u"org.freedesktop.DBus.ObjectManager"_qs,
                                                       u"GetManagedObjects"_qs);
    // Without a bus the call fails at once; its failure still arrives later, like an answer.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call, timeoutMs), context);
    // The watcher is context's child and context the receiver, so destroying context drops the
    // pending answer.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, address, done = std::move(done)] {
                         watcher->deleteLater();
                         // An answer of another signature is invalid too, and gives none like an
                         // error or time-out.
                         const QDBusPendingReply<ManagedObjects> reply = *watcher;
                         done(reply.isValid() ? kindIn(reply.value(), address) : std::nullopt);
                     });
}

} // namespace BluezAddressType

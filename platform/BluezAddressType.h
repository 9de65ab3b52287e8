#pragma once

// Whether BlueZ knows a device's LE address as random (as phones and computers that hide their
// identity use) or public: the kernel's L2CAP socket must be told which. One call to BlueZ's object
// manager, answered later: nothing here waits for the bus.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QObject;

namespace BluezAddressType {

enum class Kind { publicAddress, randomAddress };

// How long BlueZ has to answer.
inline constexpr int timeoutMs = 1000;

// Asks the service (org.bluez on the system bus, in the app) about the device whose Address is
// `address` (as "11:22:33:44:55:66"). `done` runs later, on this thread, with the kind, or none when
// BlueZ does not know the device, answers with something else or not in time; never once
// `context` is gone.
void lookup(const QDBusConnection &bus, const QString &service, const QString &address, QObject *context,
            std::function<void(std::optional<Kind>)> done);

// The kind of the device with that address among the managed objects of an answer; none when no
// device there has the address, or its type is neither "public" nor "random".
using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;
std::optional<Kind> kindIn(const ManagedObjects &objects, const QString &address);

// Lets the bus carry ManagedObjects (a{oa{sa{sv}}}); done by lookup itself, and by a test's BlueZ.
void registerTypes();

} // namespace BluezAddressType

Q_DECLARE_METATYPE(BluezAddressType::Interfaces)
Q_DECLARE_METATYPE(BluezAddressType::ManagedObjects)

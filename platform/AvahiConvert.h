#pragma once

// Avahi's record types turned into Qt values, for the browser and its tests.

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <optional>

#include <avahi-common/address.h>
#include <avahi-common/strlst.h>

namespace AvahiConvert {

// The address; a link-local IPv6 address gets the interface's name (or, failing that, its
// number) as scope, without which it cannot be dialled.
QHostAddress hostAddress(const AvahiAddress &address, int interfaceIndex);

// The address in the data of an A or AAAA record; none for data of another size.
std::optional<QHostAddress> recordAddress(const void *rdata, size_t size, int interfaceIndex);

// The TXT strings in the order they were announced.
QList<QByteArray> txtStrings(AvahiStringList *list);

// The interface's name; empty when the index names none.
QString interfaceName(int interfaceIndex);

} // namespace AvahiConvert

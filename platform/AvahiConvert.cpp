/*
 * Turns the addresses, record data and TXT lists that Avahi delivers into Qt values holding their
 * own copies. Raw record data is first packed into an AvahiAddress, so both address routes share
 * one handling of byte order and scope.
 */
#include "platform/AvahiConvert.h"

#include <QString>

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>


namespace AvahiConvert {

QHostAddress hostAddress(const AvahiAddress &address, int interfaceIndex)
{
    switch (address.proto) {
    case AVAHI_PROTO_INET:
        return QHostAddress(quint32(ntohl(address.data.ipv4.address)));
    case AVAHI_PROTO_INET6: {
        QHostAddress result(address.data.ipv6.address);
        if (result.isLinkLocal() && interfaceIndex > 0) {
            const QString name = interfaceName(interfaceIndex);
            result.setScopeId(name.isEmpty() ? QString::number(interfaceIndex) : name);
        }
        return result;
    }
    default:
        return {};
    }
}

std::optional<QHostAddress> recordAddress(const void *rdata, size_t size, int interfaceIndex)
{
    AvahiAddress address{};
    // The length alone picks the family: 4 bytes are IPv4, 16 are IPv6.
    if (size == sizeof address.data.ipv4) {
        address.proto = AVAHI_PROTO_INET;
        memcpy(&address.data.ipv4, rdata, size);
    } else if (size == sizeof address.data.ipv6) {
        address.proto = AVAHI_PROTO_INET6;
        memcpy(&address.data.ipv6, rdata, size);
    } else {
        return std::nullopt;
    }
    return hostAddress(address, interfaceIndex);
}

QList<QByteArray> txtStrings(AvahiStringList *list)
{
    QList<QByteArray> strings;
    // Passing the size keeps strings with zero bytes whole; a null list gives an empty result.
    for (AvahiStringList *item = list; item; item = avahi_string_list_get_next(item))
        strings << QByteArray(reinterpret_cast<const char *>(avahi_string_list_get_text(item)),
                              qsizetype(avahi_string_list_get_size(item)));
    return strings;
}

QString interfaceName(int interfaceIndex)
{
    char name[IF_NAMESIZE] = {};
    if (interfaceIndex <= 0 || !if_indextoname(unsigned(interfaceIndex), name))
        return {};
    return QString::fromLocal8Bit(name);
}

} // namespace AvahiConvert

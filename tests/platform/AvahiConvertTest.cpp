/*
 * Checks the conversion of avahi's C types to Qt's: addresses, given both as an AvahiAddress and
 * as raw record data, must come out the same, and TXT lists must keep their order and bytes.
 */
#include "platform/AvahiConvert.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

namespace {

TEST(AvahiConvert, AddressesKeepTheInterfaceAsScopeWhereTheyNeedIt)
{
    const int lo = int(if_nametoindex("lo"));
    struct Case { const char *name; const char *text; int interfaceIndex; const char *expected; };
    const Case cases[] = {
        {"IPv4", "127.0.0.1", lo, "127.0.0.1"},
        {"link-local IPv6 gets the interface's name", "fe80::1", lo, "fe80::1%lo"},
        {"an index naming no interface is kept as a number", "fe80::1", 999999, "fe80::1%999999"},
        {"global IPv6 needs no scope", "2001:db8::7", lo, "2001:db8::7"},
        {"loopback IPv6 needs no scope", "::1", lo, "::1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Room for either family: an IPv4 address fills the first 4 bytes, an IPv6 address all 16.
        unsigned char data[16] = {};
        const bool v6 = strchr(c.text, ':') != nullptr;
        ASSERT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, c.text, data), 1);
        AvahiAddress address{};
        address.proto = v6 ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
        // inet_pton wrote network byte order, which is also how avahi holds addresses, so the
        // bytes go over unswapped.
        memcpy(&address.data, data, v6 ? 16 : 4);
        EXPECT_EQ(AvahiConvert::hostAddress(address, c.interfaceIndex).toString().toStdString(), c.expected);

        // The same address as the data of an A or AAAA record.
        const auto fromRecord = AvahiConvert::recordAddress(data, v6 ? 16 : 4, c.interfaceIndex);
        ASSERT_TRUE(fromRecord);
        EXPECT_EQ(fromRecord->toString().toStdString(), c.expected);
    }
    EXPECT_FALSE(AvahiConvert::recordAddress("abc", 3, lo)) << "record data of another size is no address";
}

TEST(AvahiConvert, TxtStringsKeepTheAnnouncedOrderAndBytes)
{
    // avahi builds its lists newest first, as it does when it parses what a host announced.
    AvahiStringList *list = nullptr;
    // The explicit length 6 (four characters and two bytes) keeps the zero byte, where a C string
    // would end.
    const QList<QByteArray> announced = {"id=abc", "platform=mac", QByteArray("raw=\x00\x01", 6), "flag"};
    // Each add puts its string at the head, so going backwards adds "flag" first and leaves
    // "id=abc" at the head.
    for (auto it = announced.rbegin(); it != announced.rend(); ++it)
        list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t *>(it->constData()), size_t(it->size()));
    EXPECT_EQ(AvahiConvert::txtStrings(list), announced);
    avahi_string_list_free(list);
    // A null pointer is avahi's empty list.
    EXPECT_TRUE(AvahiConvert::txtStrings(nullptr).isEmpty());
}

} // namespace

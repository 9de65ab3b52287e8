// The addresses a host lists for itself, as they are kept: host texts only, each once, a few.
#include "Kelvor/core/HostAddresses.h"

#include <gtest/gtest.h>

namespace {

TEST(HostAddresses, WhatCountsAsAnAddress)
{
    struct Case { const char *name; QString text; bool host; };
    // Several rows sit on either side of a limit. Linux interface names have at most 15
    // characters, and DNS labels at most 63. The overlong name is 4 * 61 + 12 = 256 characters
    // with no label above 60, so its total length alone rules it out. Input is not trimmed or cut
    // down: blanks, a port or a prefix length make the whole text invalid.
    const Case cases[] = {
        {"IPv4", u"192.168.1.24"_qs, true},
        {"IPv6", u"fd7a:115c:a1e0::1"_qs, true},
        {"IPv6 with a zone", u"fe80::1c2b:3a4d:5e6f:7081%en0"_qs, true},
        {"IPv6 with an interface index as its zone", u"fe80::1%3"_qs, true},
        {"IPv6 with a zone of the marks interface names use", u"fe80::1%br-lan_2.100"_qs, true},
        {"a zone of 15 characters", u"fe80::1%"_qs + QString(15, u'w'), true},
        {"a zone of 16 characters", u"fe80::1%"_qs + QString(16, u'w'), false},
        {"a slash as the zone", u"::%/"_qs, false},
        {"an empty zone", u"fe80::1%"_qs, false},
        {"a zone outside ASCII", u"fe80::1%ștefan"_qs, false},
        {"a zone with a replacement character (invalid bytes)", u"fe80::1%en\uFFFD"_qs, false},
        {"a zone with a colon", u"fe80::1%en:0"_qs, false},
        {"a name of the local network", u"Birou-Mac.local"_qs, true},
        {"a name with its final dot", u"birou.example.com."_qs, true},
        {"a name outside ASCII, in its IDNA form", u"biroul-lui-ștefan.local"_qs, true},
        {"a label of 63 characters", QString(63, u'a') + u".local"_qs, true},
        {"empty", QString(), false},
        {"a line break", u"birou\n.local"_qs, false},
        {"blanks around a literal", u" 10.0.0.7 "_qs, false},
        {"a slash", u"10.0.0.7/24"_qs, false},
        {"a port", u"birou.local:47800"_qs, false},
        {"an empty label", u"birou..local"_qs, false},
        {"a label of 64 characters", QString(64, u'a') + u".local"_qs, false},
        {"a hyphen at a label's start", u"-birou.local"_qs, false},
        {"a hyphen at a label's end", u"birou-.local"_qs, false},
        {"an underscore", u"bir_ou.local"_qs, false},
        {"a name longer than 253", (QString(60, u'a') + u'.').repeated(4) + u"abcdefghijkl"_qs, false},
        {"a dot alone", u"."_qs, false},
        {"a malformed IPv4 address is no name", u"10.0.0.999"_qs, false},
        {"a name whose last label is a number", u"birou.7"_qs, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostAddresses::isHostText(c.text), c.host);
    }
}

TEST(HostAddresses, KeepsEachAddressOnceAndAtMostSixteen)
{
    struct Case { const char *name; QStringList given, kept; };
    QStringList many;
    for (int i = 0; i < 3000; ++i)
        many << u"10.%1.%2.1"_qs.arg(i / 256).arg(i % 256);
    const Case cases[] = {
        {"as given", {u"10.0.0.7"_qs, u"birou.local"_qs}, {u"10.0.0.7"_qs, u"birou.local"_qs}},
        {"the first spelling of an address stays",
         {u"fd7a::1"_qs, u"FD7A:0::1"_qs, u"Birou.Local"_qs, u"birou.local."_qs, u"10.0.0.7"_qs, u"10.0.0.7"_qs},
         {u"fd7a::1"_qs, u"Birou.Local"_qs, u"10.0.0.7"_qs}},
        {"what is no address is left out, not counted",
         {u"a b"_qs, u"10.0.0.7"_qs, QString(), u"x\ny"_qs}, {u"10.0.0.7"_qs}},
        {"3000 cut to the first 16", many, many.first(16)},
        {"duplicates do not use up the bound",
         QStringList(20, u"10.0.0.1"_qs) + many.mid(1, 20), QStringList{u"10.0.0.1"_qs} + many.mid(1, 15)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostAddresses::kept(c.given), c.kept);
    }
}

} // namespace

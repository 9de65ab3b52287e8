#include "Kelvor/core/HostAddresses.h"

#include <QHostAddress>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qsizetype maximumNameLength = 253;
constexpr qsizetype maximumLabelLength = 63;

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > maximumLabelLength || label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    return true;
}

// The name in its ASCII form without the final dot; empty when it is no host name.
QString asciiName(QStringView text)
{
    if (text.isEmpty() || text.size() > maximumNameLength + 1)
        return {};
    const QString ace = QString::fromLatin1(QUrl::toAce(text.toString()));
    QStringView name(ace);
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty() || name.size() > maximumNameLength)
        return {};
    const auto labels = name.split(u'.');
    for (QStringView label : labels)
        if (!isLabel(label))
            return {};
    // A last label of digits only is a malformed address ("10.0.0.999"), never a name.
    if (std::all_of(labels.back().begin(), labels.back().end(), [](QChar c) { return c.isDigit(); }))
        return {};
    return name.toString().toLower();
}

// The most characters of an interface name (the kernel's IFNAMSIZ, less its terminating NUL).
constexpr qsizetype maximumZoneLength = 15;

// A zone is the interface an IPv6 address is reached through: its name ("en0", "wlp2s0", "br-lan",
// "eth0.100") or its index. Anything else there ("/", a blank, a mark) is no address to dial.
bool isZone(QStringView zone)
{
    if (zone.isEmpty() || zone.size() > maximumZoneLength)
        return false;
    return std::all_of(zone.begin(), zone.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_' || c == u'.';
    });
}

// One spelling per address: the canonical text of a literal, the lower-case ASCII form of a name;
// empty for anything else. The address parser would overlook blanks around a literal, but the text
// is dialled as it stands.
QString identity(QStringView text)
{
    for (QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return {};
    QHostAddress address;
    if (address.setAddress(text.toString())) {
        if (const qsizetype percent = text.indexOf(u'%'); percent >= 0 && !isZone(text.mid(percent + 1)))
            return {};
        return address.toString();
    }
    return asciiName(text);
}

} // namespace

namespace HostAddresses {

bool isHostText(QStringView text)
{
    return !identity(text).isEmpty();
}

QStringList kept(const QStringList &addresses)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &address : addresses) {
        if (result.size() == maximumKept)
            break;
        const QString id = identity(address);
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        result << address;
    }
    return result;
}

} // namespace HostAddresses

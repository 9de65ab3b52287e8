#pragma once

// The addresses a host lists for itself (in its hello, or stored from it) as far as they are kept
// and dialled: a host that lists thousands would otherwise have the phone open a connection to
// each, until it runs out of descriptors. No real computer has more than a few of either kind.

#include <QString>
#include <QStringList>

namespace HostAddresses {

// The most addresses kept of one list (local or Tailscale).
inline constexpr qsizetype maximumKept = 16;

// Whether the text is a literal IP address (v4, or v6 with an optional zone: an interface's name or
// index of at most 15 ASCII letters, digits, "-", "_" and ".") or a host name of valid form:
// dot-separated labels of letters, digits and hyphens (after IDNA), none empty, longer than 63 or
// beginning or ending with a hyphen, the last not digits alone, at most 253 characters in all, one
// final dot allowed.
bool isHostText(QStringView text);

// The list as it is kept: only host texts, each address once (the first spelling of it), at most
// maximumKept, in the order given.
QStringList kept(const QStringList &addresses);

} // namespace HostAddresses

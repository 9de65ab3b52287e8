// The address lists of a host's hello, as they are kept and dialled: whatever the texts, what is
// kept is a few of them, in their order, each a host text with nothing around it, no address twice,
// and keeping again changes nothing.
//
// Input: the texts of one list, separated by commas (UTF-8).

#include "FuzzTarget.h"

#include "Kelvor/core/HostAddresses.h"

#include <QStringList>

KELVOR_FUZZ_TARGET(HostAddresses)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList given = text.split(u',');
    const QStringList kept = HostAddresses::kept(given);

    FUZZ_CHECK(kept.size() <= HostAddresses::maximumKept);
    qsizetype at = 0;
    for (const QString &address : kept) {
        FUZZ_CHECK(HostAddresses::isHostText(address));
        FUZZ_CHECK(address.trimmed() == address && !address.contains(u'\n') && !address.contains(u'/'));
        at = given.indexOf(address, at);
        FUZZ_CHECK(at >= 0);   // a text as given, in the order given
        ++at;
    }
    FUZZ_CHECK(HostAddresses::kept(kept) == kept);
    FUZZ_CHECK(HostAddresses::kept(kept + kept) == kept);   // each address once
}

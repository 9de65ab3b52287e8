// The pairing links of a computer and of the TV's pointer app, as typed, scanned or handed over:
// whatever the text, a link is either refused or complete.

#include "FuzzTarget.h"

#include "Kelvor/core/PairingLink.h"
#include "Kelvor/tv/TVCursorWire.h"

#include <QUrl>

namespace {

void check(const QUrl &url)
{
    const auto link = PairingLink::fromUrl(url);
    if (!link)
        return;
    FUZZ_CHECK(!link->hostID.isEmpty());
    FUZZ_CHECK(!link->name.isEmpty());
    FUZZ_CHECK(graphemeCount(link->secret) >= 32);
    for (const QStringList *list : {&link->lan, &link->tailscale})
        for (const QString &item : *list)
            FUZZ_CHECK(!item.isEmpty() && !item.contains(u','));
    // Parsing has no side effects: the same URL gives the same link.
    FUZZ_CHECK(PairingLink::fromUrl(url) == link);
}

void checkPointerLink(const QUrl &url)
{
    const auto link = TVCursorWire::PairingLink::fromUrl(url);
    if (!link)
        return;
    const auto secret = TVCursorWire::decodeSecret(link->secret);
    FUZZ_CHECK(secret && secret->size() >= TVCursorWire::minimumSecretSize);
}

} // namespace

KELVOR_FUZZ_TARGET(PairingLink)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // What the link intake hands over, and what a scanned or pasted text becomes.
    for (const QUrl &url : {QUrl::fromEncoded(bytes, QUrl::StrictMode), QUrl(QString::fromUtf8(bytes))}) {
        check(url);
        checkPointerLink(url);
    }
}

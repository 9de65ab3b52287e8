#pragma once

// The computer pairing link that the desktop host shows as a QR code or as text:
// kelvor://pair?id=…&n=…&s=…&p=mac|windows&l=a,b&t=c (item order free, other items ignored).

#include "Kelvor/core/RemoteMessage.h"

#include <QString>
#include <QList>
#include <QStringList>
#include <optional>

class QUrl;

struct PairingLink {
    QString hostID;      // "id": the computer's id and the keychain account of its secret
    QString name;        // "n"
    HostPlatform platform = HostPlatform::mac;   // "p"
    QString secret;      // "s": at least 32 user-perceived characters; never shown or logged
    QStringList lan;     // "l", comma-separated
    QStringList tailscale;   // "t", comma-separated

    // The link, or none when the URL is not a complete pairing link. No side effects.
    static std::optional<PairingLink> fromUrl(const QUrl &url);

    friend bool operator==(const PairingLink &, const PairingLink &) = default;
};

// The decoded query items, in order, of a link of our scheme to that host (scheme and host compared
// without regard to case); none for any other URL or one without a query. "+" stays "+".
using LinkItems = QList<std::pair<QString, QString>>;
std::optional<LinkItems> kelvorLinkItems(const QUrl &url, QStringView host);
// The value of the first item of that name (compared exactly); an empty value counts as missing.
std::optional<QString> firstLinkValue(const LinkItems &items, QStringView name);

// The number of user-perceived characters (extended grapheme clusters) in the text.
qsizetype graphemeCount(const QString &text);

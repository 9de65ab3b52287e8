#pragma once

// The computer pairing link that the desktop host shows as a QR code or as text:
// kelvor://pair?id=…&n=…&s=…&p=mac|windows&l=a,b&t=c (item order free, other items ignored).

#include "Kelvor/core/RemoteMessage.h"

#include <QString>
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

// The number of user-perceived characters (extended grapheme clusters) in the text.
qsizetype graphemeCount(const QString &text);

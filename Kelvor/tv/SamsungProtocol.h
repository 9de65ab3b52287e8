#pragma once

// What a Samsung set and the phone say to each other on the set's remote-control channel: JSON
// messages for keys, text and application launches, and the events the set sends back. Pure
// functions, so the reader can be fed anything on its own.

#include "Kelvor/core/TVModel.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace SamsungProtocol {

constexpr quint16 securePort = 8002;
constexpr quint16 plainPort = 8001;
inline const QString channelPath = QStringLiteral("/api/v2/channels/samsung.remote.control");
// The name the set shows in its prompt, Base64 of the UTF-8 product name.
inline const QString productName = QStringLiteral("Kelvor");

// The channel's address: the secure one carries the stored token when there is one, the plain
// one never does. None when the host forms no URL.
std::optional<QUrl> channelUrl(const QString &host, bool secure, const std::optional<QString> &token);

QJsonObject keyMessage(const QString &keyName);
QJsonObject textMessage(const QString &text);
QJsonObject launchMessage(const QString &appID);

// The set's name of a key; none for the keys it has no form for. playing is the driver's guess of
// the playback state, which playPause toggles.
std::optional<QString> keyName(TVKey key, bool playing);

// One event from the set: its name and, for "ms.channel.connect", the token in its data.
struct Event {
    QString event;
    std::optional<QString> token;
    friend bool operator==(const Event &, const Event &) = default;
};
// None when the text is not a JSON object. A token that is not a text or is implausibly long counts
// as none.
std::optional<Event> readEvent(const QString &text);

} // namespace SamsungProtocol

#pragma once

// What an LG webOS set and the phone say to each other: SSAP requests and answers as JSON on the
// main web socket, and short line-based frames on the pointer input socket. Pure functions, so
// the readers can be fed anything on their own.

#include "Kelvor/core/TVModel.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <variant>

namespace LGProtocol {

constexpr quint16 securePort = 3001;
constexpr quint16 plainPort = 3000;

// "wss://host:3001/" or "ws://host:3000/" (an IPv6 host in brackets); none when the host forms no URL.
std::optional<QUrl> mainUrl(const QString &host, bool secure);
// A pointer socket address the TV handed out: a "ws" or "wss" URL with a host, else none.
std::optional<QUrl> pointerUrl(const QString &socketPath);

// The registration payload: prompt pairing and the permissions the remote needs.
const QJsonObject &registerPayload();
// {"id", "type": "request", "uri", "payload"}; uri is the full "ssap://..." address.
QJsonObject request(const QString &id, const QString &uri, const QJsonObject &payload = {});
// {"id": "register_0", "type": "register", "payload"}.
QJsonObject registration(const QJsonObject &payload);

// One message from the TV: "type" and "id" as texts (empty when absent or not texts), "payload" as
// an object (empty when absent or not an object).
struct Message {
    QString type;
    QString id;
    QJsonObject payload;
};
// None when the text is not a JSON object.
std::optional<Message> readMessage(const QString &text);
// A text value of an answer's payload, none when absent, not a text or implausibly long.
std::optional<QString> payloadText(const QJsonObject &payload, const QString &key);

// Pointer frames: "name:value" lines, each ended by a line feed, the frame by an empty line.
QString buttonFrame(const QString &name);
QString moveFrame(std::int32_t dx, std::int32_t dy);
QString scrollFrame(std::int32_t dx, std::int32_t dy);
QString clickFrame();

// The fractions of pointer motion and scrolling that did not yet add up to a whole step.
struct Carry {
    double x = 0, y = 0, sx = 0, sy = 0;

    struct Step {
        std::int32_t dx = 0, dy = 0;
        friend bool operator==(const Step &, const Step &) = default;
    };
    // Adds the motion and takes out its whole part, truncated towards zero; none when that is zero
    // on both axes, or when a delta is not finite (it is dropped).
    std::optional<Step> move(double dx, double dy);
    // The same for scrolling, which the TV wants inverted and a third as large.
    std::optional<Step> scroll(double dx, double dy);
};

// What a key becomes: a button frame on the pointer socket, or a request on the main socket.
struct Button {
    QString name;
    friend bool operator==(const Button &, const Button &) = default;
};
struct Request {
    QString uri;   // without "ssap://"
    QJsonObject payload;
    friend bool operator==(const Request &, const Request &) = default;
};
using KeyAction = std::variant<Button, Request>;
// playing is the driver's guess of the playback state, which playPause toggles.
KeyAction keyAction(TVKey key, bool playing);

} // namespace LGProtocol

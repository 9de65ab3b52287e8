/*
 * Translates between the app's keys, motion and addresses and the texts an LG set exchanges,
 * without opening or holding a connection. Outgoing calls build JSON objects or line frames for
 * the caller to send, while incoming text and addresses are checked for form and length before
 * use. The sole running state is the Carry the caller owns, which keeps fractions of motion
 * between calls.
 */
#include "Kelvor/tv/LGProtocol.h"

#include "Kelvor/tv/TVSocket.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace LGProtocol {

namespace {

// The size must match the list: a larger one would leave null entries, which registerPayload would
// send as empty texts.
constexpr std::array<const char *, 25> permissions = {
    "APP_TO_APP", "CLOSE", "CONTROL_AUDIO", "CONTROL_DISPLAY", "CONTROL_INPUT_JOYSTICK",
    "CONTROL_INPUT_MEDIA_PLAYBACK", "CONTROL_INPUT_MEDIA_RECORDING", "CONTROL_INPUT_TEXT", "CONTROL_INPUT_TV",
    "CONTROL_MOUSE_AND_KEYBOARD", "CONTROL_POWER", "CONTROL_TV_SCREEN", "LAUNCH", "LAUNCH_WEBAPP", "READ_APP_STATUS",
    "READ_COUNTRY_INFO", "READ_CURRENT_CHANNEL", "READ_INPUT_DEVICE_LIST", "READ_INSTALLED_APPS",
    "READ_NETWORK_STATE", "READ_POWER_STATE", "READ_RUNNING_APPS", "READ_SETTINGS", "READ_TV_CHANNEL_LIST",
    "WRITE_NOTIFICATION_TOAST",
};

// Keys the pointer socket presses as buttons, by name; every other key is a request.
struct KeyRow {
    TVKey key;
    // When set, keyAction uses it and ignores the remaining fields; when null, uri must be set.
    const char *button;        // or
    const char *uri;           // with payload below
    // Null for a request with an empty payload; otherwise the single member that holds
    // payloadValue.
    const char *payloadKey;
    QJsonValue payloadValue;
};

// The table for keys with one fixed meaning. Digits and playPause are absent because keyAction
// resolves them before it looks here. Several keys may share an address, as next and fastForward
// do. A key added to TVKey needs a row here, with the array size raised in both places.
const std::array<KeyRow, 27> &keyRows()
{
    static const std::array<KeyRow, 27> rows = {{
        {TVKey::up, "UP", nullptr, nullptr, {}},
        {TVKey::down, "DOWN", nullptr, nullptr, {}},
        {TVKey::left, "LEFT", nullptr, nullptr, {}},
        {TVKey::right, "RIGHT", nullptr, nullptr, {}},
        {TVKey::ok, "ENTER", nullptr, nullptr, {}},
        {TVKey::back, "BACK", nullptr, nullptr, {}},
        {TVKey::home, "HOME", nullptr, nullptr, {}},
        {TVKey::menu, "MENU", nullptr, nullptr, {}},
        {TVKey::volumeUp, nullptr, "audio/volumeUp", nullptr, {}},
        {TVKey::volumeDown, nullptr, "audio/volumeDown", nullptr, {}},
        {TVKey::mute, "MUTE", nullptr, nullptr, {}},
        {TVKey::play, nullptr, "media.controls/play", nullptr, {}},
        {TVKey::pause, nullptr, "media.controls/pause", nullptr, {}},
        {TVKey::next, nullptr, "media.controls/fastForward", nullptr, {}},
        {TVKey::previous, nullptr, "media.controls/rewind", nullptr, {}},
        {TVKey::fastForward, nullptr, "media.controls/fastForward", nullptr, {}},
        {TVKey::rewind, nullptr, "media.controls/rewind", nullptr, {}},
        {TVKey::power, nullptr, "system/turnOff", nullptr, {}},
        {TVKey::deleteKey, nullptr, "com.webos.service.ime/deleteCharacters", "count", 1},
        {TVKey::powerOff, nullptr, "system/turnOff", nullptr, {}},
        {TVKey::channelUp, "CHANNELUP", nullptr, nullptr, {}},
        {TVKey::channelDown, "CHANNELDOWN", nullptr, nullptr, {}},
        {TVKey::input, nullptr, "system.launcher/launch", "id", u"com.webos.app.inputpicker"_qs},
        {TVKey::settings, nullptr, "system.launcher/launch", "id", u"com.palm.app.settings"_qs},
        {TVKey::info, "INFO", nullptr, nullptr, {}},
        {TVKey::guide, "GUIDE", nullptr, nullptr, {}},
        {TVKey::captions, "CC", nullptr, nullptr, {}},
    }};
    return rows;
}

// Texts the TV hands out (keys, addresses) are short; anything longer is not kept or used.
constexpr qsizetype maximumText = 4096;

// Adds the delta to the running fractions and takes out the whole part. The fractions stay within
// what a 32-bit frame value can carry, so one absurd delta cannot leave them unusable.
std::optional<Carry::Step> take(double &x, double &y, double dx, double dy)
{
    // A NaN or infinity is refused before it touches the sums, since a NaN once added would stay
    // in them for good.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    constexpr double lowest = std::numeric_limits<std::int32_t>::lowest();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // The clamp also keeps the conversion to 32 bits below within range.
    x = std::clamp(x + dx, lowest, highest);
    y = std::clamp(y + dy, lowest, highest);
    // Truncation works alike in both directions: 0.6 + 0.7 gives 1.3, a step of 1 with 0.3 kept,
    // and -1.4 gives -1 with -0.4 kept.
    const double wholeX = std::trunc(x), wholeY = std::trunc(y);
    // The sums are already updated here, so none means "not yet", not "lost". If only one axis has
    // a whole part, the other yields 0 and keeps its fraction.
    if (wholeX == 0 && wholeY == 0)
        return std::nullopt;
    x -= wholeX;
    y -= wholeY;
    return Carry::Step{std::int32_t(wholeX), std::int32_t(wholeY)};
}

} // namespace

std::optional<QUrl> mainUrl(const QString &host, bool secure)
{
    return tvSocketUrl(secure, host, secure ? securePort : plainPort, u"/"_qs);
}

// The address comes from the TV, so its length is checked before it is parsed at all.
std::optional<QUrl> pointerUrl(const QString &socketPath)
{
    if (socketPath.size() > maximumText)
        return std::nullopt;
    // Strict mode rejects malformed text that the tolerant default would try to repair.
    const QUrl url(socketPath, QUrl::StrictMode);
    // Validity alone is not enough: an http address or one without a host can also be a valid
    // QUrl. QUrl lowercases the scheme, so "WSS" passes as well.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"ws" && url.scheme() != u"wss"))
        return std::nullopt;
    return url;
}

// Built on the first call and shared afterwards. Callers get a const reference and must copy it to
// add a client key.
const QJsonObject &registerPayload()
{
    static const QJsonObject payload = [] {
        QJsonArray list;
        for (const char *permission : permissions)
            list.append(QString::fromLatin1(permission));
        const QJsonObject manifest{
            {u"appVersion"_qs, u"1.1"_qs},
            {u"manifestVersion"_qs, 1},
            {u"permissions"_qs, list},
        };
        return QJsonObject{
            {u"forcePairing"_qs, false},
            {u"pairingType"_qs, u"PROMPT"_qs},
            {u"manifest"_qs, manifest},
        };
    }();
    return payload;
}

QJsonObject request(const QString &id, const QString &uri, const QJsonObject &payload)
{
    return {{u"id"_qs, id}, {u"type"_qs, u"request"_qs}, {u"uri"_qs, uri}, {u"payload"_qs, payload}};
}

QJsonObject registration(const QJsonObject &payload)
{
    // LGDriver compares answers with this same id to spot the approval prompt and a refusal, so
    // the two must change together.
    return {{u"id"_qs, u"register_0"_qs}, {u"type"_qs, u"register"_qs}, {u"payload"_qs, payload}};
}

std::optional<Message> readMessage(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A JSON array parses without error too, hence the separate test for an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    return Message{object.value(u"type"_qs).toString(), object.value(u"id"_qs).toString(),
                   object.value(u"payload"_qs).toObject()};
}

// An empty text counts as present and is returned as such; none is kept for a missing, non-text or
// overlong value.
std::optional<QString> payloadText(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    if (!value.isString() || value.toString().size() > maximumText)
        return std::nullopt;
    return value.toString();
}

// The name goes in unescaped, so it must not contain a line feed, which would end the line early.
// "UP" gives the lines "type:button" and "name:UP", then an empty line.
QString buttonFrame(const QString &name)
{
    return u"type:button\nname:"_qs + name + u"\n\n"_qs;
}

QString moveFrame(std::int32_t dx, std::int32_t dy)
{
    return u"type:move\ndx:"_qs + QString::number(dx) + u"\ndy:"_qs + QString::number(dy) + u"\ndown:0\n\n"_qs;
}

QString scrollFrame(std::int32_t dx, std::int32_t dy)
{
    return u"type:scroll\ndx:"_qs + QString::number(dx) + u"\ndy:"_qs + QString::number(dy) + u"\n\n"_qs;
}

QString clickFrame()
{
    return u"type:click\n\n"_qs;
}

std::optional<Carry::Step> Carry::move(double dx, double dy)
{
    return take(x, y, dx, dy);
}

// Uses its own pair of sums, so scrolling and pointer motion never mix their fractions.
std::optional<Carry::Step> Carry::scroll(double dx, double dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    // A dy of 7 becomes about -2.33: the step is -2, and about -0.33 waits for the next call.
    return take(sx, sy, dx / -3, dy / -3);
}

// Resolves a key in three stages: digits become buttons named by their number, playPause depends
// on the guessed state, and the rest come from the table. It does not change the guess; the caller
// flips it afterwards.
KeyAction keyAction(TVKey key, bool playing)
{
    if (const auto number = digit(key))
        return Button{QString::number(*number)};
    if (key == TVKey::playPause)
        return Request{playing ? u"media.controls/pause"_qs : u"media.controls/play"_qs, {}};
    for (const KeyRow &row : keyRows()) {
        if (row.key != key)
            continue;
        if (row.button)
            return Button{QString::fromLatin1(row.button)};
        // Stays empty for volumeUp, while deleteKey produces {"count": 1}.
        QJsonObject payload;
        if (row.payloadKey)
            payload.insert(QString::fromLatin1(row.payloadKey), row.payloadValue);
        return Request{QString::fromLatin1(row.uri), payload};
    }
    return Request{};   // every key has a row; unreachable
}

} // namespace LGProtocol

/*
 * Builds the channel address and the JSON messages for a set and reads its events, keeping no
 * state between calls. A remote key passes through keyName() first and the result goes into
 * keyMessage(), while text and launches go straight to their own builders. Input that has no valid
 * form comes back as none.
 */
#include "Kelvor/tv/SamsungProtocol.h"

#include "Kelvor/core/Base64.h"
#include "Kelvor/tv/TVSocket.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <array>
#include <utility>

namespace SamsungProtocol {

namespace {

// Several keys share a name, such as next and fastForward, so the table cannot be read backwards.
// Digits and playPause are absent because keyName() answers them before searching. The size must
// match the rows: a missing row would leave a zeroed pair with a null name that the search could
// still match.
constexpr std::array<std::pair<TVKey, const char *>, 26> keyNames = {{
    {TVKey::up, "KEY_UP"},
    {TVKey::down, "KEY_DOWN"},
    {TVKey::left, "KEY_LEFT"},
    {TVKey::right, "KEY_RIGHT"},
    {TVKey::ok, "KEY_ENTER"},
    {TVKey::back, "KEY_RETURN"},
    {TVKey::home, "KEY_HOME"},
    {TVKey::menu, "KEY_MENU"},
    {TVKey::volumeUp, "KEY_VOLUP"},
    {TVKey::volumeDown, "KEY_VOLDOWN"},
    {TVKey::mute, "KEY_MUTE"},
    {TVKey::play, "KEY_PLAY"},
    {TVKey::pause, "KEY_PAUSE"},
    {TVKey::next, "KEY_FF"},
    {TVKey::previous, "KEY_REWIND"},
    {TVKey::fastForward, "KEY_FF"},
    {TVKey::rewind, "KEY_REWIND"},
    {TVKey::power, "KEY_POWER"},
    {TVKey::powerOff, "KEY_POWEROFF"},
    {TVKey::channelUp, "KEY_CHUP"},
    {TVKey::channelDown, "KEY_CHDOWN"},
    {TVKey::input, "KEY_SOURCE"},
    {TVKey::settings, "KEY_MENU"},
    {TVKey::info, "KEY_INFO"},
    {TVKey::guide, "KEY_GUIDE"},
    {TVKey::captions, "KEY_SUB_TITLE"},
}};

// Tokens are short; a longer one is not stored or put into an address.
constexpr qsizetype maximumToken = 4096;

QString base64(const QString &text)
{
    return QString::fromLatin1(base64Encode(text.toUtf8()));
}

} // namespace

std::optional<QUrl> channelUrl(const QString &host, bool secure, const std::optional<QString> &token)
{
    auto url = tvSocketUrl(secure, host, secure ? securePort : plainPort, channelPath);
    if (!url)
        return std::nullopt;
    // Base64 and tokens may hold "+", "/" and "=", which a query must carry encoded.
    QString query = u"name="_qs + QString::fromLatin1(QUrl::toPercentEncoding(base64(productName)));
    if (secure && token)
        query += u"&token="_qs + QString::fromLatin1(QUrl::toPercentEncoding(*token));
    // The query is already encoded, and strict mode takes it as it stands. A token "a+b=" arrives
    // here as "a%2Bb%3D"; a bare "+" could be read as a space by the receiver.
    url->setQuery(query, QUrl::StrictMode);
    if (!url->isValid())
        return std::nullopt;
    return url;
}

QJsonObject keyMessage(const QString &keyName)
{
    return {
        {u"method"_qs, u"ms.remote.control"_qs},
        {u"params"_qs,
         QJsonObject{{u"Cmd"_qs, u"Click"_qs}, {u"DataOfCmd"_qs, keyName}, {u"Option"_qs, u"false"_qs},
                     {u"TypeOfRemote"_qs, u"SendRemoteKey"_qs}}},
    };
}

QJsonObject textMessage(const QString &text)
{
    // Unlike in keyMessage(), Cmd carries the content itself and DataOfCmd names its encoding. The
    // text is turned into UTF-8 before Base64, so "é" becomes the bytes C3 A9 and is sent as
    // "w6k=".
    return {
        {u"method"_qs, u"ms.remote.control"_qs},
        {u"params"_qs, QJsonObject{{u"Cmd"_qs, base64(text)}, {u"DataOfCmd"_qs, u"base64"_qs},
                                   {u"TypeOfRemote"_qs, u"SendInputString"_qs}}},
    };
}

QJsonObject launchMessage(const QString &appID)
{
    return {
        {u"method"_qs, u"ms.channel.emit"_qs},
        {u"params"_qs,
         QJsonObject{{u"event"_qs, u"ed.apps.launch"_qs}, {u"to"_qs, u"host"_qs},
                     {u"data"_qs, QJsonObject{{u"appId"_qs, appID}, {u"action_type"_qs, u"DEEP_LINK"_qs}}}}},
    };
}

std::optional<QString> keyName(TVKey key, bool playing)
{
    // Digits are composed rather than looked up: 7 gives "KEY_7".
    if (const auto number = digit(key))
        return u"KEY_"_qs + QString::number(*number);
    if (key == TVKey::playPause)
        return playing ? u"KEY_PAUSE"_qs : u"KEY_PLAY"_qs;
    for (const auto &[from, name] : keyNames)
        if (from == key)
            return QString::fromLatin1(name);
    return std::nullopt;
}

std::optional<Event> readEvent(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-text name becomes an empty string, and missing data becomes an empty
    // object, so incomplete events need no checks of their own.
    Event event{object.value(u"event"_qs).toString(), std::nullopt};
    const QJsonValue token = object.value(u"data"_qs).toObject().value(u"token"_qs);
    // The limit counts UTF-16 units: 4096 is kept and 4097 is not. Only the token is dropped; the
    // event is still returned, so the driver can connect and keep its stored token.
    if (token.isString() && token.toString().size() <= maximumToken)
        event.token = token.toString();
    return event;
}

} // namespace SamsungProtocol

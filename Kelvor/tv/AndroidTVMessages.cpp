/*
 * Encodes what the phone sends to a TV and decodes what the TV answers, without keeping any state.
 * Outgoing messages are built from the inside out: nested payloads become bytes first, go into an
 * envelope as one numbered field, and are framed last. Pairing envelopes also carry a version and
 * a status, while remote ones hold the payload alone. Incoming messages are told apart by which
 * field number is present, and become typed replies or events.
 */
#include "Kelvor/tv/AndroidTVMessages.h"

#include "Kelvor/core/PairingLink.h"
#include "Kelvor/tv/ProtoStream.h"

#include <array>
#include <initializer_list>

namespace {

constexpr quint64 protocolVersion = 2;
constexpr quint64 encodingHexadecimal = 3;
// The code length asked of the TV; androidTVPairingSecret accepts exactly six characters, so the
// two must agree.
constexpr quint64 symbolLength = 6;
constexpr quint64 roleInput = 1;
constexpr quint64 imeInsert = 1;
const QByteArray serviceName = QByteArrayLiteral("atvremote");

// Pairing envelope fields of the messages the phone sends.
enum PairingField : quint64 { request = 10, option = 20, configuration = 30, secret = 40 };
// Fields of the TV's pairing replies.
enum PairingReplyField : quint64 { status = 2, pairingAck = 11, optionReply = 20, configurationAck = 31, secretAck = 41 };
// Remote envelope fields.
enum RemoteField : quint64 {
    // configure, setActive and imeBatchEdit travel in both directions under the same number; a
    // ping is only read here and its response only written.
    configure = 1, setActive = 2, ping = 8, pingResponse = 9, keyInject = 10, imeBatchEdit = 21, remoteStart = 40,
    appLink = 90,
};

// Nested message built from (field, bytes) pairs, in order.
QByteArray message(std::initializer_list<std::pair<quint64, QByteArray>> fields)
{
    QByteArray out;
    for (const auto &[number, bytes] : fields)
        ProtoStream::field(number, bytes, out);
    return out;
}

// The integer counterpart of message. Encoded fields simply follow one another, so a message with
// both kinds is made by appending one result to the other.
QByteArray varints(std::initializer_list<std::pair<quint64, quint64>> fields)
{
    QByteArray out;
    for (const auto &[number, value] : fields)
        ProtoStream::varintField(number, value, out);
    return out;
}

// Version 2, status OK, then the one payload field.
QByteArray pairingEnvelope(quint64 field, QByteArrayView payload)
{
    QByteArray out = varints({{1, protocolVersion}, {2, androidTVStatusOK}});
    ProtoStream::field(field, payload, out);
    return ProtoStream::frame(out);
}

QByteArray remoteEnvelope(quint64 field, QByteArrayView payload)
{
    QByteArray out;
    ProtoStream::field(field, payload, out);
    return ProtoStream::frame(out);
}

// A nested message that must itself parse; none when absent or malformed.
std::optional<ProtoStream::Fields> nested(const ProtoStream::Fields &fields, quint64 number)
{
    const QByteArray *bytes = fields.bytesOf(number);
    return bytes ? ProtoStream::parse(*bytes) : std::nullopt;
}

// By TVKey's case order, up to captions; the digits follow from 7.
constexpr std::array<int, 28> namedKeyCodes = {
    19, 20, 21, 22, 23, 4, 3, 82,        // up down left right ok back home menu
    24, 25, 164, 85, 126, 127, 87, 88,   // volumeUp volumeDown mute playPause play pause next previous
    90, 89, 26, 67, 223, 166, 167,       // fastForward rewind power delete powerOff channelUp channelDown
    178, 176, 165, 172, 175,             // input settings info guide captions
};
// The digits' codes are consecutive, 7 for zero up to 16 for nine, so they need no table entries.
constexpr int digitZeroCode = 7;

} // namespace

QByteArray pairingRequestMessage(const QString &clientName)
{
    return pairingEnvelope(PairingField::request, message({{1, serviceName}, {2, clientName.toUtf8()}}));
}

// Option and configuration share one shape: the encoding nested in field 1, then the phone's role.
// They differ in the envelope field, 20 or 30, and in the role's own number, 3 or 2.
QByteArray pairingEncodingMessage(quint64 envelopeField, quint64 roleField)
{
    QByteArray payload = message({{1, varints({{1, encodingHexadecimal}, {2, symbolLength}})}});
    ProtoStream::varintField(roleField, roleInput, payload);
    return pairingEnvelope(envelopeField, payload);
}

QByteArray pairingOptionMessage()
{
    return pairingEncodingMessage(PairingField::option, 3);   // preferred role
}

QByteArray pairingConfigurationMessage()
{
    return pairingEncodingMessage(PairingField::configuration, 2);   // client role
}

// Takes the digest from androidTVPairingSecret as raw bytes, not as hexadecimal text.
QByteArray pairingSecretMessage(QByteArrayView secret)
{
    return pairingEnvelope(PairingField::secret, message({{1, secret.toByteArray()}}));
}

QByteArray remoteConfigureMessage(quint64 features)
{
    QByteArray deviceInfo = message({{1, "iPhone"}, {2, "Kelvor"}});
    // Field 3 is an integer between text fields, so the device info is put together in three steps
    // to keep its fields in ascending order.
    ProtoStream::varintField(3, 1, deviceInfo);
    deviceInfo += message({{4, "1"}, {5, serviceName}, {6, "1.0.0"}});
    QByteArray payload = varints({{1, features}});
    ProtoStream::field(2, deviceInfo, payload);
    return remoteEnvelope(RemoteField::configure, payload);
}

// Wraps one integer twice: for envelope field 9 and value 5, field 9 holds a message whose field 1
// is 5.
QByteArray remoteValueMessage(quint64 envelopeField, quint64 value)
{
    return remoteEnvelope(envelopeField, varints({{1, value}}));
}

QByteArray remoteSetActiveMessage(quint64 features)
{
    return remoteValueMessage(RemoteField::setActive, features);
}

QByteArray remotePingResponseMessage(quint64 value)
{
    return remoteValueMessage(RemoteField::pingResponse, value);
}

// The enumerator's numeric value goes on the wire, so the values of AndroidKeyDirection are part
// of the protocol.
QByteArray remoteKeyInjectMessage(quint64 keyCode, AndroidKeyDirection direction)
{
    return remoteEnvelope(RemoteField::keyInject, varints({{1, keyCode}, {2, quint64(direction)}}));
}

// Three messages nest here, built innermost first: the text status, the edit around it, then the
// batch with its counters.
QByteArray remoteImeBatchEditMessage(const QString &text, quint64 counter, quint64 field)
{
    // The cursor after the last character; an empty text puts it at -1, which goes as ten bytes.
    const auto cursor = quint64(qint64(graphemeCount(text)) - 1);
    // Start and end are the same position, so nothing is selected: "abc" gives 2 and 2. Graphemes
    // are counted, so a letter with a combining accent moves the cursor by one.
    QByteArray status = varints({{1, cursor}, {2, cursor}});
    ProtoStream::field(3, text.toUtf8(), status);
    QByteArray editInfo = varints({{1, imeInsert}});
    ProtoStream::field(2, status, editInfo);
    // The same two numbers, in the same fields, that parseRemoteMessage reads from the TV's own
    // edit message.
    QByteArray payload = varints({{1, counter}, {2, field}});
    ProtoStream::field(3, editInfo, payload);
    return remoteEnvelope(RemoteField::imeBatchEdit, payload);
}

QByteArray remoteAppLinkMessage(const QString &link)
{
    return remoteEnvelope(RemoteField::appLink, message({{1, link.toUtf8()}}));
}

std::optional<AndroidTVPairingReply> parsePairingReply(QByteArrayView bytes)
{
    using namespace AndroidTVPairingReplies;
    const auto fields = ProtoStream::parse(bytes);
    if (!fields)
        return std::nullopt;
    // The status is judged before any payload, so a refusal is reported as an error even when an
    // acknowledgement field is present too.
    const quint64 statusValue = fields->varint(PairingReplyField::status);
    if (statusValue != androidTVStatusOK)
        return Error{statusValue};
    if (fields->has(PairingReplyField::pairingAck))
        return PairingAck{};
    if (fields->has(PairingReplyField::optionReply))
        return Option{};
    if (fields->has(PairingReplyField::configurationAck))
        return ConfigurationAck{};
    if (fields->has(PairingReplyField::secretAck))
        return SecretAck{};
    // An accepted status without a known payload gives none, just as bytes that do not parse do.
    return std::nullopt;
}

// None means that the envelope itself did not parse; a readable message of an unknown kind is
// Other. The order of the tests decides when several fields are present.
std::optional<AndroidTVRemoteEvent> parseRemoteMessage(QByteArrayView bytes)
{
    using namespace AndroidTVRemoteEvents;
    const auto fields = ProtoStream::parse(bytes);
    if (!fields)
        return std::nullopt;
    // A payload that does not parse does not stop the search: the next case is tried.
    if (const auto inner = nested(*fields, RemoteField::configure))
        return Configure{inner->varint(1)};
    if (fields->has(RemoteField::setActive))
        return SetActive{};
    if (const auto inner = nested(*fields, RemoteField::ping))
        return Ping{inner->varint(1)};
    if (const auto inner = nested(*fields, RemoteField::remoteStart))
        return Start{inner->varint(1) != 0};
    if (fields->bytesOf(RemoteField::imeBatchEdit)) {
        const auto inner = nested(*fields, RemoteField::imeBatchEdit);
        // A damaged edit becomes Other, so it is not mistaken for one whose counters are both
        // zero.
        if (!inner)
            return Other{};
        return ImeBatchEdit{inner->varint(1), inner->varint(2)};
    }
    return Other{};
}

// Digits are settled first because the table does not hold them: digit 5 gives 7 + 5 = 12. A key
// outside both ranges gives 0.
int androidKeyCode(TVKey key)
{
    if (const auto number = digit(key))
        return digitZeroCode + *number;
    const auto index = std::size_t(key);
    // The enumerator's position is the index, so back, at 5, gives 4. A key inserted into TVKey
    // without a matching entry would shift all the codes after it.
    return index < namedKeyCodes.size() ? namedKeyCodes[index] : 0;
}

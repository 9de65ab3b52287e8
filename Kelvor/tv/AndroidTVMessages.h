#pragma once

// The messages of the Android TV remote protocol (version 2) that the phone writes and reads:
// pairing messages on port 6467, remote-control messages on port 6466. Every builder returns one
// complete frame, ready to write; every reader takes one message (its prefix already removed) and
// holds no state, so each can be called on any bytes alone.

#include "Kelvor/core/TVModel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <variant>

// What the TV answers on the pairing port.
namespace AndroidTVPairingReplies {
struct Error { quint64 status = 0; friend bool operator==(const Error &, const Error &) = default; };
struct PairingAck { friend bool operator==(const PairingAck &, const PairingAck &) = default; };
struct Option { friend bool operator==(const Option &, const Option &) = default; };
struct ConfigurationAck { friend bool operator==(const ConfigurationAck &, const ConfigurationAck &) = default; };
struct SecretAck { friend bool operator==(const SecretAck &, const SecretAck &) = default; };
} // namespace AndroidTVPairingReplies

using AndroidTVPairingReply =
    std::variant<AndroidTVPairingReplies::Error, AndroidTVPairingReplies::PairingAck, AndroidTVPairingReplies::Option,
                 AndroidTVPairingReplies::ConfigurationAck, AndroidTVPairingReplies::SecretAck>;

// What the TV sends on the remote-control port.
namespace AndroidTVRemoteEvents {
struct Configure { quint64 features = 0; friend bool operator==(const Configure &, const Configure &) = default; };
struct SetActive { friend bool operator==(const SetActive &, const SetActive &) = default; };
struct Ping { quint64 value = 0; friend bool operator==(const Ping &, const Ping &) = default; };
struct Start { bool started = false; friend bool operator==(const Start &, const Start &) = default; };
struct ImeBatchEdit {
    quint64 counter = 0;
    quint64 field = 0;
    friend bool operator==(const ImeBatchEdit &, const ImeBatchEdit &) = default;
};
struct Other { friend bool operator==(const Other &, const Other &) = default; };
} // namespace AndroidTVRemoteEvents

using AndroidTVRemoteEvent =
    std::variant<AndroidTVRemoteEvents::Configure, AndroidTVRemoteEvents::SetActive, AndroidTVRemoteEvents::Ping,
                 AndroidTVRemoteEvents::Start, AndroidTVRemoteEvents::ImeBatchEdit, AndroidTVRemoteEvents::Other>;

// The pairing status the TV answers with when all is well, and when the secret was wrong.
inline constexpr quint64 androidTVStatusOK = 200;
inline constexpr quint64 androidTVStatusBadSecret = 402;

// How a key is pressed; the phone only ever sends the short press.
enum class AndroidKeyDirection : quint8 { startLong = 1, endLong = 2, shortPress = 3 };

// Pairing port.
QByteArray pairingRequestMessage(const QString &clientName);
QByteArray pairingOptionMessage();
QByteArray pairingConfigurationMessage();
// The option and the configuration differ only in the role's field and the envelope's field.
QByteArray pairingEncodingMessage(quint64 envelopeField, quint64 roleField);
QByteArray pairingSecretMessage(QByteArrayView secret);

// Remote-control port.
QByteArray remoteConfigureMessage(quint64 features);
QByteArray remoteSetActiveMessage(quint64 features);
QByteArray remotePingResponseMessage(quint64 value);
// One field holding a message with a single varint field 1.
QByteArray remoteValueMessage(quint64 envelopeField, quint64 value);
QByteArray remoteKeyInjectMessage(quint64 keyCode, AndroidKeyDirection direction);
// The text with the IME counters last received from the TV; the cursor goes after its last
// user-perceived character.
QByteArray remoteImeBatchEditMessage(const QString &text, quint64 counter, quint64 field);
QByteArray remoteAppLinkMessage(const QString &link);

// Readers; none for a message that does not parse (and, for a pairing reply, one with status 200
// and no field the phone knows).
std::optional<AndroidTVPairingReply> parsePairingReply(QByteArrayView message);
std::optional<AndroidTVRemoteEvent> parseRemoteMessage(QByteArrayView message);

// The Android key-event code of a key.
int androidKeyCode(TVKey key);

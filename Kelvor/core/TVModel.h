#pragma once

// The vocabulary everything TV-related shares: commands and their keys, the states a driver
// reports and its failures, the application catalogue, a paired TV, its pairing material, and
// one selectable device (computer or TV).

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <variant>
#include <vector>

class QJsonObject;

// The order is the index of the brands' key tables.
enum class TVKey {
    up, down, left, right, ok, back, home, menu, volumeUp, volumeDown,
    mute, playPause, play, pause, next, previous, fastForward, rewind, power, deleteKey,
    powerOff, channelUp, channelDown, input, settings, info, guide, captions, digit0, digit1,
    digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9,
};
QString toRaw(TVKey key);                              // the key's name; "delete" for deleteKey
std::optional<TVKey> tvKeyFromRaw(QStringView raw);    // exact, case-sensitive
const std::vector<TVKey> &allTVKeys();                 // declaration order
// The number of a digit key, none for every other key.
std::optional<int> digit(TVKey key);

// One launchable application; name is its identity.
struct TVApp {
    QString name;
    QString symbol;                      // the name of the symbol shown for it
    std::optional<QString> androidLink;  // what an Android TV opens
    std::optional<QString> lgID;         // webOS application id
    std::optional<QString> samsungID;    // Samsung application id

    // The fixed list of applications every TV remote offers.
    static const std::vector<TVApp> &catalogue();

    friend bool operator==(const TVApp &, const TVApp &) = default;
};

namespace TVCommands {
struct PointerMove { double dx = 0, dy = 0; friend bool operator==(const PointerMove &, const PointerMove &) = default; };
struct PointerScroll { double dx = 0, dy = 0; friend bool operator==(const PointerScroll &, const PointerScroll &) = default; };
struct Key { TVKey key = TVKey::ok; friend bool operator==(const Key &, const Key &) = default; };
struct Text { QString text; friend bool operator==(const Text &, const Text &) = default; };
struct Launch { TVApp app; friend bool operator==(const Launch &, const Launch &) = default; };
struct PointerButton { bool down = false; friend bool operator==(const PointerButton &, const PointerButton &) = default; };
struct PointerClick { friend bool operator==(const PointerClick &, const PointerClick &) = default; };
} // namespace TVCommands

using TVCommand = std::variant<TVCommands::PointerMove, TVCommands::PointerScroll, TVCommands::Key, TVCommands::Text,
                               TVCommands::Launch, TVCommands::PointerButton, TVCommands::PointerClick>;

namespace TVStates {
// Any user-facing sentence: normally a TVError's, but a driver may have failures of its own.
struct Failed { QString text; friend bool operator==(const Failed &, const Failed &) = default; };
struct Connecting { friend bool operator==(const Connecting &, const Connecting &) = default; };
struct WaitingForApproval { friend bool operator==(const WaitingForApproval &, const WaitingForApproval &) = default; };
struct NeedsCode { friend bool operator==(const NeedsCode &, const NeedsCode &) = default; };
struct Connected { friend bool operator==(const Connected &, const Connected &) = default; };
} // namespace TVStates

using TVState = std::variant<TVStates::Failed, TVStates::Connecting, TVStates::WaitingForApproval, TVStates::NeedsCode,
                             TVStates::Connected>;

enum class TVError { refused, wrongCode, certificateChanged, unreachable };
// The Romanian sentence the user sees.
QString description(TVError error);
// The text in double quotes, its quotes and backslashes escaped: how failures show a sentence in
// their textual form, failed("…").
QString quotedText(const QString &text);
size_t qHash(TVError error, size_t seed = 0) noexcept;

enum class TVBrand { lg, samsung, androidTV };
QString toRaw(TVBrand brand);
std::optional<TVBrand> tvBrandFromRaw(QStringView raw);
const std::vector<TVBrand> &allTVBrands();

// A paired TV; host is an address or host name without port.
struct TVDevice {
    QString id;
    QString name;
    TVBrand brand = TVBrand::lg;
    QString host;

    friend bool operator==(const TVDevice &, const TVDevice &) = default;
};
size_t qHash(const TVDevice &device, size_t seed = 0) noexcept;
QJsonObject tvDeviceToJson(const TVDevice &device);
std::optional<TVDevice> tvDeviceFromJson(const QJsonObject &object);   // all four keys required; name cut to Names::bounded

// What a driver keeps about a TV after pairing: its key (the driver's meaning) and the SHA-256
// of the TV's leaf certificate, pinned on later connections.
struct TVCredentials {
    std::optional<QString> key;
    std::optional<QByteArray> certificateHash;

    friend bool operator==(const TVCredentials &, const TVCredentials &) = default;
};
// Absent values are left out; the hash is standard Base64.
QJsonObject tvCredentialsToJson(const TVCredentials &credentials);
std::optional<TVCredentials> tvCredentialsFromJson(const QJsonObject &object);

// One selectable device as menus, intents and widgets see it.
struct Target {
    QString id;
    QString name;
    QString symbol;   // "macbook", "pc" or "tv"
    bool isTV = false;

    friend bool operator==(const Target &, const Target &) = default;
};
size_t qHash(const Target &target, size_t seed = 0) noexcept;

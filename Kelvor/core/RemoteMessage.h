#pragma once

// The vocabulary of the desktop-host protocol: every message the phone and the host exchange,
// the small value types inside them, and the one encoder and decoder of their JSON form.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

enum class SpecialKey {
    returnKey, tab, space, deleteKey, forwardDelete, escape, left, right, up, down,
    home, end, pageUp, pageDown, volumeUp, volumeDown, mute, playPause, next, previous,
    missionControl, appExpose, spaceLeft, spaceRight, brightnessUp, brightnessDown, start, sleep, shutdown,
};
QString toRaw(SpecialKey key);                                    // "delete" for deleteKey
std::optional<SpecialKey> specialKeyFromRaw(QStringView raw);     // exact, case-sensitive
const std::vector<SpecialKey> &allSpecialKeys();                  // declaration order

enum class MouseButton { left, right, middle };
QString toRaw(MouseButton button);
std::optional<MouseButton> mouseButtonFromRaw(QStringView raw);

enum class GesturePhase { began, changed, ended, cancelled };
QString toRaw(GesturePhase phase);
std::optional<GesturePhase> gesturePhaseFromRaw(QStringView raw);

enum class HostPlatform { mac, windows };
QString toRaw(HostPlatform platform);
std::optional<HostPlatform> hostPlatformFromRaw(QStringView raw);
const std::vector<HostPlatform> &allHostPlatforms();              // [mac, windows]

// Held modifier keys as one byte. Bits without a member (32, 64, 128) are carried unchanged.
struct KeyModifiers {
    std::uint8_t rawValue = 0;

    static constexpr std::uint8_t command = 1;   // Command on a Mac, Ctrl on Windows
    static constexpr std::uint8_t option = 2;    // Option on a Mac, Alt on Windows
    static constexpr std::uint8_t control = 4;   // Control on a Mac
    static constexpr std::uint8_t shift = 8;
    static constexpr std::uint8_t windows = 16;  // the Windows key

    constexpr KeyModifiers() = default;
    constexpr explicit KeyModifiers(std::uint8_t raw) : rawValue(raw) {}
    constexpr KeyModifiers(std::initializer_list<std::uint8_t> members)
    {
        for (auto m : members)
            rawValue |= m;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(KeyModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isSubset(KeyModifiers of) const { return of.contains(*this); }
    constexpr bool isSuperset(KeyModifiers of) const { return contains(of); }
    constexpr bool isDisjoint(KeyModifiers with) const { return (rawValue & with.rawValue) == 0; }
    constexpr KeyModifiers unioned(KeyModifiers other) const { return KeyModifiers(std::uint8_t(rawValue | other.rawValue)); }
    constexpr KeyModifiers intersection(KeyModifiers other) const { return KeyModifiers(std::uint8_t(rawValue & other.rawValue)); }
    constexpr KeyModifiers symmetricDifference(KeyModifiers other) const { return KeyModifiers(std::uint8_t(rawValue ^ other.rawValue)); }
    constexpr KeyModifiers subtracting(KeyModifiers other) const { return KeyModifiers(std::uint8_t(rawValue & ~other.rawValue)); }
    constexpr void insert(KeyModifiers other) { rawValue |= other.rawValue; }
    constexpr void remove(KeyModifiers other) { rawValue &= std::uint8_t(~other.rawValue); }
    constexpr void update(KeyModifiers other) { insert(other); }
    constexpr void subtract(KeyModifiers other) { remove(other); }

    friend constexpr bool operator==(KeyModifiers, KeyModifiers) = default;
};
size_t qHash(KeyModifiers modifiers, size_t seed = 0) noexcept;

// One application installed on the computer; bundleID is its identity.
struct MacApp {
    QString name;
    QString bundleID;
    std::optional<QByteArray> icon;

    friend bool operator==(const MacApp &, const MacApp &) = default;
};
size_t qHash(const MacApp &app, size_t seed = 0) noexcept;

// The most entries of an application list the decoder turns into values: as many as the app keeps.
inline constexpr std::size_t maximumDecodedApps = 1000;

// One struct per message, named after its case on the wire ("moveTo" is Msg::MoveTo).
// Values the wire writes without a label ("_0", "_1") carry a name here.
namespace Msg {
struct Move { double dx = 0, dy = 0, t = 0; };
struct MoveTo { double x = 0, y = 0, t = 0; };
struct KeepAlive {};
struct Swipe { std::int64_t fingers = 0; double dx = 0, dy = 0; GesturePhase phase = GesturePhase::began; };
struct Pinch { std::int64_t fingers = 0; double scale = 1; GesturePhase phase = GesturePhase::began; };
struct Tap { std::int64_t fingers = 0; };
struct ScrollBegan {};
struct Scroll { double dx = 0, dy = 0; };
struct ScrollEnded { double vx = 0, vy = 0; };
struct TouchDown {};
struct Click { MouseButton button = MouseButton::left; };                        // _0
struct Button { MouseButton button = MouseButton::left; bool down = false; };     // _0, down
struct Text { QString text; };                                                    // _0
struct Key { SpecialKey key = SpecialKey::returnKey; KeyModifiers modifiers; };   // _0, _1
struct Shortcut { QString key; KeyModifiers modifiers; };                         // _0, _1
struct Ping { double t = 0; };
struct MotionKey { QByteArray id, key; };
struct Auth { QByteArray key, proof; };
struct ListApps {};
struct OpenApp { QString bundleID; };                                             // _0
struct ScreenStart { std::int64_t maxWidth = 0, maxHeight = 0; };
struct ScreenKeyframe {};
struct TouchAt { double x = 0, y = 0; std::int64_t phase = 0; };
struct Log { QString line; };                                                     // _0
struct Hello {
    QString name;
    QStringList tailscale, lan;
    std::optional<QString> platform, id;
};
struct Pong { double t = 0; bool accessibilityGranted = false; };
struct Challenge { QByteArray nonce, key; };
struct AuthOK { QByteArray proof; };
// A decoded list holds at most maximumDecodedApps entries; leftOut counts the ones after them
// that were only checked as JSON, never made into values (it is not on the wire).
struct Apps { std::vector<MacApp> apps; std::size_t leftOut = 0; };               // _0
} // namespace Msg

using RemoteMessage = std::variant<
    Msg::Move, Msg::MoveTo, Msg::KeepAlive, Msg::Swipe, Msg::Pinch, Msg::Tap, Msg::ScrollBegan, Msg::Scroll,
    Msg::ScrollEnded, Msg::TouchDown, Msg::Click, Msg::Button, Msg::Text, Msg::Key, Msg::Shortcut, Msg::Ping,
    Msg::MotionKey, Msg::Auth, Msg::ListApps, Msg::OpenApp, Msg::ScreenStart, Msg::ScreenKeyframe, Msg::TouchAt,
    Msg::Log, Msg::Hello, Msg::Pong, Msg::Challenge, Msg::AuthOK, Msg::Apps>;

// The wire name of the message's case ("moveTo", "authOK").
QString caseName(const RemoteMessage &message);

class WireEncoder {
public:
    // Compact UTF-8 JSON with one member named after the case; none when a number is not finite.
    std::optional<QByteArray> encode(const RemoteMessage &message) const;
};

class WireDecoder {
public:
    // The message, or none with the reason in *error when given.
    std::optional<RemoteMessage> decode(QByteArrayView json, QString *error = nullptr) const;
};

// The one shared encoder and decoder of the process; stateless, usable from any thread.
const WireEncoder &wireEncoder();
const WireDecoder &wireDecoder();

// The JSON form of MacApp, shared with the app-list cache (which leaves the icon out).
class QJsonObject;
QJsonObject macAppToJson(const MacApp &app, bool withIcon = true);
std::optional<MacApp> macAppFromJson(const QJsonObject &object);   // strict: name and bundleID required

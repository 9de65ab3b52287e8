/*
 * Converts a RemoteMessage to and from a JSON object whose one case name holds the payload, such
 * as {"ping":{"t":1}}. Encoding sizes a buffer from the payload and lets JsonWriter fill it in one
 * pass. Decoding first shortens a large frame with AppListCutter, parses it with Qt, finds the
 * case name and hands the payload to the decoder at the same index. Writer and reader share the
 * raw-value tables and the fieldsOf lists, so a change there alters both directions at once. The
 * order of the tables matters: positions stand for enumerators and variant alternatives.
 */
#include "Kelvor/core/RemoteMessage.h"

#include "Kelvor/core/AppListCutter.h"
#include "Kelvor/core/Base64.h"
#include "Kelvor/core/RawValues.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

// ---------------------------------------------------------------------------------------------
// Raw values of the string enumerations: one table per type serves both directions, so a name can
// never be spelled one way out and another way in.

constexpr auto specialKeys = rawValues<SpecialKey>(
    "returnKey", "tab", "space", "delete", "forwardDelete", "escape", "left", "right", "up", "down",
    "home", "end", "pageUp", "pageDown", "volumeUp", "volumeDown", "mute", "playPause", "next", "previous",
    "missionControl", "appExpose", "spaceLeft", "spaceRight", "brightnessUp", "brightnessDown", "start", "sleep",
    "shutdown");
// The position is the enumerator's value, so the order must follow the enumeration. The
// compile-time check looks at how many names there are; two swapped names would still build and
// change what is sent.
constexpr auto mouseButtons = rawValues<MouseButton>("left", "right", "middle");
constexpr auto gesturePhases = rawValues<GesturePhase>("began", "changed", "ended", "cancelled");
constexpr auto hostPlatforms = rawValues<HostPlatform>("mac", "windows");

// The table of each enumeration a message carries, for the writer and the reader.
constexpr const auto &rawValuesOf(std::type_identity<SpecialKey>) { return specialKeys; }
// The type_identity argument only selects the overload by type. An enumeration without an overload
// here cannot be a payload member, because the writer's and reader's enum templates would not
// compile for it.
constexpr const auto &rawValuesOf(std::type_identity<MouseButton>) { return mouseButtons; }
constexpr const auto &rawValuesOf(std::type_identity<GesturePhase>) { return gesturePhases; }

// ---------------------------------------------------------------------------------------------
// Wire names of the message cases, indexed like the alternatives of RemoteMessage.

constexpr std::array caseNames{
    "move", "moveTo", "keepAlive", "swipe", "pinch", "tap", "scrollBegan", "scroll", "scrollEnded", "touchDown",
    "click", "button", "text", "key", "shortcut", "ping", "motionKey", "auth", "listApps", "openApp",
    "screenStart", "screenKeyframe", "touchAt", "log", "hello", "pong", "challenge", "authOK", "apps",
};
// This compares the counts alone. Two names in the wrong order would pass, and a payload would
// then be read as another message's type.
static_assert(caseNames.size() == std::variant_size_v<RemoteMessage>);

// The match is exact, so "Ping" is not "ping". The index found serves as the variant index and as
// the index into caseDecoders.
std::optional<std::size_t> caseIndex(QStringView name)
{
    for (std::size_t i = 0; i < caseNames.size(); ++i) {
        if (name == QLatin1StringView(caseNames[i]))
            return i;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The members of each payload object, with their JSON keys. The writer, the reader and the size
// estimate all walk these lists, so a key is named in exactly one place.

template <typename M, typename T>
struct Field {
    // The key as it stands on the wire, independent of the C++ member name. It is copied out
    // unescaped, so it must hold no quote, backslash or control character.
    std::string_view key;
    T M::*member;
};

// Deduces the struct and the member type from the member pointer. That member type later selects
// the sizeHint, value and read overloads, so changing a member's type can change its JSON form.
template <typename M, typename T>
constexpr Field<M, T> field(std::string_view key, T M::*member)
{
    return {key, member};
}

// A message without members needs no list of its own. It is written as its case name with {}, and
// the reader still demands an object there.
template <typename M>
    requires std::is_empty_v<M>
constexpr auto fieldsOf(std::type_identity<M>)
{
    return std::tuple<>{};
}

using namespace Msg;
// The order within a list is the order the writer puts on the wire; the reader looks members up by
// key, so incoming order is free.
constexpr auto fieldsOf(std::type_identity<Move>) { return std::tuple{field("dx", &Move::dx), field("dy", &Move::dy), field("t", &Move::t)}; }
constexpr auto fieldsOf(std::type_identity<MoveTo>) { return std::tuple{field("x", &MoveTo::x), field("y", &MoveTo::y), field("t", &MoveTo::t)}; }
constexpr auto fieldsOf(std::type_identity<Swipe>)
{
    return std::tuple{field("fingers", &Swipe::fingers), field("dx", &Swipe::dx), field("dy", &Swipe::dy), field("phase", &Swipe::phase)};
}
constexpr auto fieldsOf(std::type_identity<Pinch>)
{
    return std::tuple{field("fingers", &Pinch::fingers), field("scale", &Pinch::scale), field("phase", &Pinch::phase)};
}
constexpr auto fieldsOf(std::type_identity<Tap>) { return std::tuple{field("fingers", &Tap::fingers)}; }
constexpr auto fieldsOf(std::type_identity<Scroll>) { return std::tuple{field("dx", &Scroll::dx), field("dy", &Scroll::dy)}; }
constexpr auto fieldsOf(std::type_identity<ScrollEnded>) { return std::tuple{field("vx", &ScrollEnded::vx), field("vy", &ScrollEnded::vy)}; }
// "_0" and "_1" are the wire keys of these members. Renaming the C++ member is harmless, changing
// the key breaks the exchange with the other side.
constexpr auto fieldsOf(std::type_identity<Click>) { return std::tuple{field("_0", &Click::button)}; }
constexpr auto fieldsOf(std::type_identity<Button>) { return std::tuple{field("_0", &Button::button), field("down", &Button::down)}; }
constexpr auto fieldsOf(std::type_identity<Text>) { return std::tuple{field("_0", &Text::text)}; }
constexpr auto fieldsOf(std::type_identity<Key>) { return std::tuple{field("_0", &Key::key), field("_1", &Key::modifiers)}; }
constexpr auto fieldsOf(std::type_identity<Shortcut>) { return std::tuple{field("_0", &Shortcut::key), field("_1", &Shortcut::modifiers)}; }
constexpr auto fieldsOf(std::type_identity<Ping>) { return std::tuple{field("t", &Ping::t)}; }
constexpr auto fieldsOf(std::type_identity<MotionKey>) { return std::tuple{field("id", &MotionKey::id), field("key", &MotionKey::key)}; }
constexpr auto fieldsOf(std::type_identity<Auth>) { return std::tuple{field("key", &Auth::key), field("proof", &Auth::proof)}; }
constexpr auto fieldsOf(std::type_identity<OpenApp>) { return std::tuple{field("_0", &OpenApp::bundleID)}; }
constexpr auto fieldsOf(std::type_identity<ScreenStart>)
{
    return std::tuple{field("maxWidth", &ScreenStart::maxWidth), field("maxHeight", &ScreenStart::maxHeight)};
}
constexpr auto fieldsOf(std::type_identity<TouchAt>) { return std::tuple{field("x", &TouchAt::x), field("y", &TouchAt::y), field("phase", &TouchAt::phase)}; }
constexpr auto fieldsOf(std::type_identity<Log>) { return std::tuple{field("_0", &Log::line)}; }
constexpr auto fieldsOf(std::type_identity<Hello>)
{
    return std::tuple{field("name", &Hello::name), field("tailscale", &Hello::tailscale), field("lan", &Hello::lan),
                      field("platform", &Hello::platform), field("id", &Hello::id)};
}
constexpr auto fieldsOf(std::type_identity<Pong>) { return std::tuple{field("t", &Pong::t), field("accessibilityGranted", &Pong::accessibilityGranted)}; }
constexpr auto fieldsOf(std::type_identity<Challenge>) { return std::tuple{field("nonce", &Challenge::nonce), field("key", &Challenge::key)}; }
constexpr auto fieldsOf(std::type_identity<AuthOK>) { return std::tuple{field("proof", &AuthOK::proof)}; }
// Apps::leftOut is absent from this list on purpose of the wire format: it is neither written nor
// read, and WireDecoder::decode fills it in.
constexpr auto fieldsOf(std::type_identity<Apps>) { return std::tuple{field("_0", &Apps::apps)}; }
// Not a message itself but an object nested in one; macAppToJson and macAppFromJson walk the same
// list.
constexpr auto fieldsOf(std::type_identity<MacApp>)
{
    return std::tuple{field("name", &MacApp::name), field("bundleID", &MacApp::bundleID), field("icon", &MacApp::icon)};
}

// Sees the fieldsOf overloads declared above it. The argument-dependent lookup of a template does
// not reach into this unnamed namespace, so a list added further down would not be found.
template <typename T>
concept HasFields = requires { fieldsOf(std::type_identity<T>{}); };

// The comma fold visits the fields from left to right, which keeps the written key order stable;
// an empty tuple visits nothing.
template <typename M, typename F>
void forEachField(F &&visit)
{
    std::apply([&](const auto &...f) { (visit(f), ...); }, fieldsOf(std::type_identity<M>{}));
}

// ---------------------------------------------------------------------------------------------
// Writer. Every pointer sample goes through here, so it writes straight into one buffer that is
// sized up front from the message itself; no document tree, no locale, no per-piece append calls.

qsizetype sizeHint(double) { return 24; }
// The longest value, -9223372036854775808, has 20 characters.
qsizetype sizeHint(std::int64_t) { return 20; }
qsizetype sizeHint(bool) { return 5; }
qsizetype sizeHint(KeyModifiers) { return 3; }
// Two quotes and up to three UTF-8 bytes per UTF-16 unit; a surrogate pair needs four bytes for
// its two units. Control characters take six bytes as escapes and can exceed the hint, in which
// case the writer grows the buffer.
qsizetype sizeHint(const QString &s) { return 2 + 3 * s.size(); }
// Two quotes and four characters for each started group of three bytes: 4 bytes give 2 + 6 / 3 * 4
// = 10.
qsizetype sizeHint(const QByteArray &b) { return 2 + (b.size() + 2) / 3 * 4; }
// Two quotes and room for 16 characters; the longest raw value in the tables above, such as
// "missionControl", has 14.
template <typename E>
    requires std::is_enum_v<E>
qsizetype sizeHint(E) { return 2 + 16; }
template <typename T>
qsizetype sizeHint(const std::optional<T> &v) { return v ? sizeHint(*v) : 0; }
// Declared ahead so that listSizeHint finds it for elements that are objects, such as MacApp; the
// definition has to wait until the list overloads are known.
template <HasFields T>
qsizetype sizeHint(const T &object);
template <typename List>
qsizetype listSizeHint(const List &list)
{
    // The brackets take 2, and each element is charged a comma, one more than is written.
    qsizetype n = 2;
    for (const auto &v : list)
        n += sizeHint(v) + 1;
    return n;
}
template <typename T>
qsizetype sizeHint(const QList<T> &list) { return listSizeHint(list); }
template <typename T>
qsizetype sizeHint(const std::vector<T> &list) { return listSizeHint(list); }
template <HasFields T>
qsizetype sizeHint(const T &object)
{
    qsizetype n = 2;
    // The 4 covers the two quotes, the colon and a comma. An absent optional still counts its key
    // here, so the estimate then comes out high.
    forEachField<T>([&](const auto &f) { n += qsizetype(f.key.size()) + 4 + sizeHint(object.*f.member); });
    return n;
}

// Writes through raw pointers into the caller's buffer: bytes before m_p are written, those from
// m_p to m_end are free. While it works the buffer's size includes the unused tail, so the result
// is valid JSON text only after finish() and only if ok() holds.
class JsonWriter {
public:
    JsonWriter(QByteArray &out, qsizetype sizeHint) : m_out(out)
    {
        // resize() rather than reserve(), because the writer stores bytes directly and they must
        // lie within the array's size.
        m_out.resize(sizeHint);
        m_p = m_out.data();
        m_end = m_p + m_out.size();
    }

    // Cuts the buffer to what was written; the writer is done after this.
    void finish() { m_out.resize(m_p - m_out.constData()); }

    // False once a number could not be written. The buffer then lacks a value after some key and
    // has to be thrown away.
    bool ok() const { return m_ok; }

    // Copies the bytes without escaping, so it suits punctuation, case names and raw values; text
    // from a message goes through string().
    void put(std::string_view text)
    {
        ensure(qsizetype(text.size()));
        std::memcpy(m_p, text.data(), text.size());
        m_p += text.size();
    }
    void put(char c)
    {
        ensure(1);
        *m_p++ = c;
    }

    template <typename T>
    void object(const T &object)
    {
        put('{');
        // Tracks whether a member has been written, not which field is visited: when the first
        // field is an absent optional, the next one must still come without a comma.
        bool first = true;
        forEachField<T>([&](const auto &f) { member(first, f.key, object.*f.member); });
        put('}');
    }

    void value(double d)
    {
        if (!std::isfinite(d)) {
            m_ok = false;   // JSON has no spelling for it; the caller drops the whole message
            return;
        }
        number(d);
    }
    void value(std::int64_t i) { number(i); }
    void value(bool b) { put(b ? "true" : "false"); }
    void value(KeyModifiers m) { number(int(m.rawValue)); }
    void value(const QString &s) { string(s); }
    void value(const QByteArray &bytes)
    {
        put('"');
        // The buffer is trimmed to the opening quote so that appendBase64 continues right behind
        // it.
        finish();
        appendBase64(m_out, bytes);
        // The append may have moved the buffer, so m_p and m_end are stale until resume() sets
        // them again.
        resume();
        put('"');
    }
    template <typename E>
        requires std::is_enum_v<E>
    void value(E e)
    {
        put('"');
        // Raw values are put out unescaped, so the tables must not contain characters that JSON
        // requires to be escaped.
        put(rawValuesOf(std::type_identity<E>{}).utf8(e));
        put('"');
    }
    void value(const MacApp &app) { object(app); }
    template <typename T>
    void value(const QList<T> &list) { array(list); }
    template <typename T>
    void value(const std::vector<T> &list) { array(list); }

private:
    template <typename T>
    void member(bool &first, std::string_view key, const T &v)
    {
        // One check pays for the comma, two quotes, colon and key; the writes below it are
        // unchecked and depend on this sum.
        ensure(qsizetype(key.size()) + 4);
        if (!first)
            *m_p++ = ',';
        first = false;
        *m_p++ = '"';
        std::memcpy(m_p, key.data(), key.size());
        m_p += key.size();
        *m_p++ = '"';
        *m_p++ = ':';
        value(v);
    }
    // An absent optional leaves no member at all, not a null.
    template <typename T>
    void member(bool &first, std::string_view key, const std::optional<T> &v)
    {
        // When absent, first stays as it was, so no stray comma appears later.
        if (v)
            member(first, key, *v);
    }

    template <typename List>
    void array(const List &list)
    {
        put('[');
        bool first = true;
        for (const auto &v : list) {
            if (!first)
                put(',');
            first = false;
            value(v);
        }
        put(']');
    }

    template <typename N>
    void number(N n)
    {
        // Shortest form that reads back to the same value, and never a locale's decimal comma.
        ensure(32);
        // The shortest form of a double takes at most 24 characters, as in
        // -2.2250738585072014e-308, and an integer at most 20. The 32 bytes therefore suffice and
        // the result's error code needs no check. A whole double such as 1.0 comes out as 1.
        m_p = std::to_chars(m_p, m_p + 32, n).ptr;
    }

    void string(QStringView s)
    {
        static constexpr char hex[] = "0123456789abcdef";
        ensure(2 + 6 * s.size());   // the worst case: every unit a \u escape
        char *d = m_p;
        *d++ = '"';
        const char16_t *p = s.utf16();
        const char16_t *const end = p + s.size();
        while (p < end) {
            // Held in 32 bits because a surrogate pair is joined into one code point above 0xFFFF:
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            char32_t c = *p++;
            if (c < 0x80) {
                if (c == '"' || c == '\\') {
                    *d++ = '\\';
                    *d++ = char(c);
                } else if (c < 0x20) {
                    *d++ = '\\';
                    *d++ = 'u';
                    *d++ = '0';
                    *d++ = '0';
                    *d++ = hex[c >> 4];
                    *d++ = hex[c & 15];
                } else {
                    *d++ = char(c);
                }
                continue;
            }
            // The bounds test before reading the second unit matters when the text ends in a high
            // surrogate. A pair consumes two units, a lone surrogate one, so the character after a
            // lone one is not lost.
            if (c >= 0xD800 && c <= 0xDFFF) {
                // A lone surrogate has no UTF-8 form; write the replacement character as toUtf8() does.
                if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
                    c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
                else
                    c = 0xFFFD;
            }
            // Two, three or four bytes by size of the code point; the shifts bind tighter than the
            // bitwise or. U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
            if (c < 0x800) {
                *d++ = char(0xC0 | c >> 6);
                *d++ = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *d++ = char(0xE0 | c >> 12);
                *d++ = char(0x80 | (c >> 6 & 0x3F));
                *d++ = char(0x80 | (c & 0x3F));
            } else {
                *d++ = char(0xF0 | c >> 18);
                *d++ = char(0x80 | (c >> 12 & 0x3F));
                *d++ = char(0x80 | (c >> 6 & 0x3F));
                *d++ = char(0x80 | (c & 0x3F));
            }
        }
        *d++ = '"';
        // The loop advanced a local copy of the position; without this the text would be
        // overwritten by the next piece.
        m_p = d;
    }

    // May move the buffer, so a local copy of m_p has to be taken after this call, as string()
    // does.
    void ensure(qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
    }
    void grow(qsizetype n)
    {
        // Taken as an offset before the resize, since the old pointers are invalid once the array
        // moves.
        const qsizetype used = m_p - m_out.constData();
        // Doubling keeps repeated growth cheap, and used + n covers a piece larger than that: with
        // 8 of 10 bytes used, 5 more give max(13, 20) = 20.
        m_out.resize(std::max(used + n, 2 * m_out.size()));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }
    // Takes the buffer back after something appended to it directly.
    void resume()
    {
        const qsizetype used = m_out.size();
        // Claims the capacity already allocated as writable room, so small pieces that follow need
        // no new allocation.
        m_out.resize(std::max(m_out.capacity(), used));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    // Owned by the caller, who must keep it alive and leave it alone until finish().
    QByteArray &m_out;
    char *m_p = nullptr;
    char *m_end = nullptr;
    bool m_ok = true;
};

// Tells JsonReader::member at compile time whether a missing key is acceptable.
template <typename T>
constexpr bool isOptional = false;
template <typename T>
constexpr bool isOptional<std::optional<T>> = true;

// Fills a struct from a parsed JSON value and stops at the first failure. Members read before the
// failure keep their new values, so the target is usable only when true comes back. The error text
// is kept from the first failure, so each decode takes a fresh reader.
class JsonReader {
public:
    // root names the outermost value in error descriptions (the case name).
    explicit JsonReader(const QString &root = {})
    {
        if (!root.isEmpty())
            m_path.push_back(root);
    }

    QString error;

    template <typename T>
    bool object(const QJsonValue &v, T &object)
    {
        if (!v.isObject())
            return fail(u"expected an object"_qs);
        const QJsonObject o = v.toObject();
        bool ok = true;
        // After a failure the && skips the remaining members, although the walk over the list
        // itself goes on.
        forEachField<T>([&](const auto &f) { ok = ok && member(o, f.key, object.*f.member); });
        return ok;
    }

private:
    template <typename T>
    bool member(const QJsonObject &o, std::string_view key, T &out)
    {
        const QLatin1StringView name(key.data(), qsizetype(key.size()));
        const QJsonValue v = o.value(name);
        // Pushed before the missing-key test so that the message names the key, as in "move.dx:
        // key not found"; popped on success and failure alike to keep the path balanced.
        m_path.push_back(name);
        const bool ok = !v.isUndefined() || isOptional<T> ? read(v, out) : fail(u"key not found"_qs);
        m_path.pop_back();
        return ok;
    }

    bool read(const QJsonValue &v, double &out)
    {
        // isDouble() also holds for integers in the JSON, which the writer produces for whole
        // doubles.
        if (!v.isDouble())
            return fail(u"expected a number"_qs);
        out = v.toDouble();
        return true;
    }
    bool read(const QJsonValue &v, std::int64_t &out)
    {
        if (!v.isDouble())
            return fail(u"expected an integer"_qs);
        // The parser keeps integers that fit 64 bits exactly; anything else arrives as a double,
        // which must be integral and inside the range before it may be converted at all.
        const QVariant exact = v.toVariant();
        if (exact.typeId() == QMetaType::LongLong) {
            out = exact.toLongLong();
            return true;
        }
        const double d = v.toDouble();
        // Written as a negated range so that NaN fails too. 2^63 itself is excluded because the
        // largest 64-bit integer is one below it, while -2^63 fits. A value such as 2.5 fails
        // because trunc gives 2.
        if (!(d >= -0x1p63 && d < 0x1p63) || std::trunc(d) != d)
            return fail(u"expected an integer that fits 64 bits"_qs);
        out = std::int64_t(d);
        return true;
    }
    bool read(const QJsonValue &v, bool &out)
    {
        if (!v.isBool())
            return fail(u"expected true or false"_qs);
        out = v.toBool();
        return true;
    }
    bool read(const QJsonValue &v, KeyModifiers &out)
    {
        std::int64_t raw = 0;
        if (!read(v, raw))
            return false;
        // Checked before narrowing to 8 bits, where 256 would silently become 0.
        if (raw < 0 || raw > 255)
            return fail(u"expected an integer from 0 to 255"_qs);
        out = KeyModifiers(std::uint8_t(raw));
        return true;
    }
    bool read(const QJsonValue &v, QString &out)
    {
        if (!v.isString())
            return fail(u"expected a string"_qs);
        out = v.toString();
        return true;
    }
    bool read(const QJsonValue &v, QByteArray &out)
    {
        if (!v.isString())
            return fail(u"expected a Base64 string"_qs);
        // Characters outside ASCII become '?' or bytes above 0x7F here, which the decoder refuses.
        auto bytes = base64Decode(v.toString().toLatin1());
        if (!bytes)
            return fail(u"expected a Base64 string"_qs);
        out = std::move(*bytes);
        return true;
    }
    template <typename E>
        requires std::is_enum_v<E>
    bool read(const QJsonValue &v, E &out)
    {
        if (!v.isString())
            return fail(u"expected a string"_qs);
        // A raw value not in the table fails the whole message instead of falling back to a
        // default.
        const auto e = rawValuesOf(std::type_identity<E>{}).find(v.toString());
        if (!e)
            return fail(u"unknown value \"%1\""_qs.arg(v.toString()));
        out = *e;
        return true;
    }
    bool read(const QJsonValue &v, MacApp &out) { return object(v, out); }
    // A missing key and null both mean absent.
    template <typename T>
    bool read(const QJsonValue &v, std::optional<T> &out)
    {
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return true;
        }
        // Read into a temporary so that out keeps its old value on failure. A present value of the
        // wrong type is an error even though the member is optional.
        T value;
        if (!read(v, value))
            return false;
        out = std::move(value);
        return true;
    }
    template <typename T>
    bool read(const QJsonValue &v, QList<T> &out) { return array(v, out); }
    template <typename T>
    bool read(const QJsonValue &v, std::vector<T> &out) { return array(v, out); }

    template <typename List>
    bool array(const QJsonValue &v, List &out)
    {
        if (!v.isArray())
            return fail(u"expected an array"_qs);
        const QJsonArray a = v.toArray();
        out.clear();
        out.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            // One unreadable element fails the whole list, and its index goes into the path.
            m_path.push_back(u"[%1]"_qs.arg(i));
            typename List::value_type element;
            const bool ok = read(a.at(i), element);
            m_path.pop_back();
            if (!ok)
                return false;
            out.push_back(std::move(element));
        }
        return true;
    }

    // Keeps the innermost description: outer levels only pass the failure on.
    bool fail(const QString &why)
    {
        // Returns false in each case so that callers can return it directly. Names are joined by
        // dots and indexes attached without one: "apps", "_0", "[3]", "name" read
        // "apps._0[3].name".
        if (error.isEmpty()) {
            QString path;
            for (const auto &piece : m_path) {
                if (!path.isEmpty() && !piece.startsWith(u'['))
                    path += u'.';
                path += piece;
            }
            error = path.isEmpty() ? why : u"%1: %2"_qs.arg(path, why);
        }
        return false;
    }

    QStringList m_path;
};

// The alternative is fixed at compile time while the signature is the same for each, which lets
// pointers to the instances sit in one array. The message leaves here only when its whole payload
// was read.
template <std::size_t I>
std::optional<RemoteMessage> decodeCase(JsonReader &reader, const QJsonValue &value)
{
    std::variant_alternative_t<I, RemoteMessage> message;
    if (!reader.object(value, message))
        return std::nullopt;
    return RemoteMessage(std::in_place_index<I>, std::move(message));
}

template <std::size_t... I>
constexpr auto makeCaseDecoders(std::index_sequence<I...>)
{
    return std::array{&decodeCase<I>...};
}
// Turns a run-time index into a compile-time type. A message type with members but no fieldsOf
// list stops the build here.
constexpr auto caseDecoders = makeCaseDecoders(std::make_index_sequence<std::variant_size_v<RemoteMessage>>{});

} // namespace

// ---------------------------------------------------------------------------------------------

QString toRaw(SpecialKey key) { return specialKeys.text(key); }
std::optional<SpecialKey> specialKeyFromRaw(QStringView raw) { return specialKeys.find(raw); }
// The vector is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<SpecialKey> &allSpecialKeys() { return allCasesOf<specialKeys>(); }

QString toRaw(MouseButton button) { return mouseButtons.text(button); }
std::optional<MouseButton> mouseButtonFromRaw(QStringView raw) { return mouseButtons.find(raw); }

QString toRaw(GesturePhase phase) { return gesturePhases.text(phase); }
std::optional<GesturePhase> gesturePhaseFromRaw(QStringView raw) { return gesturePhases.find(raw); }

QString toRaw(HostPlatform platform) { return hostPlatforms.text(platform); }
// PairingLink::fromUrl relies on none for text other than exactly "mac" or "windows" to refuse a
// link.
std::optional<HostPlatform> hostPlatformFromRaw(QStringView raw) { return hostPlatforms.find(raw); }
const std::vector<HostPlatform> &allHostPlatforms() { return allCasesOf<hostPlatforms>(); }

size_t qHash(KeyModifiers modifiers, size_t seed) noexcept
{
    return ::qHash(modifiers.rawValue, seed);
}

size_t qHash(const MacApp &app, size_t seed) noexcept
{
    // Whether an icon exists is hashed separately, because an absent icon and an empty one both
    // contribute the same empty bytes.
    return qHashMulti(seed, app.name, app.bundleID, app.icon.has_value(), app.icon.value_or(QByteArray()));
}

QString caseName(const RemoteMessage &message)
{
    return QString::fromLatin1(caseNames[message.index()]);
}

std::optional<QByteArray> WireEncoder::encode(const RemoteMessage &message) const
{
    const std::string_view name = caseNames[message.index()];
    QByteArray out;
    bool ok = false;
    // The writer is created per payload type and ends with the lambda, so its verdict is carried
    // out in ok.
    std::visit(
        [&](const auto &payload) {
            // The wrapper around name and payload takes five characters, {"":}, so 6 covers it
            // with one to spare.
            JsonWriter writer(out, qsizetype(name.size()) + 6 + sizeHint(payload));
            writer.put("{\"");
            writer.put(name);
            writer.put("\":");
            writer.object(payload);
            writer.put('}');
            writer.finish();
            ok = writer.ok();
        },
        message);
    // A payload holding infinity or NaN gives none, never a partial message.
    if (!ok)
        return std::nullopt;
    return out;
}

std::optional<RemoteMessage> WireDecoder::decode(QByteArrayView json, QString *error) const
{
    // The caller may pass no error string; on success the string is left untouched.
    const auto fail = [&](const QString &why) -> std::optional<RemoteMessage> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    // A frame this small cannot hold a list longer than the app keeps (an entry takes 26 bytes at least).
    constexpr qsizetype cutFrom = 16 * 1024;
    // Wraps the caller's bytes without copying, so json must stay valid until parsing is done.
    QByteArray bytes = QByteArray::fromRawData(json.data(), json.size());
    std::size_t leftOut = 0;
    if (json.size() > cutFrom) {
        AppListCutter cutter(json, maximumDecodedApps);
        qsizetype offset = 0;
        auto cut = cutter.cut(&offset);
        if (!cut)
            return fail(u"malformed JSON at offset %1"_qs.arg(QString::number(offset)));
        // From here on bytes owns the shortened text instead of pointing into the frame.
        bytes = std::move(*cut);
        leftOut = cutter.leftOut();
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // The offset counts within the text that was parsed, which for a large frame is the shortened
    // one.
    if (parseError.error != QJsonParseError::NoError)
        return fail(u"%1 at offset %2"_qs.arg(parseError.errorString(), QString::number(parseError.offset)));
    if (!document.isObject())
        return fail(u"expected an object"_qs);

    // Only the case names count; whatever else a newer host adds beside them is ignored.
    const QJsonObject outer = document.object();
    // found and payload hold the last match and mean something only when count is 1.
    // {"ping":{"t":1},"extra":2} passes with 1, while an object with both "ping" and "move" counts
    // 2 and is refused.
    std::size_t found = 0;
    int count = 0;
    QJsonValue payload;
    for (auto it = outer.begin(); it != outer.end(); ++it) {
        if (const auto index = caseIndex(it.key())) {
            ++count;
            found = *index;
            payload = it.value();
        }
    }
    if (count != 1)
        return fail(u"Invalid number of keys found, expected one."_qs);

    JsonReader reader(QString::fromLatin1(caseNames[found]));
    auto message = caseDecoders[found](reader, payload);
    if (!message)
        return fail(reader.error);
    // The value stays 0 when the frame was small enough to be parsed as it came.
    if (auto *apps = std::get_if<Msg::Apps>(&*message))
        apps->leftOut = leftOut;
    return message;
}

// One shared instance, created on the first call; C++ makes that initialization safe across
// threads.
const WireEncoder &wireEncoder()
{
    static const WireEncoder encoder;
    return encoder;
}

const WireDecoder &wireDecoder()
{
    static const WireDecoder decoder;
    return decoder;
}

QJsonObject macAppToJson(const MacApp &app, bool withIcon)
{
    // Handles the two member types MacApp has, a string and optional bytes. The branch is chosen
    // at compile time because a string cannot be dereferenced like an optional; an absent icon
    // becomes Undefined.
    const auto toJson = [](const auto &value) -> QJsonValue {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, QString>)
            return value;
        else
            return value ? QJsonValue(QString::fromLatin1(base64Encode(*value))) : QJsonValue(QJsonValue::Undefined);
    };
    QJsonObject object;
    forEachField<MacApp>([&](const auto &f) {
        const QJsonValue v = toJson(app.*f.member);
        // An absent icon leaves no key, matching what the wire writer does.
        if (!v.isUndefined())
            object.insert(QLatin1StringView(f.key.data(), qsizetype(f.key.size())), v);
    });
    // The app-list cache keeps icons as image files of their own, not inside its JSON.
    if (!withIcon)
        object.remove(u"icon"_qs);
    return object;
}

// Reads what macAppToJson wrote, with or without the icon. The other members are required, unknown
// keys are ignored, and the reason for a failure is dropped with the reader.
std::optional<MacApp> macAppFromJson(const QJsonObject &object)
{
    MacApp app;
    JsonReader reader;
    if (!reader.object(QJsonValue(object), app))
        return std::nullopt;
    return app;
}

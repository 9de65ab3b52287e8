#pragma once

// A host may send an application list of any length, and a document tree of a few hundred
// thousand entries costs far more time and memory than the frame itself. So a large frame is first
// walked as bytes, building nothing: the entries of an application list past the ones the app
// keeps are checked as JSON and cut out, and only the rest goes to the parser.
//
// Used by the message decoder only; kept apart because it reads bytes, not a document.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLatin1StringView>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class AppListCutter {
public:
    AppListCutter(QByteArrayView json, std::size_t kept)
        : m_kept(kept), m_p(json.data()), m_begin(json.data()), m_end(json.data() + json.size())
    {
    }

    // The frame with every over-long list cut to its first `kept` entries, or none
    // when the bytes are not one JSON value (the offset of the fault in *errorOffset).
    std::optional<QByteArray> cut(qsizetype *errorOffset)
    {
        space();
        const bool ok = peek() == '{' ? object(1, [this](QByteArrayView key, int depth) {
            return isKey(key, "apps") && peek() == '{' ? appsPayload(depth) : value(depth);
        }) : value(1);
        space();
        if (!ok || m_p != m_end) {
            *errorOffset = m_p - m_begin;
            return std::nullopt;
        }
        QByteArray out;
        const char *from = m_begin;
        for (const auto &[start, stop] : m_cuts) {
            out.append(from, start - from);
            from = stop;
        }
        out.append(from, m_end - from);
        return out;
    }

    // Entries past the kept ones in the last list cut (of duplicate keys, the parser keeps the last).
    std::size_t leftOut() const { return m_leftOut; }

private:
    static constexpr int maximumDepth = 1024;   // as deep as the parser itself goes

    char peek() const { return m_p < m_end ? *m_p : '\0'; }
    void space()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool take(char c)
    {
        space();
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }

    // An object whose members' values member(key with its quotes, depth) reads.
    template <typename Member>
    bool object(int depth, Member &&member)
    {
        if (depth > maximumDepth || !take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            space();
            const char *keyStart = m_p;
            if (!string())
                return false;
            const QByteArrayView key(keyStart, m_p - keyStart);
            if (!take(':'))
                return false;
            space();
            if (!member(key, depth + 1))
                return false;
        } while (take(','));
        return take('}');
    }

    bool appsPayload(int depth)
    {
        return object(depth, [this](QByteArrayView key, int inner) {
            return isKey(key, "_0") && peek() == '[' ? list(inner) : value(inner);
        });
    }

    bool list(int depth)
    {
        ++m_p;   // '['
        if (take(']'))
            return true;
        std::size_t count = 0;
        const char *keptEnd = nullptr;
        do {
            if (!value(depth + 1))
                return false;
            if (++count == m_kept)
                keptEnd = m_p;
        } while (take(','));
        space();
        if (peek() != ']')
            return false;
        if (count > m_kept) {
            m_cuts.push_back({keptEnd, m_p});
            m_leftOut = count - m_kept;
        }
        ++m_p;
        return true;
    }

    bool value(int depth)
    {
        if (depth > maximumDepth)
            return false;
        space();
        switch (peek()) {
        case '{':
            return object(depth, [this](QByteArrayView, int inner) { return value(inner); });
        case '[':
            ++m_p;
            if (take(']'))
                return true;
            do {
                if (!value(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    bool word(std::string_view w)
    {
        if (m_end - m_p < qsizetype(w.size()) || std::memcmp(m_p, w.data(), w.size()) != 0)
            return false;
        m_p += w.size();
        return true;
    }
    bool digits()
    {
        const char *start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p > start;
    }
    bool number()
    {
        if (peek() == '-')
            ++m_p;
        if (!digits())
            return false;
        if (peek() == '.') {
            ++m_p;
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_p;
            if (peek() == '+' || peek() == '-')
                ++m_p;
            if (!digits())
                return false;
        }
        return true;
    }
    bool string()
    {
        if (peek() != '"')
            return false;
        ++m_p;
        while (m_p < m_end) {
            const auto c = std::uint8_t(*m_p++);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (m_p == m_end)
                return false;
            const char e = *m_p++;
            if (e == 'u') {
                if (m_end - m_p < 4 || !std::all_of(m_p, m_p + 4, [](char h) { return std::isxdigit(std::uint8_t(h)) != 0; }))
                    return false;
                m_p += 4;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    // Whether a key, as written with its quotes, names this key once unescaped.
    static bool isKey(QByteArrayView written, std::string_view key)
    {
        const QLatin1StringView name(key.data(), qsizetype(key.size()));
        if (!written.contains('\\'))
            return written.sliced(1, written.size() - 2) == QByteArrayView(key.data(), qsizetype(key.size()));
        // Every character written as a \u escape is the longest spelling the key can have.
        if (written.size() > name.size() * 6 + 2)
            return false;
        const QJsonDocument document = QJsonDocument::fromJson('[' + written.toByteArray() + ']');
        return document.isArray() && document.array().at(0).toString() == name;
    }

    const std::size_t m_kept;
    const char *m_p;
    const char *const m_begin;
    const char *const m_end;
    std::vector<std::pair<const char *, const char *>> m_cuts;
    std::size_t m_leftOut = 0;
};

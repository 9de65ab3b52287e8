#pragma once

// The one way to name the cases of a plain enumeration: a table of raw values in declaration order
// serves both directions, and the compiler checks that the table names every case of its
// enumeration, no more and no fewer.
//
//   constexpr auto mouseButtons = rawValues<MouseButton>("left", "right", "middle");
//   mouseButtons.text(MouseButton::right)  ->  "right"
//   mouseButtons.find(u"middle")           ->  MouseButton::middle
//
// Raw values are UTF-8 (so a user-facing one may be Romanian) and compared exactly.

#include <QAnyStringView>
#include <QString>
#include <QStringView>
#include <QUtf8StringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rawvalues {

// Whether the value is one of its enumeration's named cases. The compiler spells a named value by
// its name in a template's signature and any other as a cast: "V = TVKey::up" against "V = (TVKey)38".
// A name may itself hold parentheses ("(anonymous namespace)::Fruit::pear"), so a cast is told by
// what follows its last closing parenthesis: the number alone.
template <auto V>
constexpr bool namesACase()
{
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::size_t at = signature.rfind("V = ");
    constexpr std::size_t end = signature.rfind(']');
    if (at == std::string_view::npos || end == std::string_view::npos || end < at)
        return false;
    const std::string_view value = signature.substr(at + 4, end - at - 4);
    const std::size_t close = value.rfind(')');
    if (close == std::string_view::npos)
        return true;
    const std::string_view after = value.substr(close + 1);
    return after.empty() || after.find_first_not_of("-0123456789") != std::string_view::npos;
}

// Whether N raw values cover an enumeration whose cases run from 0 without gaps.
template <typename Enum, std::size_t N>
constexpr bool covers()
{
    return N > 0 && namesACase<Enum(N - 1)>() && !namesACase<Enum(N)>();
}

} // namespace rawvalues

template <typename Enum, std::size_t N>
class RawValues {
    static_assert(std::is_enum_v<Enum>);
    static_assert(rawvalues::covers<Enum, N>(), "a raw-value table names every case of its enumeration, in order");

public:
    constexpr explicit RawValues(const std::array<std::string_view, N> &raws) : m_raws(raws) {}

    // The case's raw value as UTF-8, as a JSON writer puts it on the wire.
    constexpr std::string_view utf8(Enum value) const { return m_raws[std::size_t(value)]; }
    QString text(Enum value) const { return QString::fromUtf8(utf8(value)); }

    // The case with exactly this raw value.
    std::optional<Enum> find(QStringView raw) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (QAnyStringView::compare(raw, QUtf8StringView(m_raws[i])) == 0)
                return Enum(i);
        return std::nullopt;
    }

    // Every case, in declaration order.
    std::vector<Enum> all() const
    {
        std::vector<Enum> cases;
        for (std::size_t i = 0; i < N; ++i)
            cases.push_back(Enum(i));
        return cases;
    }

    static constexpr std::size_t size() { return N; }

private:
    std::array<std::string_view, N> m_raws;
};

template <typename Enum, typename... Raw>
constexpr auto rawValues(const Raw &...raws)
{
    return RawValues<Enum, sizeof...(Raw)>({std::string_view(raws)...});
}

// Every case of the table's enumeration, built once: for the functions that hand out a list.
template <const auto &table>
const auto &allCasesOf()
{
    static const auto all = table.all();
    return all;
}

/*
 * Checks the tables that pair enum cases with their raw strings: their completeness while
 * compiling, the lookups both ways at run time.
 */
#include "Kelvor/core/RawValues.h"

#include "Kelvor/core/Links.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"

#include <gtest/gtest.h>

namespace {

enum class Fruit { apple, pear, plum };

// The compiler refuses a table that misses a case or names one too many.
static_assert(rawvalues::covers<Fruit, 3>());
static_assert(!rawvalues::covers<Fruit, 2>());
static_assert(!rawvalues::covers<Fruit, 4>());
// One name fewer than the enum has cases is refused, so a new case needs its name and a new count
// here.
static_assert(rawvalues::covers<TVKey, 38>() && !rawvalues::covers<TVKey, 37>());
static_assert(rawvalues::covers<SpecialKey, 29>());

// Names belong to cases by position, so their order must follow the enum.
constexpr auto fruits = rawValues<Fruit>("măr", "pear", "plum");

TEST(RawValues, OneTableNamesEachCaseBothWays)
{
    EXPECT_EQ(fruits.text(Fruit::apple), u"măr"_qs);
    // In UTF-8 ă takes two bytes, C4 83.
    EXPECT_EQ(fruits.utf8(Fruit::apple), "m\xc4\x83r");
    EXPECT_EQ(fruits.all(), (std::vector<Fruit>{Fruit::apple, Fruit::pear, Fruit::plum}));
    struct Case { const char *name; QString raw; std::optional<Fruit> value; };
    const Case cases[] = {
        {"a raw value outside ASCII", u"măr"_qs, Fruit::apple},
        {"the last case", u"plum"_qs, Fruit::plum},
        {"case matters", u"Pear"_qs, std::nullopt},
        {"no prefix", u"pea"_qs, std::nullopt},
        {"nothing", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fruits.find(c.raw), c.value);
    }
}

} // namespace

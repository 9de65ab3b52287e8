// The one bound every name from outside passes: where it cuts, that it says so once per source, and
// that records stored longer by an older version come back cut from every store that keeps a name.

#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/TVStore.h"

#include "StoreTestSupport.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// The count is in pieces, not code units: times(64, u"<b>\n") repeats four units 64 times and so
// fills the 256 of the bound exactly.
QString times(qsizetype count, QStringView piece)
{
    return piece.toString().repeated(count);
}

// One code unit short of the bound, so the first unit of whatever is appended takes the last free
// place and anything longer crosses it.
const QString a255 = times(255, u"a");

// The bound counts UTF-16 code units, the unit of QString::size(), but the cut steps back to the
// end of the last whole grapheme. A result can therefore be shorter than 256. One grapheme that is
// itself longer than the bound is cut between code points, since stepping back would leave
// nothing.
TEST(Names, CutAtTheLastGraphemeBoundaryThatFits)
{
    struct Case { const char *name; QString text; QString kept; };
    // The joined family takes 8 units, so 250 + 8 passes 256 and the cut returns to 250. A flag
    // takes 4, so 252 + 4 fits and 254 + 4 does not. Marks beyond four on a letter go before the
    // bound is applied: each a with six marks shrinks to 5 units, 51 of them make 255, and a 52nd
    // would end at 260. The count runs across kinds of marks: three accents and one U+1D165 make
    // four, then y starts again.
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"256 code units fit whole", times(256, u"a"), times(256, u"a")},
        {"257 lose the last", times(257, u"a"), times(256, u"a")},
        {"12 MiB come back as the first 256", times(12 * 1024 * 1024, u"x"), times(256, u"x")},
        {"a letter whose accent starts at the bound goes with its accent", a255 + u"e\u0301"_qs, a255},
        {"an accent that ends at the bound stays with its letter", times(254, u"a") + u"e\u0301x"_qs,
         times(254, u"a") + u"e\u0301"_qs},
        {"an emoji across the bound is not split", a255 + u"😀"_qs, a255},
        {"a family joined by zero-width joiners goes whole", times(250, u"a") + u"👩‍👩‍👧"_qs,
         times(250, u"a")},
        {"a flag that ends at the bound stays, the next flag goes", times(252, u"a") + u"🇷🇴🇫🇷"_qs,
         times(252, u"a") + u"🇷🇴"_qs},
        {"a flag across the bound goes whole", times(254, u"a") + u"🇷🇴"_qs, times(254, u"a")},
        {"one grapheme longer than the bound is cut between its code points", times(300, u"\u200d"),
         times(256, u"\u200d")},
        {"... never between the halves of a surrogate pair", times(255, u"\u200d") + u"😀"_qs, times(255, u"\u200d")},
        {"a letter keeps four marks, the rest go", u"a"_qs + times(255, u"\u0301") + u"b"_qs,
         u"a"_qs + times(4, u"\u0301") + u"b"_qs},
        {"... counted across marks of every kind, in and out of surrogate pairs",
         u"x"_qs + times(3, u"\u0301") + times(20, u"\U0001D165") + u"y\u0301"_qs, u"x"_qs + times(3, u"\u0301") + u"\U0001D165y\u0301"_qs},
        {"accents and vowel signs as scripts write them stay", u"Ștefan, Nguyễn, कम्प्यूटर, שָׁלוֹם"_qs, u"Ștefan, Nguyễn, कम्प्यूटर, שָׁלוֹם"_qs},
        {"marks dropped from a long name leave room for the letters after them",
         times(100, u"a\u0301\u0301\u0301\u0301\u0301\u0301"), times(51, u"a\u0301\u0301\u0301\u0301")},
        {"a name of megabytes of marks is read only in part", u"a"_qs + times(8 * 1024 * 1024, u"\u0301"),
         u"a"_qs + times(4, u"\u0301")},
        {"markup and line breaks are only counted", times(300, u"<b>\n"), times(64, u"<b>\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kept = Names::bounded(c.text);
        // Sizes are compared first and the texts with EXPECT_TRUE, because EXPECT_EQ on the
        // strings would print them whole when they differ.
        EXPECT_EQ(kept.size(), c.kept.size());
        EXPECT_TRUE(kept == c.kept);
        EXPECT_LE(kept.size(), Names::maximumLength);
    }
}

TEST(Names, ACutIsLoggedOncePerSource)
{
    test::TempHome home;
    // A fresh UUID in each source means that no earlier call can have used up its one log line,
    // and that the filters below find the lines of this test alone.
    const QString hello = u"hello "_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString link = u"link "_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A name that fits comes back unchanged and does not use up the line of its source: the cut of
    // 300 below is still logged.
    EXPECT_EQ(Names::bounded(u"Birou"_qs, hello), u"Birou"_qs);
    EXPECT_EQ(test::logLinesWith(hello), QStringList{}) << "nothing cut, nothing said";

    EXPECT_EQ(Names::bounded(times(300, u"x"), hello).size(), 256);
    // The second cut from the same source adds no line, so the number logged for it stays 300 and
    // never becomes 1000. Another source gets its own line.
    EXPECT_EQ(Names::bounded(times(1000, u"y"), hello).size(), 256);
    EXPECT_EQ(Names::bounded(times(400, u"z"), link).size(), 256);
    const QStringList lines = test::logLinesWith(u" name cut to "_qs);
    ASSERT_EQ(lines.filter(hello).size(), 1);
    // Just the end of the line is compared, from the closing bracket of its prefix on; what stands
    // inside the prefix is not fixed here.
    EXPECT_TRUE(lines.filter(hello).front().endsWith(u"] NamesTest: "_qs + hello + u" name cut to 256 of 300 characters"_qs))
        << lines.filter(hello).front().toStdString();
    ASSERT_EQ(lines.filter(link).size(), 1);
    EXPECT_TRUE(lines.filter(link).front().endsWith(link + u" name cut to 256 of 400 characters"_qs));
    // A UUID has hexadecimal digits only, so a run of x in these lines could come from nothing but
    // the name.
    EXPECT_TRUE(lines.filter(u"xxxx"_qs).isEmpty()) << "the name itself is never logged";
}

// Each name is isolated as a whole: whatever direction controls it carries end with it.
TEST(Names, IsolatedBetweenAFirstStrongIsolateAndItsPop)
{
    struct Case { const char *name; QString text; QString shown; };
    // An inner isolate needs its own pop: a, U+2066, b gets two, the first for the inner isolate
    // and the second for the outer. A stray pop has to go, since it would close the outer isolate
    // early and let the override after it reach the surrounding text. Isolates also end with their
    // paragraph, so U+2029 and a carriage return become U+2028, which keeps the paragraph open.
    const Case cases[] = {
        {"empty stays empty", QString(), QString()},
        {"a plain name", u"Birou"_qs, u"\u2068Birou\u2069"_qs},
        {"an override left open ends with the pop", u"Birou\u202e"_qs, u"\u2068Birou\u202e\u2069"_qs},
        {"an isolate the name opens is closed inside", u"a\u2066b"_qs, u"\u2068a\u2066b\u2069\u2069"_qs},
        {"a pop with nothing to close is dropped", u"a\u2069\u202eb"_qs, u"\u2068a\u202eb\u2069"_qs},
        {"pairs the name closes itself stay", u"a\u2067b\u2069c"_qs, u"\u2068a\u2067b\u2069c\u2069"_qs},
        {"a paragraph separator becomes a line separator", u"a\u2029\u202eb\rc"_qs,
         u"\u2068a\u2028\u202eb\u2028c\u2069"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Names::isolated(c.text), c.shown);
    }
}

// Every store that keeps a name gives back at most the bound, whatever an older version wrote.
TEST(Names, EveryStoredNameIsCutWhenRead)
{
    test::TempHome home;
    // 13 code units of markup and 1000 letters of one unit each make 1013, of which the cut keeps
    // the 13 and 243 letters. Markup gets no special treatment.
    const QString longName = u"<b>Birou</b> "_qs + times(1000, u"ș");
    const QString cut = Names::bounded(longName);
    // The expected values below come from the function under test, so this first makes sure that
    // it did cut.
    ASSERT_EQ(cut.size(), 256);

    // Written whole, as a version without the bound wrote them.
    savePairedComputers({test::mac(u"c-1"_qs, longName), test::mac(u"c-2"_qs, u"Scurt"_qs)});
    savePairedTVs({test::tv(u"t-1"_qs, longName)});
    saveAppsCache({MacApp{longName, u"com.example.long"_qs, std::nullopt}, MacApp{u"Mail"_qs, u"com.apple.mail"_qs, std::nullopt}},
                  u"c-1"_qs);

    struct Case { const char *name; QStringList names; QStringList expected; };
    // Generic, because computers, TVs and applications are different record types that share just
    // a name member.
    const auto namesOf = [](const auto &records) {
        QStringList names;
        for (const auto &record : records)
            names << record.name;
        return names;
    };
    // The short names show that a record beside a cut one keeps its name and its place.
    const Case cases[] = {
        {"paired computers", namesOf(loadPairedComputers()), {cut, u"Scurt"_qs}},
        {"paired TVs", namesOf(loadPairedTVs()), {cut}},
        {"the cached applications", namesOf(readAppsCache(u"c-1"_qs)), {cut, u"Mail"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.names, c.expected);
    }
}

TEST(Names, APairingLinksNameIsStoredCut)
{
    KELVOR_REQUIRE_TEST_ENV();   // the secret goes to the keyring
    test::TempHome home;
    const QString id = test::uniqueId(u"names"_qs);
    QUrlQuery query;
    // 61440 characters, which stored whole would be far more than the 4096 bytes allowed for the
    // file below.
    const QString name = times(60 * 1024, u"n");
    // The secret has 43 characters; with fewer than 32 the link would be refused and nothing would
    // reach the store.
    query.setQueryItems({{u"id"_qs, id}, {u"n"_qs, name}, {u"s"_qs, u"a pairing secret of more than 32 characters"_qs},
                         {u"p"_qs, u"mac"_qs}});
    QUrl url(u"kelvor://pair"_qs);
    url.setQuery(query);
    const auto link = PairingLink::fromUrl(url);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->name, name) << "the link itself is read as it is";

    // The returned computer already carries the cut name, so a caller can show it without loading
    // the list again.
    EXPECT_EQ(rememberComputer(*link).value().name, times(256, u"n"));
    ASSERT_EQ(loadPairedComputers().size(), 1u);
    EXPECT_EQ(loadPairedComputers().front().name, times(256, u"n"));
    // Loading cuts names too and would hide a long one on disk, so the size of the file shows that
    // the cut came before the write.
    EXPECT_LT(QFileInfo(sharedDefaults().filePath()).size(), 4096);
    // rememberComputer put the secret in the keyring under this id, so it is taken out again here.
    deleteSecret(id);
}

} // namespace

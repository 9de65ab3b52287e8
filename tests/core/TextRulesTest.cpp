// The text rules side by side: each row is one input and what every rule makes of it, so a row
// shows at a glance where the rules agree and where they keep apart on purpose.

#include "Kelvor/core/TextRules.h"

#include <gtest/gtest.h>

namespace {

// The first two rules trim and the last two fold, and neither kind does the other's work: "
// \tBirou mare\t " keeps its outer blanks when folded. A change to one rule shows up in its own
// column, in every row it touches.
TEST(TextRules, EachRuleOnTheSameInputs)
{
    // `trimmed` is Qt's QString::trimmed, the rule for device names given to the intents, beside
    // ours for contrast.
    struct Case {
        const char *name;
        QString text;
        // An expected {} matches any empty result, because Qt treats a null and an empty string as
        // equal.
        QString blanks, searchBlanks, trimmed;   // trimmedBlanks, trimmedSearchBlanks, QString::trimmed
        QString search, device;                  // foldedForSearch, foldedDeviceName
    };
    // Both foldings lower the case and drop non-spacing marks, so Ș with a comma, Ş with a cedilla
    // and S followed by a separate mark all become s. Ł and Ø have no decomposition and are only
    // lowered. Device names also get the compatibility forms, so the ligature becomes two letters
    // and ² becomes 2, while the search keeps both as they are.
    const Case cases[] = {
        {"empty", {}, {}, {}, {}, {}, {}},
        {"spaces and tabs go from the ends only", u" \tBirou mare\t "_qs, u"Birou mare"_qs, u"Birou mare"_qs,
         u"Birou mare"_qs, u" \tbirou mare\t "_qs, u" \tbirou mare\t "_qs},
        {"blanks alone trim to nothing", u" \t "_qs, {}, {}, {}, u" \t "_qs, u" \t "_qs},
        {"line breaks stay but for Qt's white space", u"\n TV\r\n"_qs, u"\n TV\r\n"_qs, u"\n TV\r\n"_qs, u"TV"_qs,
         u"\n tv\r\n"_qs, u"\n tv\r\n"_qs},
        {"line and paragraph separators: Qt's white space only", u"\u2028Hol\u2029"_qs, u"\u2028Hol\u2029"_qs,
         u"\u2028Hol\u2029"_qs, u"Hol"_qs, u"\u2028hol\u2029"_qs, u"\u2028hol\u2029"_qs},
        {"no-break and ideographic spaces: the search trims them, device names fold them to spaces",
         u"\u00A0Sală\u3000"_qs, u"\u00A0Sală\u3000"_qs, u"Sală"_qs, u"Sală"_qs, u"\u00A0sala\u3000"_qs,
         u" sala "_qs},
        {"Romanian letters, comma below", u"ĂÂÎȘȚ ăâîșț"_qs, u"ĂÂÎȘȚ ăâîșț"_qs, u"ĂÂÎȘȚ ăâîșț"_qs,
         u"ĂÂÎȘȚ ăâîșț"_qs, u"aaist aaist"_qs, u"aaist aaist"_qs},
        {"the cedilla forms fold alike", u"Şş Ţţ"_qs, u"Şş Ţţ"_qs, u"Şş Ţţ"_qs, u"Şş Ţţ"_qs, u"ss tt"_qs,
         u"ss tt"_qs},
        {"a letter already followed by its mark", u"S\u0326tefan"_qs, u"S\u0326tefan"_qs, u"S\u0326tefan"_qs,
         u"S\u0326tefan"_qs, u"stefan"_qs, u"stefan"_qs},
        {"letters without a decomposition keep their stroke", u"Łódź Øre"_qs, u"Łódź Øre"_qs, u"Łódź Øre"_qs,
         u"Łódź Øre"_qs, u"łodz øre"_qs, u"łodz øre"_qs},
        {"a ligature: split for device names only", u"ﬁlm"_qs, u"ﬁlm"_qs, u"ﬁlm"_qs, u"ﬁlm"_qs, u"ﬁlm"_qs,
         u"film"_qs},
        {"full-width letters: plain for device names only", u"ＴＶ Ｂｉｒｏｕ"_qs, u"ＴＶ Ｂｉｒｏｕ"_qs,
         u"ＴＶ Ｂｉｒｏｕ"_qs, u"ＴＶ Ｂｉｒｏｕ"_qs, u"ｔｖ ｂｉｒｏｕ"_qs, u"tv birou"_qs},
        {"a superscript digit: plain for device names only", u"TV²"_qs, u"TV²"_qs, u"TV²"_qs, u"TV²"_qs,
         u"tv²"_qs, u"tv2"_qs},
        {"a lone non-spacing mark folds to nothing", u"\u0301"_qs, u"\u0301"_qs, u"\u0301"_qs, u"\u0301"_qs, {},
         {}},
        {"a lone enclosing mark folds to nothing", u"\u20DD"_qs, u"\u20DD"_qs, u"\u20DD"_qs, u"\u20DD"_qs, {}, {}},
        {"a lone spacing mark stays for the search only", u"\u0903"_qs, u"\u0903"_qs, u"\u0903"_qs, u"\u0903"_qs,
         u"\u0903"_qs, {}},
    };
    for (const auto &c : cases) {
        // The checks below do not stop at a failure, so one broken rule still lets the others
        // report on the same row, under this name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextRules::trimmedBlanks(c.text), c.blanks);
        EXPECT_EQ(TextRules::trimmedSearchBlanks(c.text), c.searchBlanks);
        // Checks Qt, not our code: it pins the white space Qt removes, which includes line breaks
        // and separators that both of our trims leave in place.
        EXPECT_EQ(c.text.trimmed(), c.trimmed);
        EXPECT_EQ(TextRules::foldedForSearch(c.text), c.search);
        EXPECT_EQ(TextRules::foldedDeviceName(c.text), c.device);
    }
}

} // namespace

// The rule that keeps outside text out of Qt's markup: every Text (and Label, TextEdit, TextArea)
// in the programs' QML sets its format to plain text, once, on itself. Qt's default reads anything
// that looks like markup as markup, which would let a name restyle a view or fetch an image; a
// format set twice (as two changes merged side by side can leave it) stops the file from loading.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// The source with its comments and the insides of its strings blanked out (line breaks kept), so
// that only code is matched and line numbers stay right.
QString codeOnly(const QString &source)
{
    QString code = source;
    qsizetype i = 0;
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < code.size(); ++k)
            if (code[k] != u'\n')
                code[k] = u' ';
    };
    while (i < code.size()) {
        const QChar c = code[i];
        if (c == u'/' && i + 1 < code.size() && code[i + 1] == u'/') {
            const qsizetype end = code.indexOf(u'\n', i);
            blank(i, end < 0 ? code.size() : end);
            i = end < 0 ? code.size() : end;
        } else if (c == u'/' && i + 1 < code.size() && code[i + 1] == u'*') {
            const qsizetype end = code.indexOf(u"*/"_qs, i + 2);
            blank(i, end < 0 ? code.size() : end + 2);
            i = end < 0 ? code.size() : end + 2;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            qsizetype end = i + 1;
            while (end < code.size() && code[end] != c)
                end += code[end] == u'\\' ? 2 : 1;
            blank(i + 1, end);
            i = end + 1;
        } else {
            ++i;
        }
    }
    return code;
}

// "line N: what is wrong" for every text element whose format is not set once to plain text.
QStringList problems(const QString &source)
{
    static const QRegularExpression element(uR"((?<![\w.])(Text|Label|TextEdit|TextArea)\s*\{)"_qs);
    static const QRegularExpression format(uR"(\btextFormat\s*:\s*([\w.]+))"_qs);
    static const QRegularExpression plain(uR"(^(Text|TextEdit|Label|TextArea)\.PlainText$)"_qs);
    const QString code = codeOnly(source);
    QStringList found;
    auto matches = element.globalMatch(code);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // What the element says of itself: its body without the bodies of its children.
        QString own;
        int depth = 1;
        for (qsizetype k = match.capturedEnd(); k < code.size() && depth > 0; ++k) {
            if (code[k] == u'{')
                ++depth;
            else if (code[k] == u'}')
                --depth;
            else if (depth == 1)
                own += code[k];
        }
        const QString where = u"line "_qs + QString::number(code.left(match.capturedStart()).count(u'\n') + 1) + u": "_qs
                              + match.captured(1);
        QStringList formats;
        auto set = format.globalMatch(own);
        while (set.hasNext())
            formats << set.next().captured(1);
        if (formats.isEmpty())
            found << where + u" sets no text format"_qs;
        else if (formats.size() > 1)
            found << where + u" sets its text format more than once"_qs;
        else if (!plain.match(formats.front()).hasMatch())
            found << where + u" lays out "_qs + formats.front();
    }
    return found;
}

TEST(QmlTextFormat, TheCheckFindsWhatItMust)
{
    struct Case { const char *name; QString qml; QStringList problems; };
    const Case cases[] = {
        {"plain text passes", u"Text { text: name; textFormat: Text.PlainText }"_qs, {}},
        {"no format fails", u"Item {\n  Text { text: name }\n}"_qs, {u"line 2: Text sets no text format"_qs}},
        {"a child's format is not its parent's",
         u"Text {\n  text: a\n  Text { textFormat: Text.PlainText }\n}"_qs, {u"line 1: Text sets no text format"_qs}},
        {"inline components and content items are texts too",
         u"component Title: Text {\n}\nButton { contentItem: Text { text: parent.text } }"_qs,
         {u"line 1: Text sets no text format"_qs, u"line 3: Text sets no text format"_qs}},
        {"set twice fails", u"Text {\n  textFormat: Text.PlainText\n  textFormat: Text.PlainText\n}"_qs,
         {u"line 1: Text sets its text format more than once"_qs}},
        {"markup formats fail", u"Text { textFormat: Text.StyledText }\nLabel { textFormat: Text.AutoText }"_qs,
         {u"line 1: Text lays out Text.StyledText"_qs, u"line 2: Label lays out Text.AutoText"_qs}},
        {"a text edit is checked as well", u"TextEdit { text: a }"_qs, {u"line 1: TextEdit sets no text format"_qs}},
        {"texts in strings and comments are none",
         u"Item {\n  property string s: \"Text { }\" // Text {\n  /* Label { */\n  horizontalAlignment: Text.AlignHCenter\n}"_qs,
         {}},
        {"a type whose name ends in Text is another type", u"SymbolText { text: a }"_qs, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(problems(c.qml), c.problems);
    }
}

TEST(QmlTextFormat, EveryTextOfThePrograms)
{
    QStringList checked, found;
    for (const char *folder : {"Kelvor", "KelvorWidgets", "KelvorWatch"}) {
        QDirIterator files(QStringLiteral(KELVOR_SOURCE_DIR "/") + QString::fromLatin1(folder), {u"*.qml"_qs},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            checked << path;
            for (const QString &problem : problems(QString::fromUtf8(file.readAll())))
                found << path.mid(qsizetype(sizeof KELVOR_SOURCE_DIR)) + u", "_qs + problem;
        }
    }
    EXPECT_FALSE(checked.isEmpty()) << "the QML sources are where the build says";
    EXPECT_EQ(found, QStringList{});
}

} // namespace

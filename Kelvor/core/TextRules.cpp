#include "Kelvor/core/TextRules.h"

#include <algorithm>
#include <initializer_list>

namespace TextRules {

namespace {

template <typename Blank>
QString trimmedWhere(const QString &text, Blank blank)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Decomposed, a letter with a diacritic is the bare letter followed by its marks ("ș" is "s" and
// a comma below), so dropping the marks leaves the letters to compare.
QString folded(const QString &text, QString::NormalizationForm form, std::initializer_list<QChar::Category> dropped)
{
    const QString decomposed = text.normalized(form);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (std::find(dropped.begin(), dropped.end(), c.category()) == dropped.end())
            bare += c;
    return bare.toCaseFolded();
}

} // namespace

QString trimmedBlanks(const QString &text)
{
    return trimmedWhere(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

QString trimmedSearchBlanks(const QString &text)
{
    return trimmedWhere(text, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

QString foldedForSearch(const QString &text)
{
    return folded(text, QString::NormalizationForm_D, {QChar::Mark_NonSpacing, QChar::Mark_Enclosing});
}

QString foldedDeviceName(const QString &text)
{
    return folded(text, QString::NormalizationForm_KD,
                  {QChar::Mark_NonSpacing, QChar::Mark_SpacingCombining, QChar::Mark_Enclosing});
}

} // namespace TextRules

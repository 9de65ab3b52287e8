#include "Kelvor/core/Names.h"

#include "Kelvor/core/AppLog.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <mutex>

namespace Names {

namespace {

// How much of a name is read at most: marks beyond the bound of each character take no room in
// what is kept, so a little more than the kept bound is read, but never a name of megabytes.
constexpr qsizetype readAtMost = 16 * maximumLength;

bool isMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool opensIsolate(char16_t c)
{
    return c == 0x2066 || c == 0x2067 || c == firstStrongIsolate;
}

// True the first time a source reports a cut in this process. Stores are read from any thread.
bool firstCut(QStringView source)
{
    static std::mutex mutex;
    static QSet<QString> reported;
    std::lock_guard lock(mutex);
    if (reported.contains(source.toString()))
        return false;
    reported.insert(source.toString());
    return true;
}

QString boundedLogging(const QString &name, QStringView source, const QString &fileIdentifier)
{
    QString kept = bounded(name);
    if (kept.size() < name.size() && firstCut(source))
        AppLog::log(u"%1 name cut to %2 of %3 characters"_qs.arg(source, QString::number(kept.size()),
                                                                  QString::number(name.size())),
                    fileIdentifier);
    return kept;
}

} // namespace

qsizetype graphemeCut(QStringView text, qsizetype length)
{
    if (text.size() <= length)
        return text.size();
    // Whether a grapheme boundary falls at the bound depends on what comes before it and on the one
    // code point that starts there, so the head up to that code point decides it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), std::min(text.size(), length + 2));
    finder.setPosition(length);
    return finder.isAtBoundary() ? length : std::max<qsizetype>(finder.toPreviousBoundary(), 0);
}

QString bounded(const QString &name)
{
    // The head with its marks thinned, read up to two code units past the bound: whether a grapheme
    // boundary falls at the bound depends on what comes before it and on the one code point that
    // starts there.
    QString kept;
    kept.reserve(std::min(name.size(), maximumLength + 3));
    const qsizetype end = std::min(name.size(), readAtMost);
    qsizetype at = 0;
    int marks = 0;
    while (at < end && kept.size() < maximumLength + 2) {
        const bool pair = name.at(at).isHighSurrogate() && at + 1 < name.size() && name.at(at + 1).isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        const char32_t c = pair ? QChar::surrogateToUcs4(name.at(at), name.at(at + 1)) : name.at(at).unicode();
        marks = isMark(c) ? marks + 1 : 0;
        if (marks <= maximumMarks)
            kept.append(name.constData() + at, width);
        at += width;
    }
    const bool whole = at == name.size();
    if (whole && kept.size() <= maximumLength)
        return kept.size() == name.size() ? name : kept;

    qsizetype cut = 0;
    if (kept.size() > maximumLength) {
        cut = graphemeCut(kept, maximumLength);
    } else {
        // Stopped reading inside a name whose last grapheme may go on past what was read.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, kept);
        finder.setPosition(kept.size());
        cut = finder.toPreviousBoundary();
    }
    if (cut <= 0) {
        cut = std::min(kept.size(), maximumLength);
        if (cut < kept.size() && kept.at(cut - 1).isHighSurrogate() && kept.at(cut).isLowSurrogate())
            --cut;
    }
    return kept.left(cut);
}

QString isolated(const QString &name)
{
    if (name.isEmpty())
        return name;
    QString out;
    out.reserve(name.size() + 4);
    out += QChar(firstStrongIsolate);
    int open = 0;
    for (const QChar c : name) {
        if (opensIsolate(c.unicode())) {
            ++open;
        } else if (c.unicode() == popDirectionalIsolate) {
            if (open == 0)
                continue;
            --open;
        } else if (c.direction() == QChar::DirB) {
            out += QChar(QChar::LineSeparator);
            continue;
        }
        out += c;
    }
    out += QString(open + 1, QChar(popDirectionalIsolate));
    return out;
}

QString bounded(const QString &name, QStringView source, const std::source_location &caller)
{
    return boundedLogging(name, source, QString::fromUtf8(caller.file_name()));
}

QString bounded(const QString &name, QStringView source, const QString &fileIdentifier)
{
    return boundedLogging(name, source, fileIdentifier);
}

} // namespace Names

#include "Kelvor/core/Names.h"

#include "Kelvor/core/AppLog.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <mutex>

namespace Names {

namespace {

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

QString bounded(const QString &name)
{
    if (name.size() <= maximumLength)
        return name;
    // Whether a grapheme boundary falls at the bound depends on what comes before it and on the one
    // code point that starts there, so the head up to that code point decides it; a name of
    // megabytes is never scanned whole.
    const QString head = name.left(maximumLength + 2);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    finder.setPosition(maximumLength);
    qsizetype cut = finder.isAtBoundary() ? maximumLength : finder.toPreviousBoundary();
    if (cut <= 0) {
        cut = maximumLength;
        if (name.at(cut - 1).isHighSurrogate() && name.at(cut).isLowSurrogate())
            --cut;
    }
    return name.left(cut);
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

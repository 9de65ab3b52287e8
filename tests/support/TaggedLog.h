#pragma once

// The diagnostic log as a test reads it back, for test programs that link the core.

#include "Kelvor/core/AppLog.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace test {

// The messages of the lines that the given tag logged so far (without time, source and tag), once
// everything queued for the writer is on disk.
inline QStringList taggedLogLines(const QString &tag)
{
    AppLog::runOnQueue([] {});
    QStringList lines;
    const QDir folder(AppLog::directory());
    const QString marker = u"] "_qs + tag + u": "_qs;
    for (const QString &name : folder.entryList({u"*.log"_qs}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                lines << line.mid(at + marker.size());
        }
    }
    return lines;
}

} // namespace test

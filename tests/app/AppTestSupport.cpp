#include "AppTestSupport.h"

#include "Kelvor/core/AppLog.h"

#include <QDir>
#include <QFile>


namespace apptest {

QString json(const RemoteMessage &message)
{
    return QString::fromUtf8(wireEncoder().encode(message).value_or("(not encodable)"));
}

QStringList logLines(const QString &tag)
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

} // namespace apptest

#include "platform/AppGroup.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace AppGroup {
namespace {

std::optional<QString> kelvorHome()
{
    const QString home = qEnvironmentVariable("KELVOR_HOME");
    if (home.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(home);
}

// The folder, made if missing, that only this user may enter: what the programs keep there (the
// log, the caches, the stores, the sockets) is nobody else's to read. A folder of ours left open by
// an older version is closed; one of another user is not ours to change and is refused.
bool privateFolder(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 0077) == 0 || ::chmod(encoded.constData(), 0700) == 0;
}

QString ensured(const QString &path)
{
    privateFolder(path);
    return path;
}

} // namespace

std::optional<QString> containerPath(const QString &groupID)
{
    if (groupID.isEmpty() || groupID.contains(u'/') || groupID == u"."_qs || groupID == u".."_qs)
        return std::nullopt;
    const QString base = kelvorHome().value_or(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/kelvor"_qs);
    const QString path = base + u'/' + groupID;
    if (!privateFolder(path))
        return std::nullopt;
    return path;
}

QString libraryPath()
{
    if (auto home = kelvorHome())
        return ensured(*home + u"/library"_qs);
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/kelvor/library"_qs);
}

QString configPath()
{
    // Not created here: settings are read far more often than written, and the writer makes it.
    if (auto home = kelvorHome())
        return *home + u"/config"_qs;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/kelvor"_qs;
}

QString runtimePath()
{
    QString path;
    if (auto home = kelvorHome()) {
        path = *home + u"/run"_qs;
    } else {
        QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty())
            runtime = QDir::tempPath();
        path = runtime + u"/kelvor"_qs;
    }
    return ensured(path);
}

} // namespace AppGroup

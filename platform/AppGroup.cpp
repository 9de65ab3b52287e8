#include "platform/AppGroup.h"

#include <QDir>
#include <QStandardPaths>

namespace AppGroup {
namespace {

std::optional<QString> kelvorHome()
{
    const QString home = qEnvironmentVariable("KELVOR_HOME");
    if (home.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(home);
}

QString ensured(const QString &path)
{
    QDir().mkpath(path);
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
    if (!QDir().mkpath(path))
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
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace AppGroup

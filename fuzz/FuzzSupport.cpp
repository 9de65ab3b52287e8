/*
 * Collects the fuzz targets registered for replay, and makes the process's one scratch folder on
 * first use.
 */
#include "FuzzTarget.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

namespace fuzz {

namespace {

std::vector<Target> &registry()
{
    // Built on first call, because static initializers in other files register here in no fixed
    // order.
    static std::vector<Target> instance;
    return instance;
}

} // namespace

bool registerTarget(const char *name, Entry entry)
{
    registry().push_back({name, entry});
    return true;
}

const std::vector<Target> &targets()
{
    return registry();
}

const std::string &scratchFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kelvor-fuzz-XXXXXX"));
    // Runs once, so KELVOR_HOME is set before any caller has the path.
    static const std::string path = [] {
        qputenv("KELVOR_HOME", QFile::encodeName(folder.path()));
        return folder.path().toStdString();
    }();
    return path;
}

} // namespace fuzz

// A defaults file that is damaged or was written by someone else: reading it never fails, and the
// next write keeps every key a reader could see.

#include "FuzzTarget.h"

#include "platform/Defaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject readBack(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

KELVOR_FUZZ_TARGET(DefaultsFile)
{
    static const QString path = QString::fromStdString(fuzz::scratchFolder()) + u"/defaults-target.json"_qs;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const Defaults defaults = Defaults::atPath(path);
    const QJsonObject before = readBack(path);

    // Every typed read of every key, and of one that is not there.
    QStringList keys = before.keys();
    keys << u"absent"_qs;
    for (const QString &key : keys) {
        const bool present = defaults.contains(key);
        FUZZ_CHECK(present == before.contains(key));
        const int kinds = int(defaults.data(key).has_value()) + int(defaults.string(key).has_value())
                        + int(defaults.stringList(key).has_value()) + int(defaults.boolValue(key).has_value())
                        + int(defaults.doubleValue(key).has_value());
        FUZZ_CHECK(kinds <= 1);
        if (!present)
            FUZZ_CHECK(kinds == 0);
    }

    const QString written = u"fuzz.written"_qs;
    FUZZ_CHECK(defaults.setString(written, u"value"_qs));
    FUZZ_CHECK(defaults.string(written) == u"value"_qs);
    QJsonObject after = readBack(path);
    after.remove(written);
    QJsonObject expected = before;
    expected.remove(written);
    FUZZ_CHECK(after == expected);
}

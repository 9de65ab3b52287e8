#include "AppTestSupport.h"

#include "TaggedLog.h"

namespace apptest {

QString json(const RemoteMessage &message)
{
    return QString::fromUtf8(wireEncoder().encode(message).value_or("(not encodable)"));
}

QStringList logLines(const QString &tag)
{
    return test::taggedLogLines(tag);
}

} // namespace apptest

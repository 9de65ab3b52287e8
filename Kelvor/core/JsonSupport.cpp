#include "Kelvor/core/JsonSupport.h"

namespace json {

bool encodable(const QStringList &texts)
{
    for (const QString &text : texts) {
        if (!text.isValidUtf16())
            return false;
    }
    return true;
}

} // namespace json

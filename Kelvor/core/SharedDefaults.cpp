#include "Kelvor/core/SharedDefaults.h"

#include "Kelvor/core/AppLog.h"
#include "platform/Defaults.h"

namespace {

// Every program that uses a store links this file: its log says where an unreadable defaults file
// went.
[[maybe_unused]] const bool keptAsideIsLogged = [] {
    Defaults::noteKeptAside = [](const QString &keptPath) {
        AppLog::log(u"the defaults file could not be read; it is kept as "_qs + AppLog::escaped(keptPath)
                        + u" and a new one was written"_qs,
                    u"Defaults");
    };
    return true;
}();

} // namespace

const Defaults &sharedDefaults()
{
    static const Defaults defaults = Defaults::suite(appGroupID).value_or(Defaults::standard());
    return defaults;
}

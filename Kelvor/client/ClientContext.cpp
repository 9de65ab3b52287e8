#include "Kelvor/client/ClientContext.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/WidgetCenter.h"

void ClientContext::log(const QString &line) const
{
    // The client's lines carry what hosts, announcements and links say of themselves; none of its
    // own text has a control character or a backslash, so the line is escaped whole.
    AppLog::log(AppLog::escaped(line), logTag);
}

bool ClientContext::written(bool ok, const QString &what) const
{
    return AppLog::written(ok, what, logTag);
}

void ClientContext::reloadWidgets() const
{
    written(WidgetCenter::reloadAllTimelines(appGroupID), u"the widgets' reload request"_qs);
}

#include "AppTestSupport.h"

#include "Kelvor/core/AppLog.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace apptest {

QString json(const RemoteMessage &message)
{
    return QString::fromUtf8(wireEncoder().encode(message).value_or("(not encodable)"));
}

void ManualQueue::after(double seconds, std::function<void()> work)
{
    m_work.push_back({m_now + seconds, std::move(work)});
}

void ManualQueue::advance(double seconds)
{
    m_now += seconds;
    // Sums of decimal steps land a hair off the due time.
    constexpr double slack = 1e-9;
    for (;;) {
        auto next = std::min_element(m_work.begin(), m_work.end(),
                                     [](const Item &a, const Item &b) { return a.due < b.due; });
        if (next == m_work.end() || next->due > m_now + slack)
            return;
        auto work = std::move(next->work);
        m_work.erase(next);
        work();
    }
}

QStringList logLines(const QString &tag)
{
    AppLog::runOnQueue([] {});
    return test::taggedLines(AppLog::directory(), tag);
}

} // namespace apptest

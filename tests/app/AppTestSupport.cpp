#include "AppTestSupport.h"

#include "Kelvor/core/AppLog.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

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

namespace {

QQuickItem *search(QQuickItem *item, const std::function<bool(const QString &)> &matches)
{
    if (!item)
        return nullptr;
    if (matches(item->objectName()))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = search(child, matches))
            return found;
    return nullptr;
}

// Whether the item and everything above it is shown.
bool shown(const QQuickItem *item)
{
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

} // namespace

QQuickItem *findItem(QQuickWindow &window, const std::function<bool(const QString &)> &matches)
{
    // The content item holds the overlay too, where open popups live.
    return search(window.contentItem(), matches);
}

QQuickItem *findItem(QQuickWindow &window, const QString &name)
{
    return findItem(window, [&](const QString &objectName) { return objectName == name; });
}

bool tap(QQuickWindow &window, const QString &name)
{
    // Items a model change just made are placed when the window next lays out its frame.
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    window.update();
    test::waitFor([&] { return frame.count() > 0; }, 2000);
    QQuickItem *item = findItem(window, name);
    if (!item || !shown(item))
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

bool saveScreenshot(QQuickWindow &window, const QString &name)
{
    return window.grabWindow().save(QStringLiteral(KELVOR_TEST_OUTPUT_DIR) + u'/' + name + u".png"_qs);
}

} // namespace apptest

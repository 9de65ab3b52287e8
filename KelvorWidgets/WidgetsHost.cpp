/*
 * Runs the widget window: show loads the QML root and puts it in the window, and refresh then
 * rebuilds all widget trees, hands them to QML, grabs the picture and prints a line about it. The
 * same refresh runs again on each reloadRequested from the watcher. Everything lives in Parts, and
 * show has to succeed before the event loop delivers a reload, because refresh uses the root
 * unchecked.
 */
#include "KelvorWidgets/WidgetsHost.h"

#include "KelvorWidgets/WidgetScene.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/WidgetReloadWatcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantList>

#include <cstdio>

namespace {

// Each widget in the window takes its smallest home-screen size.
constexpr WidgetFamily hostFamily = WidgetFamily::systemSmall;

} // namespace

// Order matters: members are destroyed from last to first, so the watcher goes first and the root
// item goes before the window and the scene whose engine created it.
struct WidgetsHost::Parts {
    QString out;
    WidgetScene scene;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    WidgetReloadWatcher watcher{appGroupID};
};

WidgetsHost::WidgetsHost(QString out) : m_parts(std::make_unique<Parts>())
{
    m_parts->out = std::move(out);
    m_parts->scene.onIntent = [](const QStringList &intent) {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList{u"intent"_qs} + intent);
    };
    // The window is the context object, so the connection ends with it.
    QObject::connect(&m_parts->watcher, &WidgetReloadWatcher::reloadRequested, &m_parts->window, [this] { refresh(); });
}

WidgetsHost::~WidgetsHost() = default;

bool WidgetsHost::show()
{
    QQmlComponent component(&m_parts->scene.engine(), QUrl(u"qrc:/Kelvor/Widgets/WidgetsHost.qml"_qs));
    m_parts->root.reset(qobject_cast<QQuickItem *>(component.create()));
    // Null when the QML fails to load and also when its root is not a QQuickItem.
    if (!m_parts->root) {
        std::fprintf(stderr, "kelvor-widgets: %s\n", qPrintable(component.errorString()));
        return false;
    }
    m_parts->window.setTitle(u"Kelvor — widgeturi"_qs);
    m_parts->window.setColor(Qt::black);
    // Sets the visual parent only; the unique_ptr still owns the item.
    m_parts->root->setParentItem(m_parts->window.contentItem());
    QObject::connect(m_parts->root.get(), &QQuickItem::implicitWidthChanged, &m_parts->window,
                     [this] { m_parts->window.resize(int(m_parts->root->implicitWidth()), m_parts->window.height()); });
    QObject::connect(m_parts->root.get(), &QQuickItem::implicitHeightChanged, &m_parts->window,
                     [this] { m_parts->window.resize(m_parts->window.width(), int(m_parts->root->implicitHeight())); });
    m_parts->window.show();
    refresh();
    return true;
}

void WidgetsHost::refresh()
{
    QVariantList widgets;
    QHash<QString, QImage> icons;
    for (const WidgetKind &widget : widgetBundle()) {
        QHash<QString, QImage> widgetIcons;
        const WidgetView::Node tree = WidgetView::liveView(widget, hostFamily, &widgetIcons);
        icons.insert(widgetIcons);
        const QSize size = familySize(hostFamily);
        widgets.push_back(QVariantMap{{u"kind"_qs, widget.kind}, {u"displayName"_qs, widget.displayName},
                                      {u"family"_qs, toRaw(hostFamily)}, {u"tree"_qs, WidgetView::toVariant(tree)},
                                      {u"width"_qs, size.width()}, {u"height"_qs, size.height()}});
    }
    // Icons go in before the trees, since setting "widgets" creates the items that ask for them.
    m_parts->scene.setIcons(std::move(icons));
    m_parts->root->setProperty("widgets", widgets);
    // The implicit size has just changed with the new trees; the root then takes the window's
    // size.
    m_parts->window.resize(int(m_parts->root->implicitWidth()), int(m_parts->root->implicitHeight()));
    m_parts->root->setSize(m_parts->window.size());

    // Drawn before it is announced: whoever waits for the line finds the new picture.
    const QImage picture = m_parts->window.grabWindow();
    if (!m_parts->out.isEmpty() && !picture.save(m_parts->out, "PNG"))
        std::fprintf(stderr, "kelvor-widgets: cannot write %s\n", AppLog::escaped(m_parts->out).toUtf8().constData());
    const ComputerEntry entry = makeComputerEntry();
    std::printf("shown reload %llu: %s\n", static_cast<unsigned long long>(m_parts->watcher.count()),
                AppLog::escaped(entry.targetName()).toUtf8().constData());
    // A piped stdout is buffered, so without the flush a waiting program would not see the line.
    std::fflush(stdout);
}

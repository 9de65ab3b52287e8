/*
 * Renders a widget's view tree to an image through Qt Quick, and passes button taps from QML back
 * to C++. One QML engine lives as long as the scene and carries the two image providers and the
 * widgetActions object. Each render() makes its own window and surface item, which fetch pictures
 * through those providers, so setIcons() has to come before the render that needs the icons.
 */
#include "KelvorWidgets/WidgetScene.h"

#include "KelvorWidgets/SymbolImageProvider.h"

#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace {

const QUrl surfaceUrl(QStringLiteral("qrc:/Kelvor/Widgets/WidgetSurface.qml"));

// "image://appicon/<item id, percent-encoded>": the icons the current trees show.
class AppIconProvider : public QQuickImageProvider {
public:
    AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    void setIcons(QHash<QString, QImage> icons)
    {
        // QML may ask for images from a loader thread, so the swap and the lookup share this
        // mutex.
        QMutexLocker lock(&m_mutex);
        m_icons = std::move(icons);
    }

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        QImage icon;
        {
            // The lock covers only the lookup. The QImage taken out shares its pixels with the
            // stored one and stays usable after setIcons() replaces the set, so the scaling can
            // run unlocked.
            QMutexLocker lock(&m_mutex);
            // The hash is keyed by the plain id, so "a%2Fb" is looked up as "a/b". An unknown id
            // gives a null image.
            icon = m_icons.value(QUrl::fromPercentEncoding(id.toUtf8()));
        }
        // The proportions are kept, so a 64x64 icon asked for at 48x32 comes out as 32x32.
        if (!icon.isNull() && requestedSize.isValid())
            icon = icon.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size)
            *size = icon.size();
        return icon;
    }

private:
    QMutex m_mutex;
    QHash<QString, QImage> m_icons;
};

} // namespace

// What QML calls when a button is tapped.
class WidgetActions : public QObject {
    Q_OBJECT
public:
    explicit WidgetActions(WidgetScene *scene) : m_scene(scene) {}
    Q_INVOKABLE void run(const QStringList &intent)
    {
        // The callback is looked up at each tap, so it may be set or replaced after the scene is
        // made. An empty intent is dropped.
        if (m_scene->onIntent && !intent.isEmpty())
            m_scene->onIntent(intent);
    }

private:
    WidgetScene *m_scene;
};

// Members are destroyed in reverse order: actions first, the engine last, and the engine deletes
// the icon provider with it.
struct WidgetScene::Parts {
    QQmlEngine engine;
    AppIconProvider *icons = new AppIconProvider;   // the engine owns it
    std::unique_ptr<WidgetActions> actions;
};

WidgetScene::WidgetScene() : m_parts(std::make_unique<Parts>())
{
    // The actions object keeps this pointer, which holds because a scene can be neither copied nor
    // moved.
    m_parts->actions = std::make_unique<WidgetActions>(this);
    m_parts->engine.addImageProvider(u"symbol"_qs, new SymbolImageProvider);
    m_parts->engine.addImageProvider(u"appicon"_qs, m_parts->icons);
    // The context does not take ownership of the object, so Parts keeps it alive.
    m_parts->engine.rootContext()->setContextProperty(u"widgetActions"_qs, m_parts->actions.get());
}

// Defined here because unique_ptr needs the complete Parts to delete it, and the header only
// declares that type.
WidgetScene::~WidgetScene() = default;

QQmlEngine &WidgetScene::engine()
{
    return m_parts->engine;
}

void WidgetScene::setIcons(QHash<QString, QImage> icons)
{
    m_parts->icons->setIcons(std::move(icons));
}

QImage WidgetScene::render(const WidgetView::Node &tree, WidgetFamily family)
{
    const QSize size = familySize(family);
    QQuickWindow window;
    window.setColor(Qt::transparent);
    window.resize(size);
    QQmlComponent component(&m_parts->engine, surfaceUrl);
    if (!component.isReady()) {   // Qt would crash on making an object of it
        qWarning("kelvor-widgets: %s", qPrintable(component.errorString()));
        return {};
    }
    // Tree and family are set during creation, so the surface's bindings see them from their first
    // evaluation.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{u"tree"_qs, WidgetView::toVariant(tree)}, {u"family"_qs, toRaw(family)}}));
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        qWarning("kelvor-widgets: %s", qPrintable(component.errorString()));
        return {};
    }
    // Sets only the visual parent; the unique_ptr still owns the item.
    item->setParentItem(window.contentItem());
    item->setSize(size);
    window.show();
    const QImage image = window.grabWindow();
    // The scene graph frees the textures of the items that went only at its next frame: draw one
    // more, empty, so none outlives the window.
    object.reset();
    window.grabWindow();
    return image;
}

#include "WidgetScene.moc"

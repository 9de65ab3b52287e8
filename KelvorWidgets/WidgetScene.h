#pragma once

// Draws widgets with Qt Quick: one QML engine with the symbol and application-icon images, which
// renders any view tree into an image (offscreen as well as on screen) and serves the host window.

#include "KelvorWidgets/WidgetBundle.h"
#include "KelvorWidgets/WidgetViews.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QQmlEngine;

class WidgetScene {
public:
    // What a tapped button does with its intent's command line; nothing unless set.
    std::function<void(const QStringList &intent)> onIntent;

    WidgetScene();
    ~WidgetScene();
    WidgetScene(const WidgetScene &) = delete;
    WidgetScene &operator=(const WidgetScene &) = delete;

    QQmlEngine &engine();
    // The application icons the trees name, by item id; replaces the previous set.
    void setIcons(QHash<QString, QImage> icons);
    // The widget drawn at its family's size, its corners transparent. Needs the GUI application object.
    QImage render(const WidgetView::Node &tree, WidgetFamily family);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};


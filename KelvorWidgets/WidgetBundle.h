#pragma once

// The four widgets of kelvor-widgets, in the order the gallery lists them, and the sizes a widget
// can take. The kind strings identify widgets that users have placed: never rename one.

#include <QSize>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

enum class WidgetFamily { systemSmall, systemMedium, systemLarge, accessoryCircular, accessoryRectangular };
QString toRaw(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyFromRaw(QStringView raw);
// The family's size in points, as a phone of ordinary size shows it.
QSize familySize(WidgetFamily family);

// Which timeline a widget reads.
enum class WidgetProvider { computer, apps };

struct WidgetKind {
    QString kind;          // the identity of a placed widget
    QString widget;        // the widget's own name, for a developer
    QString displayName;   // what the gallery shows
    QString description;
    std::vector<WidgetFamily> families;
    WidgetProvider provider;
};

// The bundle: media, shortcuts, computer, applications.
const std::vector<WidgetKind> &widgetBundle();
// The widget of that kind; none for a kind that is not in the bundle.
const WidgetKind *widgetKind(QStringView kind);
bool supports(const WidgetKind &widget, WidgetFamily family);

#pragma once

// Each widget's view for a family, as a tree of columns, rows, texts, symbols and buttons with the
// sizes, fonts and colours that shape it. A view is a pure function of its entry and family; the
// tree is what gets drawn (WidgetSurface.qml draws any tree) and what the tests read. Every button
// carries the intent it runs, as the command line of kelvor-widgets that runs it.

#include "KelvorWidgets/RemoteAction.h"
#include "KelvorWidgets/Timelines.h"
#include "KelvorWidgets/WidgetBundle.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace WidgetView {

enum class NodeType { column, row, grid, spacer, text, symbol, label, icon, accessoryBackground, button };
enum class Align { leading, center };
// Colours by role: the text colour, the dimmer one, the accent, plain white.
enum class Style { primary, secondary, tint, white };
enum class Shape { roundedRectangle, capsule };

struct Font {
    QString name;            // caption2, caption, headline, body, title3, or system with a size
    double size = 17;
    QString weight;          // empty: the font's own
    friend bool operator==(const Font &, const Font &) = default;
};

struct Fill {
    Shape shape = Shape::roundedRectangle;
    double radius = 0;
    Style colour = Style::white;
    double opacity = 1;
};

struct Intent {
    QString name;
    QStringList options;   // as on kelvor-widgets' command line
};

struct Node {
    NodeType type = NodeType::column;
    QString text;                      // text, label
    QString symbol;                    // symbol, label
    std::optional<Font> font;          // for the node and everything in it
    std::optional<Style> style;        // likewise
    Align align = Align::center;       // a column's children across it; a row's are centred
    double spacing = 0;
    int lineLimit = 0;                 // 0: no limit
    double minScale = 1;               // how far one line of text may shrink
    bool fill = false;                 // takes all the room it is offered
    bool fullWidth = false;
    double minHeight = 0;
    int columns = 0;                   // grid
    double side = 0;                   // icon: the square frame
    QString iconID;                    // icon: the item whose image it shows; empty for the stand-in
    bool hasIcon = false;
    std::optional<Fill> background;    // button
    std::optional<Intent> intent;      // button
    QString accessibilityLabel;        // button
    std::vector<Node> children;
};

// The shared pieces.
Node widgetHeader(const ComputerEntry &entry);
Node actionButton(RemoteAction action, HostPlatform platform, bool prominent, bool labelled, bool compact);

Node mediaWidgetView(WidgetFamily family, const ComputerEntry &entry);
Node shortcutsWidgetView(WidgetFamily family, const ComputerEntry &entry);
Node computerWidgetView(WidgetFamily family, const ComputerEntry &entry);
Node appsWidgetView(WidgetFamily family, const AppsEntry &entry);

// The rows of action buttons of the shortcuts widget.
std::vector<std::vector<RemoteAction>> shortcutsRows(WidgetFamily family);
// How many applications the grid shows and in how many columns.
int appsShown(WidgetFamily family);
int appsColumns(WidgetFamily family);

// The intents' command lines.
Intent remoteActionIntent(RemoteAction action);
Intent openComputerAppIntent(const QString &bundleID);
Intent nextComputerIntent();

// The tree of the widget of that kind for its timeline's current entry, and the application icons
// it shows by item id (when asked for).
Node liveView(const WidgetKind &widget, WidgetFamily family, QHash<QString, QImage> *icons = nullptr);
QHash<QString, QImage> iconsOf(const AppsEntry &entry);

// One line per node, indented by depth: its kind, texts quoted, then its attributes.
QString dump(const Node &node);
// The tree as WidgetSurface.qml reads it.
QVariantMap toVariant(const Node &node);

// Every button of the tree, in reading order.
std::vector<const Node *> buttons(const Node &node);
// Every text of the tree (texts and labels), in reading order.
QStringList texts(const Node &node);
// Every symbol name of the tree, in reading order.
QStringList symbols(const Node &node);

} // namespace WidgetView

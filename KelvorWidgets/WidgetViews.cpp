/*
 * Builds each widget as a tree of Node values and reads such trees back as text, as a QVariantMap
 * for QML, or as lists of buttons, texts and symbols. Small builders fill one kind of node each,
 * the view functions nest their results, and liveView fetches the current entry and picks the view
 * for it. Nodes hold their children by value, so a returned tree is complete in itself except for
 * icon pixels, which iconsOf gathers under the ids the icon nodes carry. Fonts and styles stay
 * optional in the tree and are settled in toVariant, which hands them down from parent to child.
 */
#include "KelvorWidgets/WidgetViews.h"

#include "KelvorWidgets/Intents.h"

#include <QVariantList>

namespace WidgetView {

namespace {

// The text styles of the phone's system font, at their default sizes.
Font caption2(const QString &weight = {}) { return {u"caption2"_qs, 11, weight}; }
Font caption(const QString &weight = {}) { return {u"caption"_qs, 12, weight}; }
Font headline() { return {u"headline"_qs, 17, u"semibold"_qs}; }
Font body() { return {u"body"_qs, 17, {}}; }
Font title3() { return {u"title3"_qs, 20, {}}; }
Font system(double size, const QString &weight = {}) { return {u"system"_qs, size, weight}; }

// Takes the place of the grid in appsWidgetView when the entry has no items.
const QString emptyAppsHint =
    QStringLiteral("În Kelvor › Aplicații, ține apăsat pe o aplicație și alege „Adaugă la favorite”.");

// The other builders start here, so a field they leave alone keeps Node's default: no font or
// style, no line limit, minScale 1.
Node ofType(NodeType type)
{
    Node node;
    node.type = type;
    return node;
}

// Takes the children by value and moves them in. A braced list at the call still copies each node
// once, because the elements of an initializer list are const; a vector filled with push_back and
// moved in avoids that.
Node container(NodeType type, double spacing, std::vector<Node> children, Align align = Align::center)
{
    Node node = ofType(type);
    node.spacing = spacing;
    node.align = align;
    node.children = std::move(children);
    return node;
}
Node column(double spacing, std::vector<Node> children, Align align = Align::center)
{
    return container(NodeType::column, spacing, std::move(children), align);
}
Node row(double spacing, std::vector<Node> children)
{
    return container(NodeType::row, spacing, std::move(children));
}

// Carries no size or direction. variantOf reads it by its parent: in a row it makes the row wide,
// in a column it makes the column tall.
Node spacer()
{
    return ofType(NodeType::spacer);
}

// A font or style left out means that of the nearest ancestor that sets one, not a fixed default.
Node text(const QString &content, std::optional<Font> font = std::nullopt, int lineLimit = 0,
          std::optional<Style> style = std::nullopt)
{
    Node node = ofType(NodeType::text);
    node.text = content;
    node.font = std::move(font);
    node.style = style;
    node.lineLimit = lineLimit;
    return node;
}

Node symbol(const QString &name, std::optional<Font> font = std::nullopt, std::optional<Style> style = std::nullopt)
{
    Node node = ofType(NodeType::symbol);
    node.symbol = name;
    node.font = std::move(font);
    node.style = style;
    return node;
}

// A title with its symbol before it.
Node label(const QString &title, const QString &symbolName, Font font)
{
    Node node = ofType(NodeType::label);
    node.text = title;
    node.symbol = symbolName;
    node.font = std::move(font);
    return node;
}

// The button has no layout values of its own, so callers pass one child that arranges the content.
Node button(Intent intent, std::vector<Node> label)
{
    Node node = ofType(NodeType::button);
    node.intent = std::move(intent);
    node.children = std::move(label);
    return node;
}

// The lock screen's round button: the system's accessory backdrop with one symbol on it.
Node accessoryButton(Intent intent, const QString &symbolName)
{
    Node backdrop = ofType(NodeType::accessoryBackground);
    backdrop.fill = true;
    backdrop.children.push_back(symbol(symbolName, title3()));
    Node node = button(std::move(intent), {std::move(backdrop)});
    // Set on the button as well as on the backdrop: the variant's fullWidth comes from a node's
    // own flags, while only expandsWidth and expandsHeight pass up from the children.
    node.fill = true;
    return node;
}

// Keeps the order of the actions, which is the order the buttons appear in the row. None of them
// is prominent or compact.
std::vector<Node> actionRow(const std::vector<RemoteAction> &actions, HostPlatform platform, bool labelled)
{
    std::vector<Node> nodes;
    for (RemoteAction action : actions)
        nodes.push_back(actionButton(action, platform, false, labelled, false));
    return nodes;
}

// The intent has no options, so the button does not say which computer comes next.
Node switchButton(std::vector<Node> label)
{
    return button(nextComputerIntent(), std::move(label));
}

// An application tile: its icon (or a translucent square in its place) and, above the smallest
// size, its name.
Node appTile(const AppsEntry::Item &item, WidgetFamily family)
{
    const bool small = family == WidgetFamily::systemSmall;
    Node icon = ofType(NodeType::icon);
    icon.side = small ? 44 : 40;
    icon.iconID = item.id;
    // Just a flag; the pixels travel apart from the tree. iconsOf applies the same null test, so a
    // node with hasIcon set has its image under iconID there.
    icon.hasIcon = !item.icon.isNull();
    std::vector<Node> parts{std::move(icon)};
    if (!small)
        parts.push_back(text(item.name, system(10), 1, Style::secondary));
    // fullWidth makes the tile's content span its grid cell, so the icon and name are centred in
    // the cell rather than packed to their own width.
    Node content = column(3, std::move(parts));
    content.fullWidth = true;
    Node tile = button(openComputerAppIntent(item.id), {std::move(content)});
    // On the smallest size this is the one place in the tree that holds the application's name.
    tile.accessibilityLabel = u"Deschide "_qs + item.name;
    return tile;
}

// Four significant digits without trailing zeros: 17.0 gives "17" and 0.22 gives "0.22". From
// 10000 on the 'g' format switches to an exponent.
QString number(double value)
{
    return QString::number(value, 'g', 4);
}

QString quoted(const QString &value)
{
    QString out = value;
    // Backslashes go first, or the ones added for quotes and line breaks would be doubled in turn:
    // a"b must become a\"b, not a\\"b. Escaping the line break keeps each node on one line of the
    // dump.
    out.replace(u'\\', u"\\\\"_qs).replace(u'"', u"\\\""_qs).replace(u'\n', u"\\n"_qs);
    return u'"' + out + u'"';
}

QString typeName(NodeType type)
{
    // Indexed by the enum's value, so the order must match NodeType and a new type needs its name
    // here. The same words go into the variant's "type", so changing one also changes what the QML
    // side receives.
    static const char *const names[] = {"column", "row", "grid", "spacer", "text", "symbol", "label", "icon",
                                        "accessoryBackground", "button"};
    return QString::fromLatin1(names[int(type)]);
}

QString styleName(Style style)
{
    // Same rule as typeName: one word per Style, in the enum's order.
    static const char *const names[] = {"primary", "secondary", "tint", "white"};
    return QString::fromLatin1(names[int(style)]);
}

QString fontName(const Font &font)
{
    // The size is printed just for "system", since the named styles have one fixed size each.
    // system(22, "medium") gives "system 22 medium", body() gives "body".
    QString name = font.name == u"system" ? u"system "_qs + number(font.size) : font.name;
    return font.weight.isEmpty() ? name : name + u' ' + font.weight;
}

QString fillName(const Fill &fill)
{
    // A capsule prints no radius. The two backgrounds of a prominent action and the switch button
    // read "rounded 14 tint 0.22" and "capsule tint 0.2".
    const QString shape = fill.shape == Shape::capsule ? u"capsule"_qs : u"rounded "_qs + number(fill.radius);
    return shape + u' ' + styleName(fill.colour) + u' ' + number(fill.opacity);
}

// Writes the node's line before its children's, so lines follow reading order. Many attributes
// appear only when they differ from the default, which keeps lines short; the icon's id is left
// out altogether.
void dumpInto(const Node &node, int depth, QStringList &lines)
{
    QStringList parts{QString(depth * 2, u' ') + typeName(node.type)};
    // Joining the name with an empty option string leaves a space at the end, which trimmed
    // removes for intents without options.
    if (node.type == NodeType::button && node.intent)
        parts << (u"→ "_qs + QStringList{node.intent->name, node.intent->options.join(u' ')}.join(u' ').trimmed());
    if (!node.symbol.isEmpty())
        parts << (u"symbol="_qs + node.symbol);
    if (node.type == NodeType::text || node.type == NodeType::label)
        parts << quoted(node.text);
    if (!node.accessibilityLabel.isEmpty())
        parts << (u"accessibility="_qs + quoted(node.accessibilityLabel));
    if (node.type == NodeType::column)
        parts << (node.align == Align::leading ? u"leading"_qs : u"centred"_qs);
    if (node.type == NodeType::column || node.type == NodeType::row || node.type == NodeType::grid)
        parts << (u"spacing="_qs + number(node.spacing));
    if (node.type == NodeType::grid)
        parts << (u"columns="_qs + QString::number(node.columns));
    if (node.font)
        parts << (u"font="_qs + fontName(*node.font));
    if (node.style)
        parts << (u"style="_qs + styleName(*node.style));
    if (node.lineLimit > 0)
        parts << (u"lines="_qs + QString::number(node.lineLimit));
    if (node.minScale < 1)
        parts << (u"shrink="_qs + number(node.minScale));
    if (node.fill)
        parts << u"fill"_qs;
    if (node.fullWidth)
        parts << u"fullWidth"_qs;
    if (node.minHeight > 0)
        parts << (u"minHeight="_qs + number(node.minHeight));
    if (node.type == NodeType::icon)
        parts << (u"side="_qs + number(node.side)) << (node.hasIcon ? u"image"_qs : u"placeholder"_qs);
    if (node.background)
        parts << (u"background="_qs + fillName(*node.background));
    lines << parts.join(u' ');
    for (const Node &child : node.children)
        dumpInto(child, depth + 1, lines);
}

QVariantMap fontVariant(const Font &font)
{
    return {{u"name"_qs, font.name}, {u"size"_qs, font.size}, {u"weight"_qs, font.weight}};
}

// Fonts and colours apply to everything inside the node that sets them, unless set again.
QVariantMap variantOf(const Node &node, const Font &inheritedFont, Style inheritedStyle)
{
    // Settled here and passed on as the children's inherited values. In widgetHeader the row sets
    // secondary, so its symbol and text, which set no style, both come out as "secondary".
    const Font font = node.font.value_or(inheritedFont);
    const Style style = node.style.value_or(inheritedStyle);
    // A flexible child makes its stack flexible: a space along the stack's own direction, anything
    // that takes all the room in both.
    QVariantList children;
    bool wide = false, tall = false;
    for (const Node &child : node.children) {
        // Children are converted first because the parent's flexibility depends on theirs. A
        // header row holds a spacer, so it expands in width; the column around it then finds
        // expandsWidth on that child and becomes wide as well, up to the root.
        QVariantMap childMap = variantOf(child, font, style);
        wide = wide || childMap.value(u"expandsWidth"_qs).toBool()
            || (child.type == NodeType::spacer && node.type == NodeType::row);
        tall = tall || childMap.value(u"expandsHeight"_qs).toBool()
            || (child.type == NodeType::spacer && node.type == NodeType::column);
        children.push_back(childMap);
    }
    // These keys are present for every node whatever its type, with defaults where they do not
    // apply. Only "background" and "intent" depend on being set.
    QVariantMap map{
        {u"type"_qs, typeName(node.type)},
        {u"text"_qs, node.text},
        {u"symbol"_qs, node.symbol},
        {u"font"_qs, fontVariant(font)},
        {u"style"_qs, styleName(style)},
        {u"leading"_qs, node.align == Align::leading},
        {u"spacing"_qs, node.spacing},
        {u"lineLimit"_qs, node.lineLimit},
        {u"minScale"_qs, node.minScale},
        {u"fill"_qs, node.fill},
        // Whether the content itself spreads out, and whether the node takes the room it is offered
        // (a node that does but whose content does not keeps that content in its middle).
        {u"wideContent"_qs, wide},
        {u"tallContent"_qs, tall},
        {u"expandsWidth"_qs, wide || node.fill || node.fullWidth},
        {u"expandsHeight"_qs, tall || node.fill},
        {u"fullWidth"_qs, node.fullWidth || node.fill},
        {u"minHeight"_qs, node.minHeight},
        {u"columns"_qs, node.columns},
        {u"side"_qs, node.side},
        {u"iconID"_qs, node.iconID},
        {u"hasIcon"_qs, node.hasIcon},
        {u"accessibilityLabel"_qs, node.accessibilityLabel},
        {u"children"_qs, children},
    };
    if (node.background)
        map.insert(u"background"_qs, QVariantMap{{u"capsule"_qs, node.background->shape == Shape::capsule},
                                                 {u"radius"_qs, node.background->radius},
                                                 {u"colour"_qs, styleName(node.background->colour)},
                                                 {u"opacity"_qs, node.background->opacity}});
    if (node.intent)
        map.insert(u"intent"_qs, QStringList{node.intent->name} + node.intent->options);
    return map;
}

template <typename Visit>
void walk(const Node &node, const Visit &visit)
{
    // The parent is visited before its children, which gives the reading order that buttons, texts
    // and symbols promise.
    visit(node);
    for (const Node &child : node.children)
        walk(child, visit);
}

} // namespace

Intent remoteActionIntent(RemoteAction action)
{
    // The action travels as its raw word, which the intent command turns back with
    // remoteActionFromRaw.
    return {WidgetIntents::RemoteActionIntent::name, {u"--action"_qs, toRaw(action)}};
}

Intent openComputerAppIntent(const QString &bundleID)
{
    // The id is one list element of its own, so it needs no quoting even if it holds spaces.
    return {WidgetIntents::OpenComputerAppIntent::name, {u"--bundle-id"_qs, bundleID}};
}

Intent nextComputerIntent()
{
    // Options must stay empty: the intent command refuses this intent with any argument after its
    // name.
    return {WidgetIntents::NextComputerIntent::name, {}};
}

Node widgetHeader(const ComputerEntry &entry)
{
    // The trailing spacer holds the symbol and name at the leading edge and makes the header as
    // wide as the widget. The name is cut to one line so that a long one cannot push the buttons
    // below it down.
    Node header = row(5, {symbol(entry.symbolName()), text(entry.targetName(), std::nullopt, 1), spacer()});
    header.font = caption2(u"medium"_qs);
    header.style = Style::secondary;
    return header;
}

// Builds one of two shapes. Compact is a bare glyph and ignores prominent and labelled; otherwise
// the button fills its share of the row and has a background, with a larger tinted symbol when
// prominent and an optional caption under it.
Node actionButton(RemoteAction action, HostPlatform platform, bool prominent, bool labelled, bool compact)
{
    const QString shortLabel = RemoteActions::shortLabel(action, platform);
    Node node;
    if (compact) {
        Node glyph = symbol(RemoteActions::symbol(action), body());
        // fullWidth rather than fill: the glyph and its button share out the row's width but ask
        // for no extra height, which suits the low rectangular family.
        glyph.fullWidth = true;
        node = button(remoteActionIntent(action), {std::move(glyph)});
        node.fullWidth = true;
    } else {
        std::vector<Node> parts{symbol(RemoteActions::symbol(action), system(prominent ? 22 : 17, u"medium"_qs))};
        if (labelled) {
            Node caption = text(shortLabel, system(9), 1);
            // A caption too long for its button may shrink from 9 to about 6.3 before the one-line
            // limit cuts it.
            caption.minScale = 0.7;
            parts.push_back(std::move(caption));
        }
        Node content = column(3, std::move(parts));
        content.fill = true;
        node = button(remoteActionIntent(action), {std::move(content)});
        node.fill = true;
        node.background = Fill{Shape::roundedRectangle, 14, prominent ? Style::tint : Style::white, prominent ? 0.22 : 0.1};
        // Set on the button, so the symbol and caption inherit it; neither sets a style of its
        // own.
        node.style = prominent ? Style::tint : Style::white;
    }
    // Set for both shapes, since without a caption the tree has no other words for the button.
    node.accessibilityLabel = shortLabel;
    return node;
}

Node mediaWidgetView(WidgetFamily family, const ComputerEntry &entry)
{
    const HostPlatform platform = entry.platform();
    // Both lambdas hold platform by reference, so they must not outlive this call.
    const auto plain = [&](RemoteAction action) { return actionButton(action, platform, false, false, false); };
    const auto prominent = [&](RemoteAction action) { return actionButton(action, platform, true, false, false); };
    using A = RemoteAction;
    switch (family) {
    case WidgetFamily::systemMedium:
        return column(8, {widgetHeader(entry), row(8, {plain(A::previous), prominent(A::playPause), plain(A::next)}),
                          row(8, {plain(A::volumeDown), plain(A::mute), plain(A::volumeUp)})});
    case WidgetFamily::accessoryCircular:
        return accessoryButton(remoteActionIntent(A::playPause), RemoteActions::symbol(A::playPause));
    case WidgetFamily::accessoryRectangular: {
        // A label with the name stands in for the header, and the three compact buttons sit below
        // it without spacing, as each already spreads over its part of the row.
        Node title = label(entry.targetName(), entry.symbolName(), caption2());
        title.lineLimit = 1;
        std::vector<Node> controls;
        for (RemoteAction action : {A::previous, A::playPause, A::next})
            controls.push_back(actionButton(action, platform, false, false, true));
        return column(4, {std::move(title), row(0, std::move(controls))}, Align::leading);
    }
    // Also catches any family without a case above, so a new family gets this layout until it has
    // its own.
    default:
        return column(8, {widgetHeader(entry), prominent(A::playPause), row(8, {plain(A::volumeDown), plain(A::volumeUp)})});
    }
}

// Rows of one family have equal length, so the buttons line up in columns: 2 rows of 2 for small,
// 4 of 3 for large, 2 of 4 for the rest. Keep that when adding an action.
std::vector<std::vector<RemoteAction>> shortcutsRows(WidgetFamily family)
{
    using A = RemoteAction;
    switch (family) {
    case WidgetFamily::systemSmall:
        return {{A::missionControl, A::lock}, {A::spaceLeft, A::spaceRight}};
    case WidgetFamily::systemLarge:
        return {{A::missionControl, A::appSwitcher, A::search}, {A::spaceLeft, A::spaceRight, A::screenshot},
                {A::brightnessDown, A::brightnessUp, A::lock}, {A::volumeDown, A::playPause, A::volumeUp}};
    default:
        return {{A::missionControl, A::spaceLeft, A::spaceRight, A::search},
                {A::appSwitcher, A::screenshot, A::lock, A::playPause}};
    }
}

Node shortcutsWidgetView(WidgetFamily family, const ComputerEntry &entry)
{
    // Four unlabelled buttons fit the small family; the others get a caption under each symbol.
    const bool labelled = family != WidgetFamily::systemSmall;
    std::vector<Node> parts{widgetHeader(entry)};
    for (const auto &actions : shortcutsRows(family))
        parts.push_back(row(8, actionRow(actions, entry.platform(), labelled)));
    return column(8, std::move(parts));
}

Node computerWidgetView(WidgetFamily family, const ComputerEntry &entry)
{
    // Decides whether the hint or the switch button is drawn. The circular and rectangular views
    // are buttons as a whole whatever the count.
    const bool canSwitch = entry.count >= 2;
    switch (family) {
    case WidgetFamily::accessoryCircular:
        return accessoryButton(nextComputerIntent(), entry.symbolName());
    case WidgetFamily::accessoryRectangular: {
        std::vector<Node> parts{label(entry.kindLabel(), entry.symbolName(), headline()),
                                text(entry.targetName(), caption(), 1)};
        if (canSwitch)
            parts.push_back(text(u"Atinge ca să comuți"_qs, caption2(), 0, Style::secondary));
        Node content = column(2, std::move(parts), Align::leading);
        content.fullWidth = true;
        // The whole content becomes the button's label, so a tap anywhere on it runs the intent.
        Node node = switchButton({std::move(content)});
        node.fullWidth = true;
        return node;
    }
    default: {
        // The spacer takes the free height, which keeps the symbol at the top and the name and
        // kind at the bottom.
        std::vector<Node> parts{symbol(entry.symbolName(), system(30, u"light"_qs), Style::tint), spacer(),
                                text(entry.targetName(), headline(), 2),
                                text(entry.kindLabel(), caption(), 0, Style::secondary)};
        if (canSwitch) {
            Node toggle = switchButton({label(u"Comută"_qs, u"arrow.left.arrow.right"_qs, caption(u"semibold"_qs))});
            toggle.fullWidth = true;
            toggle.minHeight = 30;
            toggle.background = Fill{Shape::capsule, 0, Style::tint, 0.2};
            parts.push_back(std::move(toggle));
        }
        Node content = column(6, std::move(parts), Align::leading);
        content.fullWidth = true;
        // The column itself is no button here; only the toggle inside it reacts to a tap.
        return content;
    }
    }
}

// Whole rows of appsColumns: 4 is 2 by 2, 8 is 4 by 2 and 16 is 4 by 4. Change the two functions
// together.
int appsShown(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall: return 4;
    case WidgetFamily::systemLarge: return 16;
    default: return 8;
    }
}

int appsColumns(WidgetFamily family)
{
    return family == WidgetFamily::systemSmall ? 2 : 4;
}

Node appsWidgetView(WidgetFamily family, const AppsEntry &entry)
{
    // The neutral symbol stays when the entry has no computer; the name beside it is then the
    // invitation to pair.
    QString symbolName = u"laptopcomputer"_qs;
    if (entry.computer)
        symbolName = entry.computer->platform == HostPlatform::windows ? u"pc"_qs : u"macbook"_qs;
    Node header = row(5, {symbol(symbolName), text(entry.computer ? entry.computer->name : pairInvitation, std::nullopt, 1),
                          spacer()});
    header.font = caption2(u"medium"_qs);
    header.style = Style::secondary;

    std::vector<Node> parts{std::move(header)};
    if (entry.items.empty()) {
        // Equal spacers above and below put the hint in the middle of the height left under the
        // header.
        parts.push_back(spacer());
        parts.push_back(text(emptyAppsHint, caption(), 0, Style::secondary));
        parts.push_back(spacer());
    } else {
        std::vector<Node> tiles;
        // Items past the limit are dropped: 20 items on the small family give 4 tiles. The cast is
        // needed because std::min wants both arguments of one type.
        const size_t shown = std::min(entry.items.size(), size_t(appsShown(family)));
        for (size_t i = 0; i < shown; ++i)
            tiles.push_back(appTile(entry.items[i], family));
        Node grid = container(NodeType::grid, 8, std::move(tiles));
        grid.columns = appsColumns(family);
        grid.fullWidth = true;
        parts.push_back(std::move(grid));
        // Takes the height left over, so a grid with few tiles stays under the header.
        parts.push_back(spacer());
    }
    return column(8, std::move(parts), Align::leading);
}

QString dump(const Node &node)
{
    QStringList lines;
    dumpInto(node, 0, lines);
    // join puts breaks between lines only; the last one is added so the dump ends in a full line.
    return lines.join(u'\n') + u'\n';
}

QVariantMap toVariant(const Node &node)
{
    // The root inherits body at 17 and the primary style, which is what a node gets when neither
    // it nor an ancestor sets one.
    return variantOf(node, body(), Style::primary);
}

// Covers all items with an image, including those past appsShown. If two items share an id, the
// later image replaces the earlier.
QHash<QString, QImage> iconsOf(const AppsEntry &entry)
{
    QHash<QString, QImage> icons;
    for (const AppsEntry::Item &item : entry.items)
        if (!item.icon.isNull())
            icons.insert(item.id, item.icon);
    return icons;
}

// Writes *icons for the apps provider alone; for other widgets the map is left as it was, so
// callers pass an empty one. A kind that is neither media nor shortcuts gets the computer view.
// Both timelines must have at least one entry, as front() is called unchecked.
Node liveView(const WidgetKind &widget, WidgetFamily family, QHash<QString, QImage> *icons)
{
    if (widget.provider == WidgetProvider::apps) {
        // Copied, because the timeline is a temporary that ends with this statement. The icons and
        // the tree are then built from the same entry, so their ids agree.
        const AppsEntry entry = AppsProvider::timeline().entries.front();
        if (icons)
            *icons = iconsOf(entry);
        return appsWidgetView(family, entry);
    }
    const ComputerEntry entry = ComputerProvider::timeline().entries.front();
    if (widget.kind == u"KelvorMedia")
        return mediaWidgetView(family, entry);
    if (widget.kind == u"KelvorShortcuts")
        return shortcutsWidgetView(family, entry);
    return computerWidgetView(family, entry);
}

// The pointers lead into the given tree: they hold while it lives and its child vectors stay
// unchanged, so do not pass a temporary and keep the result.
std::vector<const Node *> buttons(const Node &node)
{
    std::vector<const Node *> found;
    walk(node, [&](const Node &n) {
        if (n.type == NodeType::button)
            found.push_back(&n);
    });
    return found;
}

QStringList texts(const Node &node)
{
    QStringList found;
    walk(node, [&](const Node &n) {
        // Accessibility labels are not collected, so a button without a caption adds nothing here.
        if (n.type == NodeType::text || n.type == NodeType::label)
            found << n.text;
    });
    return found;
}

QStringList symbols(const Node &node)
{
    QStringList found;
    walk(node, [&](const Node &n) {
        // Tests the field rather than the type, which takes in labels as well as plain symbols.
        if (!n.symbol.isEmpty())
            found << n.symbol;
    });
    return found;
}

} // namespace WidgetView

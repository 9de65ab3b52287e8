/*
 * Builds the rows of the device menu as plain values from the targets, the selection, the nearby
 * ids and the links passed in; nothing is kept between calls. The sectioned and compact layouts
 * share the device rows and the add entry, so a change to either shows in both. Only device rows
 * carry an id.
 */
#include "Kelvor/input/DeviceMenu.h"

#include "Kelvor/core/Names.h"

#include <array>

QString toRaw(MenuRow::Kind kind)
{
    // Indexed by the enum's value without a bounds check, so the names must stay in the order of
    // MenuRow::Kind, with one for each kind.
    static const std::array names{u"header"_qs, u"device"_qs, u"add"_qs, u"divider"_qs, u"link"_qs, u"empty"_qs};
    return names[std::size_t(kind)];
}

namespace DeviceMenu {

QString linkSymbol(LinkKind kind)
{
    switch (kind) {
    case LinkKind::local: return u"wifi"_qs;
    case LinkKind::direct: return u"dot.radiowaves.left.and.right"_qs;
    case LinkKind::tailscale: return u"network"_qs;
    case LinkKind::bluetooth: return u"antenna.radiowaves.left.and.right"_qs;
    }
    return {};
}

MenuRow deviceRow(const Target &target, const std::optional<QString> &selectedID, const QSet<QString> &nearby)
{
    // Discovery only sees computers; a TV's id is never among them.
    const QString text = nearby.contains(target.id) ? Names::isolated(target.name) + u" · în rețea"_qs : target.name;
    // The checkmark replaces the device's own symbol. With no selection the comparison is false
    // for each target, so no row is marked.
    const QString symbol = target.id == selectedID ? u"checkmark"_qs : target.symbol;
    return {MenuRow::Kind::device, text, symbol, target.id};
}

MenuRow linkRow(const RemoteClient::LinkInfo &link)
{
    QString text = toRaw(link.kind);
    // Tests whether a time is present, not its value, so a measured 0 still reads "0 ms". An
    // active link at 12 ms reads as its kind, then " · 12 ms ✓".
    if (link.rttMs)
        text += u" · "_qs + QString::number(*link.rttMs) + u" ms"_qs;
    if (link.isActive)
        text += u" ✓"_qs;
    return {MenuRow::Kind::link, text, linkSymbol(link.kind), {}};
}

MenuRow addEntry()
{
    return {MenuRow::Kind::add, u"Adaugă calculator sau TV…"_qs, u"plus"_qs, {}};
}

std::vector<MenuRow> sectioned(const std::vector<Target> &targets, const std::optional<QString> &selectedID,
                               const QSet<QString> &nearby, const RemoteClient::LinkInfos &links)
{
    // Two targets and one link give six rows. With neither, four remain: the two headers, the add
    // entry and the empty note.
    std::vector<MenuRow> rows{{MenuRow::Kind::header, u"Dispozitiv"_qs, {}, {}}};
    for (const Target &target : targets)
        rows.push_back(deviceRow(target, selectedID, nearby));
    rows.push_back(addEntry());
    rows.push_back({MenuRow::Kind::header, u"Legături"_qs, {}, {}});
    for (const auto &link : links)
        rows.push_back(linkRow(link));
    if (links.empty())
        rows.push_back({MenuRow::Kind::empty, u"Nicio legătură deschisă"_qs, {}, {}});
    return rows;
}

std::vector<MenuRow> compact(const std::vector<Target> &targets, const std::optional<QString> &selectedID,
                             const QSet<QString> &nearby)
{
    std::vector<MenuRow> rows;
    for (const Target &target : targets)
        rows.push_back(deviceRow(target, selectedID, nearby));
    // The divider is added even without targets, when it becomes the first of two rows.
    rows.push_back({MenuRow::Kind::divider, {}, {}, {}});
    rows.push_back(addEntry());
    return rows;
}

} // namespace DeviceMenu

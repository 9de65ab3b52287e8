#pragma once

// The device menu's rows: the paired devices to switch between (with the computers discovery sees
// on the network), the entry that adds one, and the links open to the current computer. Two forms
// share them: the sectioned one the status pill opens, and the compact one of the connecting view.

#include "Kelvor/client/RemoteClient.h"

#include <QString>

#include <vector>

struct MenuRow {
    enum class Kind { header, device, add, divider, link, empty };
    Kind kind = Kind::device;
    QString text;
    QString symbol;
    QString id;   // the device a device row selects

    friend bool operator==(const MenuRow &, const MenuRow &) = default;
};
QString toRaw(MenuRow::Kind kind);

namespace DeviceMenu {

// The symbol of a link's kind; its title is the kind's raw value.
QString linkSymbol(LinkKind kind);

// The target's name, " · în rețea" when discovery sees it; a check mark in place of its symbol when selected.
MenuRow deviceRow(const Target &target, const std::optional<QString> &selectedID, const QSet<QString> &nearby);
// "Tailscale · 41 ms ✓": the latency once measured, the mark on the active link.
MenuRow linkRow(const RemoteClient::LinkInfo &link);
MenuRow addEntry();

// Under "Dispozitiv" the devices and the add entry; under "Legături" the links, or a line saying there are none.
std::vector<MenuRow> sectioned(const std::vector<Target> &targets, const std::optional<QString> &selectedID,
                               const QSet<QString> &nearby, const RemoteClient::LinkInfos &links);
// The devices, a divider, the add entry.
std::vector<MenuRow> compact(const std::vector<Target> &targets, const std::optional<QString> &selectedID,
                             const QSet<QString> &nearby);

} // namespace DeviceMenu

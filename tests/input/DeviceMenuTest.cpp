// The device menu's rows in both its forms.

#include "Kelvor/input/DeviceMenu.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

// Stays outside the unnamed namespace, where GoogleTest would not find it by the type of its
// argument and would print raw bytes instead.
inline void PrintTo(const MenuRow &row, std::ostream *os)
{
    *os << toRaw(row.kind).toStdString() << " \"" << row.text.toStdString() << "\" " << row.symbol.toStdString() << ' '
        << row.id.toStdString();
}

namespace {

using Kind = MenuRow::Kind;

const Target a{u"m1"_qs, u"A"_qs, u"macbook"_qs, false};
const Target b{u"m2"_qs, u"B"_qs, u"macbook"_qs, false};
const Target pc{u"w1"_qs, u"PC"_qs, u"pc"_qs, false};
const Target tv{u"t1"_qs, u"Sufragerie"_qs, u"tv"_qs, true};

// The builders leave the fields a kind does not use empty. As rows are compared whole, a header
// that carried a symbol or a link that carried an id would fail.
MenuRow header(const QString &text) { return {Kind::header, text, {}, {}}; }
MenuRow device(const QString &text, const QString &symbol, const QString &id) { return {Kind::device, text, symbol, id}; }
MenuRow link(const QString &text, const QString &symbol) { return {Kind::link, text, symbol, {}}; }
const MenuRow add{Kind::add, u"Adaugă calculator sau TV…"_qs, u"plus"_qs, {}};
const MenuRow divider{Kind::divider, {}, {}, {}};
const MenuRow noLinks{Kind::empty, u"Nicio legătură deschisă"_qs, {}, {}};

// The order is fixed: the device header, the devices as given, the add entry, the link header,
// then the links or one placeholder row. Both headers and the add entry stay when nothing is
// paired.
TEST(DeviceMenu, SectionedFormListsDevicesThenLinks)
{
    struct Case {
        const char *name;
        std::vector<Target> targets;
        std::optional<QString> selected;
        QSet<QString> nearby;
        RemoteClient::LinkInfos links;
        std::vector<MenuRow> rows;
    };
    // Being selected changes the symbol and being nearby changes the text, so the two combine
    // freely: B has both, PC is only nearby and keeps its own symbol. A link's text is built up
    // from its kind, then the time if measured, then the mark if active, so 41 ms and active gives
    // "Tailscale · 41 ms ✓", and without either only "Bluetooth" is left.
    const Case cases[] = {
        {"nothing paired", {}, {}, {}, {}, {header(u"Dispozitiv"_qs), add, header(u"Legături"_qs), noLinks}},
        {"B selected and on the network: the check mark takes its symbol's place", {a, b, tv}, b.id, {b.id}, {},
         {header(u"Dispozitiv"_qs), device(u"A"_qs, u"macbook"_qs, a.id),
          device(test::isolated(u"B") + u" · în rețea"_qs, u"checkmark"_qs, b.id), device(u"Sufragerie"_qs, u"tv"_qs, tv.id), add,
          header(u"Legături"_qs), noLinks}},
        {"a Windows computer seen but not selected", {a, pc}, a.id, {pc.id},
         {{u"lan:10.0.0.2"_qs, LinkKind::local, 4, true}},
         {header(u"Dispozitiv"_qs), device(u"A"_qs, u"checkmark"_qs, a.id), device(test::isolated(u"PC") + u" · în rețea"_qs, u"pc"_qs, pc.id),
          add, header(u"Legături"_qs), link(u"Rețea locală · 4 ms ✓"_qs, u"wifi"_qs)}},
        {"three links, one active, one not yet measured", {a}, a.id, {},
         {{u"tailscale:100.64.1.2"_qs, LinkKind::tailscale, 41, true},
          {u"ble"_qs, LinkKind::bluetooth, std::nullopt, false},
          {u"awdl"_qs, LinkKind::direct, 2, false}},
         {header(u"Dispozitiv"_qs), device(u"A"_qs, u"checkmark"_qs, a.id), add, header(u"Legături"_qs),
          link(u"Tailscale · 41 ms ✓"_qs, u"network"_qs), link(u"Bluetooth"_qs, u"antenna.radiowaves.left.and.right"_qs),
          link(u"Wi\u2011Fi direct · 2 ms"_qs, u"dot.radiowaves.left.and.right"_qs)}},
        {"an active link not yet measured still carries the mark", {a}, a.id, {},
         {{u"ble"_qs, LinkKind::bluetooth, std::nullopt, true}},
         {header(u"Dispozitiv"_qs), device(u"A"_qs, u"checkmark"_qs, a.id), add, header(u"Legături"_qs),
          link(u"Bluetooth ✓"_qs, u"antenna.radiowaves.left.and.right"_qs)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The links are passed in no sorted order, by time or by state, and must come out in the
        // order given.
        EXPECT_EQ(DeviceMenu::sectioned(c.targets, c.selected, c.nearby, c.links), c.rows);
    }
}

TEST(DeviceMenu, CompactFormIsTheDevicesADividerAndTheAddEntry)
{
    // The selected device gets its check mark as in the other form, but there are no headers and
    // no links.
    EXPECT_EQ(DeviceMenu::compact({tv}, tv.id, {}),
              (std::vector<MenuRow>{device(u"Sufragerie"_qs, u"checkmark"_qs, tv.id), divider, add}));
    // With no devices the divider is still there, above the add entry.
    EXPECT_EQ(DeviceMenu::compact({}, {}, {}), (std::vector<MenuRow>{divider, add}));
}

} // namespace

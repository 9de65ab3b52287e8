/*
 * Turns the link's device list and selection into rows for QML, and a tap into a selection. Both
 * link signals are passed on as rowsChanged, and showRows is the first slot connected to it, so
 * the rows are refilled before later listeners, such as bindings on empty, hear of the change.
 * Each refill reads the link afresh.
 */
#include "KelvorWatch/DevicesPage.h"

#include "KelvorWatch/WatchLink.h"
#include "platform/Haptics.h"
#include "platform/KeyedRows.h"

#include <QJsonObject>

namespace {

struct DeviceRow {
    WatchLink::Device device;
    bool selected = false;
};

const RowRoles<DeviceRow> &deviceRoles()
{
    static const RowRoles<DeviceRow> roles{
        {"deviceID", [](const DeviceRow &row) { return row.device.id; }},
        {"name", [](const DeviceRow &row) { return row.device.name; }},
        {"symbol", [](const DeviceRow &row) { return row.device.symbol; }},
        {"selected", &DeviceRow::selected},
    };
    return roles;
}

} // namespace

DevicesPage::DevicesPage(WatchLink &link, QObject *parent)
    : QObject(parent), m_link(link), m_rows(deviceRoles().makeModel(this))
{
    connect(this, &DevicesPage::rowsChanged, this, &DevicesPage::showRows);
    connect(&link, &WatchLink::devicesChanged, this, &DevicesPage::rowsChanged);
    connect(&link, &WatchLink::selectedIDChanged, this, &DevicesPage::rowsChanged);
    // A link that already holds devices will not signal them again, so the first fill is made
    // here.
    showRows();
}

void DevicesPage::showRows()
{
    std::vector<DeviceRow> rows;
    // With no selection, or one that matches no device, no row is marked.
    for (const WatchLink::Device &device : m_link.devices())
        rows.push_back({device, device.id == m_link.selectedID()});
    deviceRoles().fill(*m_rows, rows);
}

QAbstractListModel *DevicesPage::rowModel() const
{
    return m_rows;
}

bool DevicesPage::empty() const
{
    return m_link.devices().empty();
}

void DevicesPage::select(const QString &id)
{
    // Setting the selection emits selectedIDChanged, so the checkmark has moved before the message
    // goes out. It stays moved even when send drops the message.
    m_link.setSelectedID(id);
    m_link.send(QJsonObject{{u"select"_qs, id}});
    Haptics::shared().play(HapticRequest::watch(HapticRequest::WatchType::success));
}

void DevicesPage::refresh()
{
    m_link.send(QJsonObject{{u"hello"_qs, 1}});
}

#include "KelvorWatch/DevicesPage.h"

#include "KelvorWatch/WatchLink.h"
#include "platform/Haptics.h"

#include <QJsonObject>
#include <QVariantMap>

DevicesPage::DevicesPage(WatchLink &link, QObject *parent) : QObject(parent), m_link(link)
{
    connect(&link, &WatchLink::devicesChanged, this, &DevicesPage::rowsChanged);
    connect(&link, &WatchLink::selectedIDChanged, this, &DevicesPage::rowsChanged);
}

QVariantList DevicesPage::rows() const
{
    QVariantList rows;
    for (const WatchLink::Device &device : m_link.devices())
        rows << QVariantMap{{u"id"_qs, device.id}, {u"name"_qs, device.name}, {u"symbol"_qs, device.symbol},
                            {u"selected"_qs, device.id == m_link.selectedID()}};
    return rows;
}

bool DevicesPage::empty() const
{
    return m_link.devices().empty();
}

void DevicesPage::select(const QString &id)
{
    m_link.setSelectedID(id);
    m_link.send(QJsonObject{{u"select"_qs, id}});
    Haptics::shared().play(HapticRequest::watch(HapticRequest::WatchType::success));
}

void DevicesPage::refresh()
{
    m_link.send(QJsonObject{{u"hello"_qs, 1}});
}

#pragma once

// The watch's devices page: the phone's devices in its order, a checkmark at the selected one, and
// a tap that selects a device at once (without waiting for the phone), tells the phone and plays
// the success haptic. Coming on screen it greets the phone, which answers with a fresh list.

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class KeyedRows;
class WatchLink;

class DevicesPage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DevicesModel)
    QML_UNCREATABLE("the watch app makes its pages")
    // One row per device, changed row by row (roles named in DevicesPage.cpp): deviceID, name,
    // symbol, selected.
    Q_PROPERTY(QAbstractListModel *rows READ rowModel CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)

public:
    explicit DevicesPage(WatchLink &link, QObject *parent = nullptr);

    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void refresh();

    QAbstractListModel *rowModel() const;
    bool empty() const;

signals:
    void rowsChanged();

private:
    void showRows();

    WatchLink &m_link;
    KeyedRows *m_rows;
};

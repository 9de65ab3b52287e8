#pragma once

// The watch's devices page: the phone's devices in its order, a checkmark at the selected one, and
// a tap that selects a device at once (without waiting for the phone), tells the phone and plays
// the success haptic. Coming on screen it greets the phone, which answers with a fresh list.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class WatchLink;

class DevicesPage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DevicesModel)
    QML_UNCREATABLE("the watch app makes its pages")
    // One map per device: id, name, symbol, selected.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)

public:
    explicit DevicesPage(WatchLink &link, QObject *parent = nullptr);

    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void refresh();

    QVariantList rows() const;
    bool empty() const;

signals:
    void rowsChanged();

private:
    WatchLink &m_link;
};

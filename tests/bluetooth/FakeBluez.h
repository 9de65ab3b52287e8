#pragma once

// A small BlueZ for tests, since no bluetoothd runs here: on a connection of its own to the test
// environment's private system bus, under a service name of its own (so it meets no other test and
// no real BlueZ), it serves the object manager's GetManagedObjects at "/" with the devices the test
// added, each as /org/bluez/<adapter>/dev_XX_XX_XX_XX_XX_XX with org.bluez.Device1's Address and
// AddressType. It can hold its answers until the test lets them go.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <vector>

class FakeBluez final : public QDBusVirtualObject {
public:
    FakeBluez();
    ~FakeBluez() override;

    // Whether it is on the bus under its name.
    bool isServing() const { return m_serving; }
    QString service() const { return m_service; }

    void addDevice(const QString &adapter, const QString &address, const QString &addressType);
    // Questions that came, and those held unanswered.
    int questions() const { return m_questions; }
    int held() const { return int(m_held.size()); }
    void setHoldsAnswers(bool hold) { m_holds = hold; }
    void answerHeld();

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    void answer(const QDBusMessage &question);

    QString m_service;
    QDBusConnection m_bus;
    bool m_serving = false;
    struct Device { QString adapter, address, type; };
    std::vector<Device> m_devices;
    std::vector<QDBusMessage> m_held;
    bool m_holds = false;
    int m_questions = 0;
};

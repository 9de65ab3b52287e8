#pragma once

// The Bluetooth LE central role: scanning for peripherals that advertise a service, connecting to
// one, discovering its services and characteristics, reading a characteristic and opening an L2CAP
// connection-oriented channel by its PSM. Every answer comes later, on the main thread, through a
// delegate, never from inside the call that asked for it.
//
// The real central (BlueZ through Qt Bluetooth, with a kernel L2CAP socket for the channel) lives in
// its own library that only the app links; the app installs it with installFactory. Without it, a
// central reports the unsupported state and finds nothing.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// An open L2CAP channel: a connected stream socket that this object owns and closes with it. It is
// made non-blocking here; its reader and writer are the stream pipe of a Bluetooth link.
class BleChannel {
public:
    explicit BleChannel(int descriptor);
    ~BleChannel();
    BleChannel(const BleChannel &) = delete;
    BleChannel &operator=(const BleChannel &) = delete;

    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor;
};

struct BleCharacteristic {
    QUuid uuid;
    std::optional<QByteArray> value;   // none until read
};

struct BleService {
    QUuid uuid;
    std::vector<BleCharacteristic> characteristics;   // as discovered so far
};

class BlePeripheral;

class BlePeripheralDelegate {
public:
    virtual void peripheralDidDiscoverServices(BlePeripheral &peripheral, const QString &error) = 0;
    virtual void peripheralDidDiscoverCharacteristics(BlePeripheral &peripheral, const BleService &service,
                                                      const QString &error) = 0;
    virtual void peripheralDidUpdateValue(BlePeripheral &peripheral, const BleCharacteristic &characteristic,
                                          const QString &error) = 0;
    // A channel may come together with an error text.
    virtual void peripheralDidOpenL2capChannel(BlePeripheral &peripheral, std::shared_ptr<BleChannel> channel,
                                               const QString &error) = 0;

protected:
    ~BlePeripheralDelegate() = default;
};

// One remote device seen by a central.
class BlePeripheral {
public:
    virtual ~BlePeripheral() = default;

    // How the platform names the device (on BlueZ, its Bluetooth address).
    virtual QString identifier() const = 0;
    // The services discovered so far, each with the characteristics discovered so far.
    virtual const std::vector<BleService> &services() const = 0;

    // The delegate must outlive the peripheral's use of it; cancelling the connection through the
    // central clears it, so a dropped peripheral reports nothing more.
    virtual void setDelegate(BlePeripheralDelegate *delegate) = 0;
    virtual void discoverServices(const std::vector<QUuid> &services) = 0;
    virtual void discoverCharacteristics(const std::vector<QUuid> &characteristics, const QUuid &service) = 0;
    virtual void readValue(const QUuid &service, const QUuid &characteristic) = 0;
    virtual void openL2capChannel(quint16 psm) = 0;
};

class BleCentralDelegate {
public:
    virtual void centralDidUpdateState() = 0;
    virtual void centralDidDiscover(const std::shared_ptr<BlePeripheral> &peripheral) = 0;
    virtual void centralDidConnect(const std::shared_ptr<BlePeripheral> &peripheral) = 0;
    virtual void centralDidFailToConnect(const std::shared_ptr<BlePeripheral> &peripheral, const QString &error) = 0;
    virtual void centralDidDisconnect(const std::shared_ptr<BlePeripheral> &peripheral, const QString &error) = 0;

protected:
    ~BleCentralDelegate() = default;
};

class BleCentral {
public:
    // The adapter's state, numbered as the log shows it.
    enum class State { unknown = 0, resetting = 1, unsupported = 2, unauthorized = 3, poweredOff = 4, poweredOn = 5 };

    virtual ~BleCentral() = default;

    virtual State state() const = 0;
    // Reports peripherals advertising any of the services, until stopScan. Asking again while
    // scanning changes the services asked for.
    virtual void scanForPeripherals(const std::vector<QUuid> &services) = 0;
    virtual void stopScan() = 0;
    virtual void connect(const std::shared_ptr<BlePeripheral> &peripheral) = 0;
    // Ends the connection (or the attempt); nothing more is reported for it.
    virtual void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral> &peripheral) = 0;

    // Makes a central reporting to the delegate, which owns it and outlives it. The first state
    // arrives through centralDidUpdateState, later.
    using Factory = std::function<std::unique_ptr<BleCentral>(BleCentralDelegate &delegate)>;
    // With the installed factory; without one, a central that stays unsupported.
    static std::unique_ptr<BleCentral> make(BleCentralDelegate &delegate);
    static void installFactory(Factory factory);
};

int toRaw(BleCentral::State state);

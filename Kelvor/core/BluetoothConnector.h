#pragma once

// Finds a desktop host over Bluetooth LE and opens an L2CAP channel to it: scan for the host's GATT
// service, connect to the first host seen, read the channel's PSM from one characteristic (2 bytes,
// little-endian), open the channel and hand it to the owner. Every failure on the way drops the
// peripheral and scans again 2.0 s later, without limit. A report about a peripheral it no longer
// holds (one on its way when it was dropped) changes nothing. Main thread only.

#include "platform/BleCentral.h"
#include "platform/MainQueue.h"

#include <QUuid>

#include <functional>
#include <memory>

class BluetoothConnector final : public BleCentralDelegate,
                                 public BlePeripheralDelegate,
                                 public std::enable_shared_from_this<BluetoothConnector> {
public:
    static inline const QUuid serviceUUID{u"6E8D2F4A-3B1C-4E7A-9C55-2A1F0D7B8E31"};
    static inline const QUuid psmCharacteristicUUID{u"6E8D2F4B-3B1C-4E7A-9C55-2A1F0D7B8E31"};
    static constexpr double retryDelay = 2.0;

    // Runs work on the main thread after a delay: MainQueue::after by default, so a test's manual
    // queue holds the retry step until the test runs what has fallen due.
    using Schedule = std::function<std::shared_ptr<MainQueue::WorkItem>(double seconds, std::function<void()> work)>;

    // The central is made on the first start, from the factory (by default the process's own).
    static std::shared_ptr<BluetoothConnector> make(BleCentral::Factory central = {}, Schedule schedule = {});
    ~BluetoothConnector();
    BluetoothConnector(const BluetoothConnector &) = delete;
    BluetoothConnector &operator=(const BluetoothConnector &) = delete;

    // Each opened channel; the owner keeps it (through its link) or drops it.
    std::function<void(std::shared_ptr<BleChannel>)> onChannel;

    // The owner wants a connection: makes the central, or scans when it is powered on.
    void start();
    // The owner wants none: stops scanning and drops the peripheral.
    void stop();
    // Drops the peripheral and scans again after the retry delay, if still wanted by then.
    void retry();
    // Scans when running, holding no peripheral, with a powered-on central.
    void scan();

    bool running() const { return m_running; }
    BleCentral *central() const { return m_central.get(); }
    const std::shared_ptr<BlePeripheral> &peripheral() const { return m_peripheral; }

    void centralDidUpdateState() override;
    void centralDidDiscover(const std::shared_ptr<BlePeripheral> &peripheral) override;
    void centralDidConnect(const std::shared_ptr<BlePeripheral> &peripheral) override;
    void centralDidFailToConnect(const std::shared_ptr<BlePeripheral> &peripheral, const QString &error) override;
    void centralDidDisconnect(const std::shared_ptr<BlePeripheral> &peripheral, const QString &error) override;

    void peripheralDidDiscoverServices(BlePeripheral &peripheral, const QString &error) override;
    void peripheralDidDiscoverCharacteristics(BlePeripheral &peripheral, const BleService &service,
                                              const QString &error) override;
    void peripheralDidUpdateValue(BlePeripheral &peripheral, const BleCharacteristic &characteristic,
                                  const QString &error) override;
    void peripheralDidOpenL2capChannel(BlePeripheral &peripheral, std::shared_ptr<BleChannel> channel,
                                       const QString &error) override;

private:
    BluetoothConnector(BleCentral::Factory central, Schedule schedule);
    bool mayScan() const;
    bool holds(const BlePeripheral *peripheral) const;
    void dropPeripheral();

    BleCentral::Factory m_makeCentral;
    Schedule m_schedule;
    std::unique_ptr<BleCentral> m_central;
    std::shared_ptr<BlePeripheral> m_peripheral;
    bool m_running = false;
};

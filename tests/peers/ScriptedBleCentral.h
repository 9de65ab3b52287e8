#pragma once

// A Bluetooth LE central for tests, since no radio exists here: the test sets its state, makes
// peripherals appear and answers their requests, or lets a peripheral answer on its own from its GATT
// table and a channel maker (a socket pair whose far end the test host's Bluetooth role serves).
// Every call the connector makes is recorded. Answers go to the delegates synchronously when the test
// calls an answer method, and from the event loop when a peripheral answers on its own.

#include "platform/BleCentral.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class ScriptedPeripheral final : public BlePeripheral {
public:
    // A peripheral with the given GATT table (values included); by default nothing is discovered until
    // the test answers.
    ScriptedPeripheral(const QString &identifier, std::vector<BleService> gatt);

    // The table of a desktop host: its service with the PSM characteristic holding this value.
    static std::vector<BleService> hostGatt(const QByteArray &psmValue);

    QString identifier() const override { return m_identifier; }
    const std::vector<BleService> &services() const override { return m_services; }
    void setDelegate(BlePeripheralDelegate *delegate) override { m_delegate = delegate; }
    void discoverServices(const std::vector<QUuid> &services) override;
    void discoverCharacteristics(const std::vector<QUuid> &characteristics, const QUuid &service) override;
    void readValue(const QUuid &service, const QUuid &characteristic) override;
    void openL2capChannel(quint16 psm) override;

    BlePeripheralDelegate *delegate() const { return m_delegate; }

    // What was asked of it, in order.
    struct Requests {
        int services = 0;
        int characteristics = 0;
        int reads = 0;
        std::vector<quint16> channels;   // the PSMs asked for
    } requests;

    // Answers the last request of each kind from the GATT table (filtered by what was asked for).
    void answerServices();
    void answerCharacteristics();
    void answerValue();
    void answerChannel(std::shared_ptr<BleChannel> channel, const QString &error = {});

    // When set, every request is answered from the event loop without the test's help; the channel
    // comes from channelFor (none when it is unset or gives none).
    bool answersByItself = false;
    std::function<std::shared_ptr<BleChannel>(quint16 psm)> channelFor;

private:
    void later(std::function<void()> answer);

    QString m_identifier;
    std::vector<BleService> m_gatt;
    std::vector<BleService> m_services;
    BlePeripheralDelegate *m_delegate = nullptr;
    std::vector<QUuid> m_askedServices;
    std::vector<QUuid> m_askedCharacteristics;
    QUuid m_characteristicsOf;
    QUuid m_readService;
    QUuid m_readCharacteristic;
    QObject m_context;   // answers still on their way die with the peripheral
};

class ScriptedBleCentral final : public BleCentral {
public:
    // Starts in the given state, which it reports from the event loop like a real central.
    ScriptedBleCentral(BleCentralDelegate &delegate, State initial);
    ~ScriptedBleCentral() override;

    // The scripted central made last, while it lives.
    static ScriptedBleCentral *current();
    // Makes scripted centrals in the given state; setUp runs on each before its first report.
    static Factory factory(State initial = State::poweredOn, std::function<void(ScriptedBleCentral &)> setUp = {});
    // While one lives, every central the process makes (BleCentral::make) is a scripted one.
    class Installed {
    public:
        explicit Installed(State initial = State::poweredOn, std::function<void(ScriptedBleCentral &)> setUp = {});
        ~Installed();
        Installed(const Installed &) = delete;
        Installed &operator=(const Installed &) = delete;
    };

    State state() const override { return m_state; }
    void scanForPeripherals(const std::vector<QUuid> &services) override;
    void stopScan() override;
    void connect(const std::shared_ptr<BlePeripheral> &peripheral) override;
    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral> &peripheral) override;

    // What was asked of it.
    int scans = 0;
    int stopScans = 0;
    bool scanning = false;
    std::vector<std::shared_ptr<BlePeripheral>> connects;
    std::vector<std::shared_ptr<BlePeripheral>> cancels;

    // Changes the state and reports it.
    void setState(State state);
    // Reports the peripheral as discovered, whether or not anything is scanning.
    void discover(const std::shared_ptr<BlePeripheral> &peripheral);
    // Reports the last connect as done, as failed, or a peripheral as disconnected.
    void answerConnect();
    void failConnect(const QString &error = u"failed"_qs);
    void disconnect(const std::shared_ptr<BlePeripheral> &peripheral, const QString &error = {});

    // While set, a peripheral advertising around: discovered whenever a scan starts, from the event
    // loop; with connectsByItself the connection is then made from the event loop too.
    std::shared_ptr<ScriptedPeripheral> advertising;
    bool connectsByItself = false;

private:
    BleCentralDelegate &m_delegate;
    State m_state = State::unknown;
    QObject m_context;
};

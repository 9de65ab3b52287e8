/*
 * Implements the central role on Qt Bluetooth, with a raw kernel socket for the L2CAP channel. The
 * central scans, filters sightings by advertised service and keeps one peripheral object per
 * address; connecting gives that object a controller, which its service and characteristic
 * requests then use. Requests build on each other: connect, discover services, discover
 * characteristics, read. Answers are posted for a later turn, the peripheral's through its report
 * gate, and dropping a peripheral closes that gate and releases its socket, services and
 * controller.
 */
#include "platform/BleCentralBluez.h"

#include "platform/BleReportGate.h"
#include "platform/BluezAddressType.h"
#include "platform/DescriptorWatch.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDBusConnection>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QPointer>
#include <QTimer>

#include <bluetooth/bluetooth.h>
#include <bluetooth/l2cap.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <variant>

namespace {

using State = BleCentral::State;
using HostMode = QBluetoothLocalDevice::HostMode;
using DiscoveryError = QBluetoothDeviceDiscoveryAgent::Error;

// How the adapter's conditions read as the central's states: its host modes, and the failures that
// scanning reports about the adapter itself.
const struct {
    // Comparing variants compares the held type before the value, so a host mode never equals a
    // scan error that happens to have the same number.
    std::variant<HostMode, DiscoveryError> condition;
    State state;
} stateTable[] = {
    {HostMode::HostPoweredOff, State::poweredOff},
    {HostMode::HostConnectable, State::poweredOn},
    {HostMode::HostDiscoverable, State::poweredOn},
    {HostMode::HostDiscoverableLimitedInquiry, State::poweredOn},
    {DiscoveryError::PoweredOffError, State::poweredOff},
    {DiscoveryError::InvalidBluetoothAdapterError, State::unsupported},
    {DiscoveryError::UnsupportedPlatformError, State::unsupported},
    {DiscoveryError::UnsupportedDiscoveryMethod, State::unsupported},
    {DiscoveryError::MissingPermissionsError, State::unauthorized},
    {DiscoveryError::LocationServiceTurnedOffError, State::unauthorized},
};

// Gives nothing for a condition without a row, and the callers differ in what they make of that:
// an unlisted host mode becomes unknown, an unlisted scan error counts as passing and leads to
// another try.
std::optional<State> stateFor(std::variant<HostMode, DiscoveryError> condition)
{
    for (const auto &row : stateTable)
        if (row.condition == condition)
            return row.state;
    return std::nullopt;
}

// One remote device, alive across connections: drop returns it to the unconnected state and
// connect gives it a fresh controller. It owns the controller, the service objects and the socket
// still connecting; the delegate is only borrowed.
class BluezPeripheral final : public BlePeripheral {
public:
    explicit BluezPeripheral(const QBluetoothDeviceInfo &info) : m_info(info) {}
    ~BluezPeripheral() override { drop(); }

    QString identifier() const override { return m_info.address().toString(); }
    const QBluetoothDeviceInfo &info() const { return m_info; }
    const std::vector<BleService> &services() const override { return m_services; }
    void setDelegate(BlePeripheralDelegate *delegate) override { m_delegate = delegate; }

    // The central's part: the GATT connection.
    void setController(QLowEnergyController *controller) { m_controller = controller; }

    // Reports about this peripheral, the central's included: a drop closes it.
    BleReportGate &gate() { return m_gate; }

    // Ends every request in flight; nothing is reported afterwards.
    void drop()
    {
        m_delegate = nullptr;
        m_gate.close();
        // The watch goes before its descriptor is closed, because the kernel may give a closed
        // number to the next file or socket opened.
        m_connecting.reset();
        if (m_pending >= 0)
            ::close(m_pending);
        m_pending = -1;
        // Deletion waits for the event loop, so a drop made while one of these objects is
        // delivering a signal does not destroy it under its own feet.
        for (auto &[uuid, service] : m_gattServices)
            service->deleteLater();
        m_gattServices.clear();
        if (m_controller) {
            // Signals are cut before the disconnect, otherwise the central would hear the
            // disconnected signal of a connection that was ended on purpose.
            QObject::disconnect(m_controller, nullptr, nullptr, nullptr);
            m_controller->disconnectFromDevice();
            m_controller->deleteLater();
            m_controller = nullptr;
        }
    }

    void discoverServices(const std::vector<QUuid> &wanted) override
    {
        if (!m_controller)
            return report([](BlePeripheralDelegate &d, BlePeripheral &p) { d.peripheralDidDiscoverServices(p, u"not connected"_qs); });
        // The connection is single-shot, so a later discovery on the same controller is not
        // answered by this handler as well. The controller looks for all services; the wanted list
        // is applied to the result, and an empty list keeps everything.
        QObject::connect(m_controller, &QLowEnergyController::discoveryFinished, &m_context, [this, wanted] {
            // The list is rebuilt from nothing, which also discards characteristics found earlier.
            m_services.clear();
            for (const QBluetoothUuid &uuid : m_controller->services())
                if (wanted.empty() || std::find(wanted.begin(), wanted.end(), QUuid(uuid)) != wanted.end())
                    m_services.push_back({uuid, {}});
            report([](BlePeripheralDelegate &d, BlePeripheral &p) { d.peripheralDidDiscoverServices(p, {}); });
        }, Qt::SingleShotConnection);
        m_controller->discoverServices();
    }

    void discoverCharacteristics(const std::vector<QUuid> &wanted, const QUuid &serviceUuid) override
    {
        // Qt returns null for a service the controller has not discovered, so discoverServices
        // must have finished first. The result does not depend on m_services, so a service that
        // was filtered out there can still be opened here.
        QLowEnergyService *service = m_controller ? m_controller->createServiceObject(QBluetoothUuid(serviceUuid)) : nullptr;
        if (!service)
            return report([serviceUuid](BlePeripheralDelegate &d, BlePeripheral &p) {
                d.peripheralDidDiscoverCharacteristics(p, {serviceUuid, {}}, u"no such service"_qs);
            });
        // Kept for readValue, which finds its service object only through this map.
        m_gattServices[serviceUuid] = service;
        // Copied into both connections below, so success and failure report in the same form, each
        // with the characteristics known at that moment.
        auto finished = [this, service, serviceUuid, wanted](const QString &error) {
            BleService found{serviceUuid, {}};
            for (const QLowEnergyCharacteristic &c : service->characteristics())
                if (wanted.empty() || std::find(wanted.begin(), wanted.end(), QUuid(c.uuid())) != wanted.end())
                    found.characteristics.push_back({c.uuid(), std::nullopt});
            // Updates the stored entry before the report is posted, so a delegate that calls
            // services() from the report sees the new characteristics.
            for (BleService &known : m_services)
                if (known.uuid == serviceUuid)
                    known.characteristics = found.characteristics;
            report([found, error](BlePeripheralDelegate &d, BlePeripheral &p) {
                d.peripheralDidDiscoverCharacteristics(p, found, error);
            });
        };
        QObject::connect(service, &QLowEnergyService::stateChanged, &m_context, [finished](QLowEnergyService::ServiceState s) {
            if (s == QLowEnergyService::RemoteServiceDiscovered)
                finished({});
        });
        QObject::connect(service, &QLowEnergyService::errorOccurred, &m_context, [finished](QLowEnergyService::ServiceError) {
            finished(u"service error"_qs);
        });
        // Values are skipped to spare a read of each characteristic; they stay empty here and are
        // fetched one at a time by readValue.
        service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
    }

    void readValue(const QUuid &serviceUuid, const QUuid &characteristicUuid) override
    {
        // A service whose characteristics were not asked for is missing from the map and ends in
        // the same error as an unknown characteristic, since a default-made characteristic is
        // invalid.
        const auto found = m_gattServices.find(serviceUuid);
        QLowEnergyService *service = found == m_gattServices.end() ? nullptr : found->second.data();
        const QLowEnergyCharacteristic characteristic =
            service ? service->characteristic(QBluetoothUuid(characteristicUuid)) : QLowEnergyCharacteristic();
        if (!characteristic.isValid())
            return report([characteristicUuid](BlePeripheralDelegate &d, BlePeripheral &p) {
                d.peripheralDidUpdateValue(p, {characteristicUuid, std::nullopt}, u"no such characteristic"_qs);
            });
        QObject::connect(service, &QLowEnergyService::characteristicRead, &m_context,
                         [this](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                             report([read = BleCharacteristic{c.uuid(), value}](BlePeripheralDelegate &d, BlePeripheral &p) {
                                 d.peripheralDidUpdateValue(p, read, {});
                             });
                         }, Qt::SingleShotConnection);
        QObject::connect(service, &QLowEnergyService::errorOccurred, &m_context,
                         [this, characteristicUuid](QLowEnergyService::ServiceError error) {
                             if (error != QLowEnergyService::CharacteristicReadError)
                                 return;
                             report([characteristicUuid](BlePeripheralDelegate &d, BlePeripheral &p) {
                                 d.peripheralDidUpdateValue(p, {characteristicUuid, std::nullopt}, u"read failed"_qs);
                             });
                         });
        service->readCharacteristic(characteristic);
    }

    void openL2capChannel(quint16 psm) override
    {
        // BlueZ is asked for the address's kind without waiting for it; a drop in between ends it.
        const quint64 generation = m_gate.generation();
        BluezAddressType::lookup(QDBusConnection::systemBus(), u"org.bluez"_qs, m_info.address().toString(), &m_context,
                                 [this, generation, psm](std::optional<BluezAddressType::Kind> kind) {
                                     // An empty kind compares unequal to randomAddress, so when
                                     // the lookup gives no answer the address is treated as
                                     // public.
                                     if (generation == m_gate.generation())
                                         connectChannel(psm, kind == BluezAddressType::Kind::randomAddress);
                                 });
    }

private:
    // Starts a connect that finishes later. Until then m_pending owns the socket and m_connecting
    // watches it; a second request closes the waiting socket and takes its place, and only the
    // newer one is reported.
    void connectChannel(quint16 psm, bool randomAddress)
    {
        const int fd = openL2capLeSocket(m_info.address().toUInt64(), randomAddress, psm);
        if (fd < 0)
            return reportChannel(-1, QString::fromLocal8Bit(std::strerror(errno)));
        if (m_pending >= 0)
            ::close(m_pending);
        m_pending = fd;
        // The connection completes (or fails) when the socket turns writable.
        m_connecting = std::make_unique<DescriptorWatch>(fd, nullptr, [this] {
            m_connecting.reset();
            int error = 0;
            socklen_t length = sizeof error;
            // Writable only means that the attempt is over; SO_ERROR tells how. Zero means
            // connected, while ECONNREFUSED, for example, becomes the error text of a report
            // without a channel.
            if (::getsockopt(m_pending, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            // Ownership leaves m_pending at once, so a later drop cannot close a descriptor that
            // has passed to a channel.
            const int fd = std::exchange(m_pending, -1);
            if (error != 0) {
                ::close(fd);
                reportChannel(-1, QString::fromLocal8Bit(std::strerror(error)));
            } else {
                reportChannel(fd, {});
            }
        });
        m_connecting->setWriteWanted(true);
    }

    // The delegate is looked up when the posted call runs, not when it is posted, so one that was
    // cleared in between hears nothing.
    template <typename Report>
    void report(Report call)
    {
        // Never from inside the request, and never for a peripheral dropped meanwhile.
        m_gate.post([this, call] {
            if (m_delegate)
                call(*m_delegate, *this);
        });
    }

    void reportChannel(int fd, const QString &error)
    {
        // The channel takes the descriptor before the report is posted. If the report is
        // discarded, the last reference goes with it and the socket is closed.
        auto channel = fd >= 0 ? std::make_shared<BleChannel>(fd) : nullptr;
        report([channel, error](BlePeripheralDelegate &d, BlePeripheral &p) { d.peripheralDidOpenL2capChannel(p, channel, error); });
    }

    QBluetoothDeviceInfo m_info;
    BlePeripheralDelegate *m_delegate = nullptr;
    std::vector<BleService> m_services;
    QLowEnergyController *m_controller = nullptr;
    std::map<QUuid, QPointer<QLowEnergyService>> m_gattServices;
    std::unique_ptr<DescriptorWatch> m_connecting;
    int m_pending = -1;
    // Receiver of the Qt connections made here; destroying it ends them before the members
    // declared above it are gone.
    QObject m_context;
    BleReportGate m_gate;
};

// Combines two sources of state, the adapter's host mode and the errors of scanning, into m_state.
// m_scanning records what the delegate wants, which can differ from whether the agent is running,
// and decides whether a scan that ended is started again.
class BluezCentral final : public BleCentral {
public:
    explicit BluezCentral(BleCentralDelegate &delegate)
        : m_delegate(delegate)
    {
        if (m_adapter.isValid()) {
            // Set directly rather than through setState, because the report queued at the end of
            // the constructor already announces it.
            m_state = stateFor(m_adapter.hostMode()).value_or(State::unknown);
            QObject::connect(&m_adapter, &QBluetoothLocalDevice::hostModeStateChanged, &m_context,
                             [this](HostMode mode) { setState(stateFor(mode).value_or(State::unknown)); });
        } else {
            m_state = State::unsupported;   // no adapter, or no BlueZ to ask
        }
        QObject::connect(&m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, &m_context,
                         [this](const QBluetoothDeviceInfo &info) { seen(info); });
        QObject::connect(&m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, &m_context,
                         [this](const QBluetoothDeviceInfo &info) { seen(info); });
        QObject::connect(&m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, &m_context,
                         [this](DiscoveryError error) {
                             if (!m_adapter.isValid())
                                 return;   // unsupported already, whatever scanning says
                             if (const auto state = stateFor(error))
                                 setState(*state);
                             else if (m_scanning)   // a passing failure (I/O): try again shortly
                                 QTimer::singleShot(2000, &m_context, [this] {
                                     // Both are checked again, since within the two seconds the
                                     // scan may have been stopped or started anew.
                                     if (m_scanning && !m_agent.isActive())
                                         m_agent.start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
                                 });
                         });
        // A scan that ended by itself goes on while one is wanted.
        QObject::connect(&m_agent, &QBluetoothDeviceDiscoveryAgent::finished, &m_context, [this] {
            // With the adapter off, a restart would only fail again. Nothing here resumes the scan
            // when power returns, so the delegate asks again once it is told of poweredOn.
            if (m_scanning && m_state == State::poweredOn)
                m_agent.start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
        });
        m_agent.setLowEnergyDiscoveryTimeout(0);   // until stopped
        later([this] { m_delegate.centralDidUpdateState(); });
    }

    ~BluezCentral() override
    {
        // Others may still hold these peripherals, and their controllers' posted reports refer to
        // this central, so each is dropped rather than just released.
        for (auto &[address, peripheral] : m_known)
            peripheral->drop();
    }

    State state() const override { return m_state; }

    void scanForPeripherals(const std::vector<QUuid> &services) override
    {
        // The list is read at each sighting, so a running scan takes up new services without a
        // restart. An empty list matches no device, unlike in the discovery requests, where it
        // means everything.
        m_wanted = services;
        m_scanning = true;
        if (!m_agent.isActive())
            m_agent.start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    }

    void stopScan() override
    {
        // Cleared before the agent stops, so that a finish arriving from the stop does not start
        // the next scan.
        m_scanning = false;
        if (m_agent.isActive())
            m_agent.stop();
    }

    void connect(const std::shared_ptr<BlePeripheral> &peripheral) override
    {
        // The cast is unchecked: the peripheral must be non-null and come from a central of this
        // kind.
        auto *bluez = static_cast<BluezPeripheral *>(peripheral.get());
        // Ends an earlier connection or attempt. This also clears the peripheral's delegate, so
        // setDelegate belongs after connect.
        bluez->drop();
        QLowEnergyController *controller = QLowEnergyController::createCentral(bluez->info());
        bluez->setController(controller);
        // A strong reference in these handlers would form a circle, as the peripheral owns the
        // controller and the controller's connections would own the peripheral.
        const std::weak_ptr<BlePeripheral> weak = peripheral;
        // Shared by the three handlers to tell a failed attempt from a lost connection: an error
        // before connected is a failure to connect, an error after it is left to the disconnected
        // signal, and a disconnect without an earlier connected is not reported.
        auto connected = std::make_shared<bool>(false);
        // Through the peripheral's gate: once its connection is cancelled, nothing of it is reported.
        const auto report = [this, weak](auto call) {
            if (auto p = weak.lock())
                static_cast<BluezPeripheral *>(p.get())->gate().post([this, p, call] { call(m_delegate, p); });
        };
        QObject::connect(controller, &QLowEnergyController::connected, &m_context, [report, connected] {
            *connected = true;
            report([](BleCentralDelegate &d, const std::shared_ptr<BlePeripheral> &p) { d.centralDidConnect(p); });
        });
        QObject::connect(controller, &QLowEnergyController::errorOccurred, &m_context, [report, connected, controller] {
            if (*connected)
                return;
            report([error = controller->errorString()](BleCentralDelegate &d, const std::shared_ptr<BlePeripheral> &p) {
                d.centralDidFailToConnect(p, error);
            });
        });
        QObject::connect(controller, &QLowEnergyController::disconnected, &m_context, [report, connected] {
            if (*connected)
                report([](BleCentralDelegate &d, const std::shared_ptr<BlePeripheral> &p) { d.centralDidDisconnect(p, {}); });
        });
        controller->connectToDevice();
    }

    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral> &peripheral) override
    {
        static_cast<BluezPeripheral *>(peripheral.get())->drop();
    }

private:
    // Runs the work on a later turn of the event loop; Qt discards it if m_context is destroyed
    // first.
    void later(std::function<void()> work) { QMetaObject::invokeMethod(&m_context, std::move(work), Qt::QueuedConnection); }

    void setState(State state)
    {
        // Different host modes can share a state: going from connectable to discoverable stays
        // poweredOn and reports nothing.
        if (state == m_state)
            return;
        m_state = state;
        // The report carries no state. After two quick changes the delegate is called twice and
        // reads the latest state both times.
        later([this] { m_delegate.centralDidUpdateState(); });
    }

    // Handles first sightings and updates alike, so the delegate can be told of the same device
    // many times during one scan and must expect repeats.
    void seen(const QBluetoothDeviceInfo &info)
    {
        // The flag is tested as a bit, so a device that offers both classic and low energy passes
        // too.
        if (!m_scanning || !(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
            return;
        const QList<QBluetoothUuid> advertised = info.serviceUuids();
        const bool matches = std::any_of(m_wanted.begin(), m_wanted.end(), [&](const QUuid &uuid) {
            return advertised.contains(QBluetoothUuid(uuid));
        });
        if (!matches)
            return;
        // A new address creates an empty entry, filled below. Later sightings reuse the object, so
        // the delegate can recognise a device by its pointer, and a connected peripheral is not
        // replaced by a second one.
        std::shared_ptr<BluezPeripheral> &peripheral = m_known[info.address().toString()];
        if (!peripheral)
            peripheral = std::make_shared<BluezPeripheral>(info);
        later([this, p = std::shared_ptr<BlePeripheral>(peripheral)] {
            // Checked again because stopScan may have been called after the sighting was queued.
            if (m_scanning)
                m_delegate.centralDidDiscover(p);
        });
    }

    BleCentralDelegate &m_delegate;
    QBluetoothLocalDevice m_adapter;
    QBluetoothDeviceDiscoveryAgent m_agent;
    State m_state = State::unknown;
    bool m_scanning = false;
    std::vector<QUuid> m_wanted;
    std::map<QString, std::shared_ptr<BluezPeripheral>> m_known;
    QObject m_context;   // declared last: destroyed first, so nothing queued reaches a dead member
};

} // namespace

// Has the signature of BleCentral::Factory, so it can be passed to installFactory as it is.
std::unique_ptr<BleCentral> makeBluezCentral(BleCentralDelegate &delegate)
{
    return std::make_unique<BluezCentral>(delegate);
}

// Returns a non-blocking socket that is connected or still connecting, which the caller owns and
// must wait on, or -1 with the reason in errno.
int openL2capLeSocket(quint64 address, bool randomAddress, quint16 psm)
{
    const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, BTPROTO_L2CAP);
    if (fd < 0)
        return -1;
    // Bound as LE, so the kernel opens a credit-based channel rather than a classic one.
    sockaddr_l2 local{};
    local.l2_family = AF_BLUETOOTH;
    local.l2_bdaddr_type = BDADDR_LE_PUBLIC;
    sockaddr_l2 remote{};
    remote.l2_family = AF_BLUETOOTH;
    // Bluetooth socket addresses hold the PSM in little-endian order, whatever the host's own
    // order is.
    remote.l2_psm = htobs(psm);
    remote.l2_bdaddr_type = randomAddress ? BDADDR_LE_RANDOM : BDADDR_LE_PUBLIC;
    // With the value 0x010203040506, b[0] becomes 0x06 and b[5] becomes 0x01.
    for (int i = 0; i < 6; ++i)   // least significant byte first
        remote.l2_bdaddr.b[i] = quint8(address >> (8 * i));
    // EINPROGRESS is the normal answer of a non-blocking connect, so it counts as started, not as
    // failed.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        // Saved because close may overwrite errno, from which connectChannel makes its error text.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

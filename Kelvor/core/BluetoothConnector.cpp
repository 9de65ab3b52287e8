/*
 * Searches for a host as a chain of callbacks in which each report starts the next step: a
 * powered-on central scans, a discovery connects, and the connection leads through the service,
 * the characteristic and its value to a channel. The held peripheral is the state they share:
 * while there is one no scan starts, and reports about another are ignored. A step that cannot go
 * on calls retry(), which lets the peripheral go and schedules a new scan. Error texts are not
 * consulted; the steps judge by what was delivered.
 */
#include "Kelvor/core/BluetoothConnector.h"

#include "Kelvor/core/AppLog.h"

namespace {

// These lines belong with the links' own.
void log(const QString &line)
{
    AppLog::log(line, u"Links");
}

} // namespace

// The constructor is private, so make_shared cannot call it; shared ownership is what makes
// weak_from_this() in retry() work.
std::shared_ptr<BluetoothConnector> BluetoothConnector::make(BleCentral::Factory central, Schedule schedule)
{
    return std::shared_ptr<BluetoothConnector>(new BluetoothConnector(std::move(central), std::move(schedule)));
}

BluetoothConnector::BluetoothConnector(BleCentral::Factory central, Schedule schedule)
    : m_makeCentral(std::move(central))
    , m_schedule(std::move(schedule))
{
    if (!m_makeCentral)
        m_makeCentral = [](BleCentralDelegate &delegate) { return BleCentral::make(delegate); };
    if (!m_schedule)
        m_schedule = MainQueue::after;
}

BluetoothConnector::~BluetoothConnector()
{
    // Others may keep the peripheral alive longer than this object, so it must not go on pointing
    // here.
    if (m_peripheral)
        m_peripheral->setDelegate(nullptr);
}

bool BluetoothConnector::mayScan() const
{
    return m_running && !m_peripheral && m_central && m_central->state() == BleCentral::State::poweredOn;
}

void BluetoothConnector::start()
{
    m_running = true;
    if (!m_central) {
        m_central = m_makeCentral(*this);   // scanning starts from its first state report
        return;
    }
    scan();
}

void BluetoothConnector::stop()
{
    // Cleared first, so a retry step still waiting finds mayScan() false, unless start() has run
    // again by then. The central is kept for that next start.
    m_running = false;
    if (m_central)
        m_central->stopScan();
    dropPeripheral();
}

void BluetoothConnector::retry()
{
    dropPeripheral();
    // Several retries schedule several steps; each scans only if nothing was found meanwhile.
    m_schedule(retryDelay, [weak = weak_from_this()] {
        // The waiting step holds only a weak reference, so it neither keeps the connector alive
        // nor touches one that is gone.
        if (auto self = weak.lock())
            self->scan();
    });
}

void BluetoothConnector::scan()
{
    if (mayScan())
        m_central->scanForPeripherals({serviceUUID});
}

void BluetoothConnector::dropPeripheral()
{
    if (!m_peripheral)
        return;
    // The member is emptied before the cancel, so a disconnect report caused by it fails holds()
    // and starts no retry. The local reference keeps the object alive for the call.
    const std::shared_ptr<BlePeripheral> dropped = std::exchange(m_peripheral, nullptr);
    if (m_central)
        m_central->cancelPeripheralConnection(dropped);
}

void BluetoothConnector::centralDidUpdateState()
{
    log(u"bluetooth state "_qs + QString::number(toRaw(m_central->state())));
    // Called for every state; mayScan() lets only a powered-on one through.
    scan();
}

void BluetoothConnector::centralDidDiscover(const std::shared_ptr<BlePeripheral> &peripheral)
{
    if (m_peripheral || !peripheral)
        return;
    // The first host seen wins; its advertisement and signal strength are not weighed.
    log(u"bluetooth found "_qs + AppLog::escaped(peripheral->identifier()));   // as the radio reported it
    m_central->stopScan();
    // Held before connecting, so that even a report made from within connect() passes holds().
    m_peripheral = peripheral;
    m_central->connect(peripheral);
}

bool BluetoothConnector::holds(const BlePeripheral *peripheral) const
{
    // A report that was on its way when the peripheral was dropped speaks of nothing we hold.
    return peripheral && m_peripheral.get() == peripheral;
}

void BluetoothConnector::centralDidConnect(const std::shared_ptr<BlePeripheral> &peripheral)
{
    if (!holds(peripheral.get()))
        return;
    peripheral->setDelegate(this);
    peripheral->discoverServices({serviceUUID});
}

void BluetoothConnector::centralDidFailToConnect(const std::shared_ptr<BlePeripheral> &peripheral, const QString &)
{
    if (holds(peripheral.get()))
        retry();
}

void BluetoothConnector::centralDidDisconnect(const std::shared_ptr<BlePeripheral> &peripheral, const QString &)
{
    // The peripheral stays held after its channel is handed over, so losing it later starts a new
    // search too.
    if (holds(peripheral.get()))
        retry();
}

void BluetoothConnector::peripheralDidDiscoverServices(BlePeripheral &peripheral, const QString &)
{
    if (!holds(&peripheral))
        return;
    for (const BleService &service : peripheral.services()) {
        if (service.uuid == serviceUUID) {
            peripheral.discoverCharacteristics({psmCharacteristicUUID}, service.uuid);
            return;
        }
    }
    // An empty service list, as a failed discovery may leave, ends here as well.
    retry();
}

void BluetoothConnector::peripheralDidDiscoverCharacteristics(BlePeripheral &peripheral, const BleService &service,
                                                              const QString &)
{
    if (!holds(&peripheral))
        return;
    for (const BleCharacteristic &characteristic : service.characteristics) {
        if (characteristic.uuid == psmCharacteristicUUID) {
            peripheral.readValue(service.uuid, characteristic.uuid);
            return;
        }
    }
    retry();
}

void BluetoothConnector::peripheralDidUpdateValue(BlePeripheral &peripheral, const BleCharacteristic &characteristic,
                                                  const QString &)
{
    if (!holds(&peripheral))
        return;
    const std::optional<QByteArray> &value = characteristic.value;
    // The number needs both bytes: 0x85 0x00 gives 0x85 | 0x00 << 8 = 133. The quint8 casts keep a
    // byte of 0x80 or more from being sign-extended into the high byte.
    if (!value || value->size() < 2) {
        retry();
        return;
    }
    // Little-endian; anything after the two bytes is ignored.
    const auto psm = quint16(quint8(value->at(0)) | (quint8(value->at(1)) << 8));
    peripheral.openL2capChannel(psm);
}

void BluetoothConnector::peripheralDidOpenL2capChannel(BlePeripheral &peripheral, std::shared_ptr<BleChannel> channel,
                                                       const QString &)
{
    if (!holds(&peripheral))
        return;   // the channel closes with the last reference to it
    // A channel that comes with an error is still a channel.
    if (!channel) {
        retry();
        return;
    }
    // The peripheral is not released here, so no scan runs while the channel is in use; stop(),
    // retry() or a disconnect releases it.
    if (onChannel)
        onChannel(std::move(channel));
}

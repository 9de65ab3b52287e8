/*
 * Plays both the Bluetooth LE central and its peripherals. A request is counted and its arguments
 * are stored; an answer method then builds the reply from those arguments and the GATT table and
 * hands it to the delegate. The test calls the answer methods itself, or the automatic modes queue
 * them on the event loop, so that a delegate is not called back from inside its own request.
 * Services must be answered before characteristics, because the second step fills in what the
 * first one found. Installed puts the scripted central in place through the BleCentral factory.
 */
#include "peers/ScriptedBleCentral.h"

#include "Kelvor/core/BluetoothConnector.h"

#include <QMetaObject>

#include <algorithm>

namespace {

// Not owned: the constructor sets it and the destructor clears it.
ScriptedBleCentral *currentCentral = nullptr;

// An empty list asks for everything, so it matches each uuid.
bool asked(const std::vector<QUuid> &wanted, const QUuid &uuid)
{
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), uuid) != wanted.end();
}

} // namespace

ScriptedPeripheral::ScriptedPeripheral(const QString &identifier, std::vector<BleService> gatt)
    : m_identifier(identifier)
    , m_gatt(std::move(gatt))
{
}

std::vector<BleService> ScriptedPeripheral::hostGatt(const QByteArray &psmValue)
{
    return {{BluetoothConnector::serviceUUID, {{BluetoothConnector::psmCharacteristicUUID, psmValue}}}};
}

// m_context is the receiver of the queued call, and Qt drops calls still pending for a destroyed
// receiver. That is what makes capturing this in the answers possible.
void ScriptedPeripheral::later(std::function<void()> answer)
{
    QMetaObject::invokeMethod(&m_context, std::move(answer), Qt::QueuedConnection);
}

void ScriptedPeripheral::discoverServices(const std::vector<QUuid> &services)
{
    // Counted and stored before an answer is queued, since the answer reads the stored filter when
    // it runs. Two requests in a row are therefore both answered with the filter of the second.
    ++requests.services;
    m_askedServices = services;
    if (answersByItself)
        later([this] { answerServices(); });
}

void ScriptedPeripheral::discoverCharacteristics(const std::vector<QUuid> &characteristics, const QUuid &service)
{
    ++requests.characteristics;
    m_askedCharacteristics = characteristics;
    m_characteristicsOf = service;
    if (answersByItself)
        later([this] { answerCharacteristics(); });
}

void ScriptedPeripheral::readValue(const QUuid &service, const QUuid &characteristic)
{
    ++requests.reads;
    m_readService = service;
    m_readCharacteristic = characteristic;
    if (answersByItself)
        later([this] { answerValue(); });
}

void ScriptedPeripheral::openL2capChannel(quint16 psm)
{
    requests.channels.push_back(psm);
    // The PSM travels with the answer, unlike the arguments of the other requests, so several
    // channels can be pending at once. channelFor is looked up when the answer runs and may be set
    // after the request.
    if (answersByItself)
        later([this, psm] { answerChannel(channelFor ? channelFor(psm) : nullptr); });
}

void ScriptedPeripheral::answerServices()
{
    // The list is rebuilt from scratch, so characteristics found earlier are gone and must be
    // discovered again. Each service starts with an empty characteristic list.
    m_services.clear();
    for (const BleService &service : m_gatt)
        if (asked(m_askedServices, service.uuid))
            m_services.push_back({service.uuid, {}});
    if (m_delegate)
        m_delegate->peripheralDidDiscoverServices(*this, {});
}

void ScriptedPeripheral::answerCharacteristics()
{
    BleService *known = nullptr;
    for (BleService &service : m_services)
        if (service.uuid == m_characteristicsOf)
            known = &service;
    const auto table = std::find_if(m_gatt.begin(), m_gatt.end(),
                                    [&](const BleService &service) { return service.uuid == m_characteristicsOf; });
    // A service that was not discovered first, or is not in the table, gets no report at all.
    if (!known || table == m_gatt.end())
        return;
    known->characteristics.clear();
    // The values are left out, so the delegate has to read them with readValue.
    for (const BleCharacteristic &characteristic : table->characteristics)
        if (asked(m_askedCharacteristics, characteristic.uuid))
            known->characteristics.push_back({characteristic.uuid, std::nullopt});
    if (m_delegate)
        m_delegate->peripheralDidDiscoverCharacteristics(*this, *known, {});
}

void ScriptedPeripheral::answerValue()
{
    // The value goes into a copy made for this report and not into services(). A characteristic
    // missing from the table is still reported, with no value and an empty error.
    BleCharacteristic read{m_readCharacteristic, std::nullopt};
    for (const BleService &service : m_gatt)
        if (service.uuid == m_readService)
            for (const BleCharacteristic &characteristic : service.characteristics)
                if (characteristic.uuid == m_readCharacteristic)
                    read.value = characteristic.value;
    if (m_delegate)
        m_delegate->peripheralDidUpdateValue(*this, read, {});
}

void ScriptedPeripheral::answerChannel(std::shared_ptr<BleChannel> channel, const QString &error)
{
    if (m_delegate)
        m_delegate->peripheralDidOpenL2capChannel(*this, std::move(channel), error);
}

ScriptedBleCentral::ScriptedBleCentral(BleCentralDelegate &delegate, State initial)
    : m_delegate(delegate)
    , m_state(initial)
{
    currentCentral = this;
    // Queued, so that the delegate's owner can finish storing the new central before it hears of
    // the state. The delegate must outlive this object, which holds a plain reference to it.
    QMetaObject::invokeMethod(
        &m_context, [this] { m_delegate.centralDidUpdateState(); }, Qt::QueuedConnection);
}

ScriptedBleCentral::~ScriptedBleCentral()
{
    // A newer central may have taken the place already, and it must stay current when an older one
    // goes.
    if (currentCentral == this)
        currentCentral = nullptr;
}

ScriptedBleCentral *ScriptedBleCentral::current()
{
    return currentCentral;
}

ScriptedBleCentral::Installed::Installed(State initial, std::function<void(ScriptedBleCentral &)> setUp)
{
    BleCentral::installFactory(factory(initial, std::move(setUp)));
}

ScriptedBleCentral::Installed::~Installed()
{
    // An empty factory is installed whatever was there before, so these objects do not nest: the
    // first one destroyed ends the scripting.
    BleCentral::installFactory({});
}

BleCentral::Factory ScriptedBleCentral::factory(State initial, std::function<void(ScriptedBleCentral &)> setUp)
{
    return [initial, setUp](BleCentralDelegate &delegate) {
        auto central = std::make_unique<ScriptedBleCentral>(delegate, initial);
        // The constructor has just queued the first state report, so setUp still runs ahead of it
        // and can fill in advertising or connectsByItself in time.
        if (setUp)
            setUp(*central);
        return central;
    };
}

void ScriptedBleCentral::scanForPeripherals(const std::vector<QUuid> &)
{
    ++scans;
    scanning = true;
    if (advertising) {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                // Both are checked again because the scan may have been stopped, or the peripheral
                // taken away, while the call was queued.
                if (scanning && advertising)
                    m_delegate.centralDidDiscover(advertising);
            },
            Qt::QueuedConnection);
    }
}

void ScriptedBleCentral::stopScan()
{
    ++stopScans;
    scanning = false;
}

void ScriptedBleCentral::connect(const std::shared_ptr<BlePeripheral> &peripheral)
{
    connects.push_back(peripheral);
    if (connectsByItself) {
        QMetaObject::invokeMethod(
            &m_context,
            [this, weak = std::weak_ptr<BlePeripheral>(peripheral), since = cancels.size()] {
                // Only a cancel of this attempt counts: a peripheral dropped before may be connected again.
                auto peripheral = weak.lock();
                const auto attempt = cancels.begin() + qsizetype(since);
                const bool cancelled = std::find(attempt, cancels.end(), peripheral) != cancels.end();
                if (peripheral && !cancelled)
                    m_delegate.centralDidConnect(peripheral);
            },
            Qt::QueuedConnection);
    }
}

void ScriptedBleCentral::cancelPeripheralConnection(const std::shared_ptr<BlePeripheral> &peripheral)
{
    // The peripheral must not be null. To be heard again after a reconnect it needs its delegate
    // set anew.
    cancels.push_back(peripheral);
    peripheral->setDelegate(nullptr);   // a dropped peripheral reports nothing more
}

void ScriptedBleCentral::setState(State state)
{
    // Stored first, because the delegate is likely to ask state() from within the report.
    m_state = state;
    m_delegate.centralDidUpdateState();
}

void ScriptedBleCentral::discover(const std::shared_ptr<BlePeripheral> &peripheral)
{
    m_delegate.centralDidDiscover(peripheral);
}

void ScriptedBleCentral::answerConnect()
{
    // Takes the latest connect and does nothing if there was none. Cancels are not looked at, so a
    // test can deliver an answer that comes too late.
    if (!connects.empty())
        m_delegate.centralDidConnect(connects.back());
}

void ScriptedBleCentral::failConnect(const QString &error)
{
    if (!connects.empty())
        m_delegate.centralDidFailToConnect(connects.back(), error);
}

void ScriptedBleCentral::disconnect(const std::shared_ptr<BlePeripheral> &peripheral, const QString &error)
{
    // Goes out whether or not the peripheral was connected, and leaves its delegate in place.
    m_delegate.centralDidDisconnect(peripheral, error);
}

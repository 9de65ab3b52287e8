/*
 * Makes a central through the factory installed last, or falls back to one that reports the
 * unsupported state once and finds nothing. The factory is looked up at each make, so it must be
 * installed before the first central is wanted.
 */
#include "platform/BleCentral.h"

#include <QMetaObject>
#include <QObject>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where no Bluetooth stack was installed (the widget program, tests that use none): one state
// report, unsupported, and nothing ever found.
class UnsupportedCentral final : public BleCentral {
public:
    // The report is queued, so the delegate is not called while it is still making its central.
    explicit UnsupportedCentral(BleCentralDelegate &delegate)
    {
        QMetaObject::invokeMethod(
            &m_context, [&delegate] { delegate.centralDidUpdateState(); }, Qt::QueuedConnection);
    }

    State state() const override { return State::unsupported; }
    void scanForPeripherals(const std::vector<QUuid> &) override {}
    void stopScan() override {}
    void connect(const std::shared_ptr<BlePeripheral> &) override {}
    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral> &) override {}

private:
    QObject m_context;   // the queued report dies with the central
};

// A function-local static is built at first use, whatever the order of static initialisation.
BleCentral::Factory &installedFactory()
{
    static BleCentral::Factory factory;
    return factory;
}

} // namespace

BleChannel::BleChannel(int descriptor)
    : m_descriptor(descriptor)
{
    if (m_descriptor >= 0) {
        // The old flags are read first so that only O_NONBLOCK is added.
        const int flags = ::fcntl(m_descriptor, F_GETFL);
        if (flags >= 0)
            ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK);
    }
}

BleChannel::~BleChannel()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::unique_ptr<BleCentral> BleCentral::make(BleCentralDelegate &delegate)
{
    // An empty factory tests false and leads to the fallback.
    if (const Factory &factory = installedFactory())
        return factory(delegate);
    return std::make_unique<UnsupportedCentral>(delegate);
}

void BleCentral::installFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

int toRaw(BleCentral::State state)
{
    return int(state);
}

#include "Kelvor/client/BluetoothSession.h"

#include "Kelvor/core/BluetoothConnector.h"

namespace {

// The id of the one Bluetooth link; a new channel replaces the link under it.
const QString bluetoothLinkID = QStringLiteral("bluetooth");

} // namespace

BluetoothSession::BluetoothSession(ClientContext context) : m_context(std::move(context)) {}

BluetoothSession::~BluetoothSession() = default;

BluetoothConnector &BluetoothSession::connector()
{
    if (!m_connector) {
        m_connector = BluetoothConnector::make({}, m_context.after);
        m_connector->onChannel = [self = weak_from_this()](std::shared_ptr<BleChannel> channel) {
            if (auto session = self.lock())
                session->channelOpened(std::move(channel));
        };
    }
    return *m_connector;
}

void BluetoothSession::want(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    if (on)
        connector().start();
    else
        connector().stop();
}

void BluetoothSession::linkClosed()
{
    // Whether it is still wanted is asked when the delayed scan falls due, not now.
    connector().retry();
}

void BluetoothSession::channelOpened(std::shared_ptr<BleChannel> channel)
{
    const std::optional<QString> key = secret ? secret() : std::nullopt;
    // Without the secret the host could not be told apart from a stranger: the channel goes
    // unused, and closes as it is released here.
    if (!key || !attach)
        return;
    attach(Link::overChannel(std::move(channel), bluetoothLinkID, *key));
}

#pragma once

// The Bluetooth way to the selected Mac: the connector runs exactly while it is wanted (the
// connection object runs and a Mac is selected), and each channel it opens becomes the link
// "bluetooth" in the owner's pool, while the selected Mac's secret is known. A Bluetooth link that
// closes sends the connector looking for the Mac again.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/core/Links.h"

#include <QString>

#include <memory>
#include <optional>

class BleChannel;
class BluetoothConnector;

class BluetoothSession : public std::enable_shared_from_this<BluetoothSession> {
public:
    explicit BluetoothSession(ClientContext context);
    ~BluetoothSession();
    BluetoothSession(const BluetoothSession &) = delete;
    BluetoothSession &operator=(const BluetoothSession &) = delete;

    // Set once by the owner, which each of them holds weakly. A channel the connector opened is
    // used only while secret() gives the selected Mac's secret (none: stopped, or no secret); the
    // link made over it goes to attach.
    std::function<std::optional<QString>()> secret;
    std::function<void(const std::shared_ptr<Link> &)> attach;

    bool isOn() const { return m_on; }
    // Starts or stops the connector so that it runs exactly while wanted.
    void want(bool on);
    // A Bluetooth link closed: the connector looks for the Mac again.
    void linkClosed();

private:
    BluetoothConnector &connector();
    void channelOpened(std::shared_ptr<BleChannel> channel);

    ClientContext m_context;
    bool m_on = false;
    // Made on first use, for the session's whole life; its central comes from the process's
    // installed Bluetooth stack.
    std::shared_ptr<BluetoothConnector> m_connector;
};

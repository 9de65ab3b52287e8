#pragma once

// The Bluetooth way to the selected Mac: the connector runs exactly while it is wanted (the
// connection object runs and a Mac is selected), and each channel it opens becomes the link
// "bluetooth" in the owner's pool. Until the Bluetooth work fills it, no connector runs.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/core/Links.h"

#include <QString>

#include <memory>
#include <optional>

class BluetoothSession : public std::enable_shared_from_this<BluetoothSession> {
public:
    explicit BluetoothSession(ClientContext context);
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
    void start();
    void stop();
    void retry();

    ClientContext m_context;
    bool m_on = false;
};

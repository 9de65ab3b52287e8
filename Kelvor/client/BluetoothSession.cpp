#include "Kelvor/client/BluetoothSession.h"

BluetoothSession::BluetoothSession(ClientContext context) : m_context(std::move(context)) {}

void BluetoothSession::want(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    if (on)
        start();
    else
        stop();
}

void BluetoothSession::linkClosed()
{
    retry();
}

void BluetoothSession::start() {}

void BluetoothSession::stop() {}

void BluetoothSession::retry() {}

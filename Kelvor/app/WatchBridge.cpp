#include "Kelvor/app/WatchBridge.h"

#include "Kelvor/client/RemoteClient.h"

WatchBridge &WatchBridge::shared()
{
    static WatchBridge *instance = new WatchBridge;
    return *instance;
}

bool WatchBridge::isSupported()
{
    return false;
}

void WatchBridge::activate() {}

void WatchBridge::publish() {}

#pragma once

// The phone's end of the link to the watch app. For now it holds the connection object that watch
// input will drive and takes the requests to publish the device list; the watch connection itself
// is not there yet on this platform, so activation and publishing do nothing.

#include <QObject>
#include <QPointer>

class RemoteClient;

class WatchBridge : public QObject {
    Q_OBJECT
public:
    // The one bridge of the process, created on first use and never released.
    static WatchBridge &shared();

    // Weak: the bridge never keeps the connection object alive.
    QPointer<RemoteClient> client;

    // Whether this device can talk to a watch at all.
    static bool isSupported();
    // Starts the watch connection with this bridge receiving its events.
    void activate();
    // Sends the device list, the selection and the connected flag to the watch.
    void publish();

private:
    WatchBridge() = default;
};

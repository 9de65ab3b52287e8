#pragma once

// The interface every TV driver (LG, Samsung, Android TV) implements, one object per connection
// attempt, held through std::shared_ptr.
//
// What every driver does, and what owners rely on:
// - Owners create the driver for one TVDevice, assign onState, call connect, call send any number
//   of times (before or after connected), and call disconnect before releasing it. A driver does
//   not disconnect on destruction.
// - connect clears the stopped flag, reports connecting first, then opens its connection.
// - Then, as they happen: waitingForApproval or needsCode (any number of times while pairing),
//   then connected once the TV accepts commands, or failed with a ready sentence. After failed a
//   driver does not reconnect; that is the owner's decision (Android TV's wrong code is the one
//   failure followed by needsCode again).
// - Until the driver can send (connected; for LG, once both of its sockets exist) send queues the
//   command, at most 20 of them; a command arriving while 20 wait is dropped. On becoming
//   connected the driver first reports connected, then sends the queue in order and empties it.
//   From then on each command goes out at once; a command the brand has no form for is ignored.
// - disconnect sets the stopped flag, closes and forgets every connection; whatever the old
//   connections report afterwards is ignored, so no state is reported after disconnect.
// - Everything, onState included, runs on the main thread.
//
// A driver that is also a QObject calls QObject::connect by its full name, since connect here
// hides it.

#include "Kelvor/core/TVModel.h"

#include <QString>

#include <functional>

class TVDriver {
public:
    virtual ~TVDriver() = default;

    // Where the driver reports its state; does nothing until the owner assigns it.
    std::function<void(const TVState &)> onState = [](const TVState &) {};

    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void send(const TVCommand &command) = 0;
    // The pairing code the TV shows, as the user typed it. Only a TV that asks for a code
    // (needsCode) takes one; every other driver drops it.
    virtual void submitCode(const QString &) {}
};

// A driver whose TV may also have a pointer link (Android TV with the pointer app): its owner reads
// the link's readiness to choose between pointer and arrow keys, and hears which app is in front.
class TVPointerDriver : public TVDriver {
public:
    // Whether the TV's pointer link exists and is ready.
    virtual bool cursorReady() const = 0;

    // Set by the owner: every change of the pointer link's readiness, and the TV's foreground app.
    std::function<void(bool)> onCursorChange = [](bool) {};
    std::function<void(const QString &)> onForegroundApp = [](const QString &) {};
};

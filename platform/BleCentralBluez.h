#pragma once

// The real Bluetooth LE central on Linux: BlueZ through Qt Bluetooth for the adapter, scanning and
// GATT, and a kernel L2CAP socket (LE credit-based) for the channel. Kept out of the core so that
// only the app links Qt Bluetooth; the app installs it with BleCentral::installFactory.

#include "platform/BleCentral.h"

#include <memory>

std::unique_ptr<BleCentral> makeBluezCentral(BleCentralDelegate &delegate);

// Opens a non-blocking L2CAP LE stream socket toward the device (address as a 48-bit number, random
// or public) and starts connecting to the PSM. The descriptor, or -1 with errno set.
int openL2capLeSocket(quint64 address, bool randomAddress, quint16 psm);

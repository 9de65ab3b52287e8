#pragma once

// The driver for a TV of each brand, as everything that drives a TV makes it: the connection
// object for the selected TV and the one-shot TV sender.

#include "Kelvor/core/TVDriver.h"

#include <functional>
#include <memory>

// A new, stopped driver for the TV; the owner assigns onState and connects it.
std::shared_ptr<TVDriver> makeTVDriver(const TVDevice &tv);

// How an owner makes its drivers; tests hand in one of their own.
using TVDriverFactory = std::function<std::shared_ptr<TVDriver>(const TVDevice &)>;

// Whether the brand's driver moves a real pointer by itself. An Android TV has one only through
// the pointer app on the TV, which its owner decides about.
bool brandHasPointer(TVBrand brand);

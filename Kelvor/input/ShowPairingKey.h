#pragma once

#include <functional>

// How any view asks the main screen to open the pairing sheet. The default does nothing, so a view
// shown outside the main screen that asks for pairing has no effect.
struct ShowPairingKey {
    std::function<void()> action;
    void operator()() const
    {
        if (action)
            action();
    }
};

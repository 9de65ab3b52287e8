#pragma once

// What the dock reads and changes on the screen it sits on: the open panel, the keyboard, the
// latched modifiers, the sheets its buttons open, where its keys go and whether its ticks are felt.
// The main screen's model is that screen; it tells the dock when the panel, the keyboard or the
// modifiers change, so the dock never needs to know the model itself.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/input/DockPanel.h"

#include <optional>

class DockScreen {
public:
    virtual std::optional<DockPanel> panel() const = 0;
    virtual void setPanel(std::optional<DockPanel> panel) = 0;
    virtual bool keyboardOn() const = 0;
    virtual void setKeyboardOn(bool on) = 0;
    virtual KeyModifiers modifiers() const = 0;
    virtual void setModifiers(KeyModifiers modifiers) = 0;
    virtual bool haptics() const = 0;
    virtual void setShowSettings(bool on) = 0;
    virtual void setShowApps(bool on) = 0;
    virtual void setShowTVRemote(bool on) = 0;
    // Sends the message where the screen's input goes.
    virtual void sendInput(const RemoteMessage &message) = 0;

protected:
    ~DockScreen() = default;
};

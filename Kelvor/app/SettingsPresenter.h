#pragma once

// Presents the settings sheet over a host item of the main screen while the screen wants it. The
// sheet edits the main screen's stored settings and opens its pairing sheet.

#include "Kelvor/app/SheetPresenter.h"

class ContentView;
class SettingsView;

class SettingsPresenter : public SheetPresenter {
    Q_OBJECT
public:
    using SheetPresenter::SheetPresenter;

    // The main screen whose settings the sheet edits; no sheet opens without one.
    QPointer<ContentView> screen;

    // The open sheet's model, none while closed.
    SettingsView *model() const;

protected:
    void open(RemoteClient &client) override;
};

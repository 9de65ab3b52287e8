/*
 * Opens the settings sheet on a new SettingsView and wires it up: closing goes through the base
 * presenter, pairing through the main screen.
 */
#include "Kelvor/app/SettingsPresenter.h"

#include "Kelvor/app/SettingsView.h"
#include "Kelvor/input/ContentView.h"

#include <QUrl>

SettingsView *SettingsPresenter::model() const
{
    return qobject_cast<SettingsView *>(sheetModel());
}

void SettingsPresenter::open(RemoteClient &client)
{
    if (!screen)
        return;
    auto *model = new SettingsView(client, *screen->settings());
    model->dismiss = dismissAction();
    // The pairing sheet opens over this one.
    model->showPairing = [screen = screen] {
        // Tested again at the call, since the screen can be destroyed after the sheet opened.
        if (screen)
            screen->showPairingAction()();
    };
    present(QUrl(u"qrc:/Kelvor/App/SettingsSheet.qml"_qs), model, {}, u"foaia de setări nu s-a încărcat: "_qs);
}

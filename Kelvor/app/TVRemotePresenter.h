#pragma once

// Presents the TV remote over a host item of a screen while that screen wants it; each opening
// starts with the digit pad and the applications editor closed.

#include "Kelvor/app/SheetPresenter.h"

class TVRemoteView;

class TVRemotePresenter : public SheetPresenter {
    Q_OBJECT
public:
    using SheetPresenter::SheetPresenter;

    // The open sheet's model, none while closed.
    TVRemoteView *model() const;

protected:
    void open(RemoteClient &client) override;
};

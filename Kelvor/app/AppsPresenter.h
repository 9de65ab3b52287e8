#pragma once

// Presents the applications sheet over a host item of a screen while that screen wants it.

#include "Kelvor/app/SheetPresenter.h"

class AppsView;

class AppsPresenter : public SheetPresenter {
    Q_OBJECT
public:
    using SheetPresenter::SheetPresenter;

    // The open sheet's model, none while closed.
    AppsView *model() const;

protected:
    void open(RemoteClient &client) override;
};

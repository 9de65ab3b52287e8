#pragma once

// Presents the pairing sheet over a host item of a screen while that screen wants it.

#include "Kelvor/app/SheetPresenter.h"

#include <functional>

class FrameSource;
class PairingView;
class TVSearch;

class PairingPresenter : public SheetPresenter {
    Q_OBJECT
public:
    using SheetPresenter::SheetPresenter;

    // Where the scanner's pictures come from: none for the camera.
    std::function<FrameSource *(QObject *parent)> makeFrameSource;
    // TV discovery for the sheet's TV half; none for the connection object's own.
    QPointer<TVSearch> tvSearch;

    // The open sheet's model, none while closed.
    PairingView *model() const;

protected:
    void open(RemoteClient &client) override;
};

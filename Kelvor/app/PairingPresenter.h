#pragma once

// Presents the pairing sheet over a host item of a screen while that screen wants it: a new
// sheet with a fresh model each time it opens, dropped when it closes. The sheet closes itself
// through `dismiss`, which tells the screen.

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>

class FrameSource;
class PairingView;
class RemoteClient;
class TVSearch;

class PairingPresenter : public QObject {
    Q_OBJECT
public:
    PairingPresenter(QQuickItem *host, RemoteClient &client, QObject *parent = nullptr);
    ~PairingPresenter() override;

    // Tells the screen that the sheet should close (the screen then calls setShown(false)).
    std::function<void()> dismiss;
    // Where the scanner's pictures come from: none for the camera.
    std::function<FrameSource *(QObject *parent)> makeFrameSource;
    // TV discovery for the sheet's TV half; none when this build has none.
    QPointer<TVSearch> tvSearch;

    void setShown(bool shown);
    // The open sheet and its model, none while closed.
    QQuickItem *sheet() const { return m_sheet; }
    PairingView *model() const;

private:
    QPointer<QQuickItem> m_host;
    QPointer<RemoteClient> m_client;
    QPointer<QQuickItem> m_sheet;
    QPointer<PairingView> m_model;
};

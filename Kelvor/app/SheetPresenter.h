#pragma once

// Presents a sheet over a host item of a screen while that screen wants it: a new sheet with a
// fresh model each time it opens, dropped when it closes. The sheet closes itself through
// `dismiss`, which tells the screen. Each kind of sheet says how its model is made.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

#include <functional>
#include <source_location>

class RemoteClient;

class SheetPresenter : public QObject {
    Q_OBJECT
public:
    SheetPresenter(QQuickItem *host, RemoteClient &client, QObject *parent = nullptr);
    ~SheetPresenter() override;

    // The screen's host item of that name under root. A missing one means the screen's file and
    // the app disagree: it is logged, and the caller must not go on without it.
    static QQuickItem *place(QQuickItem *root, const QString &name,
                             const std::source_location &caller = std::source_location::current());

    // Tells the screen that the sheet should close (the screen then calls setShown(false)).
    std::function<void()> dismiss;

    void setShown(bool shown);
    // The open sheet, none while closed.
    QQuickItem *sheet() const { return m_sheet; }

protected:
    // Makes the sheet of one opening.
    virtual void open(RemoteClient &client) = 0;
    // Makes the sheet of this file over the host, with the model under "model" among its initial
    // properties; the model goes with its sheet. Whatever fails to load is logged after the failure
    // text, and the model is deleted.
    void present(const QUrl &file, QObject *model, QVariantMap properties, const QString &failure,
                 const std::source_location &caller = std::source_location::current());
    // What the model calls to close its sheet.
    std::function<void()> dismissAction();
    // The open sheet's model, none while closed.
    QObject *sheetModel() const { return m_model; }

private:
    QPointer<QQuickItem> m_host;
    QPointer<RemoteClient> m_client;
    QPointer<QQuickItem> m_sheet;
    QPointer<QObject> m_model;
};

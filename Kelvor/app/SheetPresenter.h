#pragma once

// Presents a sheet over a host item of a screen while that screen wants it: a new sheet with a
// fresh model each time it opens, dropped when it closes. The model goes with its sheet.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class SheetPresenter : public QObject {
    Q_OBJECT
public:
    // `what` names the sheet in the log line written when its QML file does not load.
    SheetPresenter(QQuickItem *host, QUrl qml, QString what, QObject *parent = nullptr);
    ~SheetPresenter() override;

    // Makes the model of a sheet about to open; it may add initial properties of the sheet beside
    // "model". None when no sheet can open now.
    std::function<QObject *(QVariantMap &properties)> makeModel;

    void setShown(bool shown);
    // The open sheet and its model, none while closed.
    QQuickItem *sheet() const { return m_sheet; }
    QObject *model() const { return m_model; }

private:
    QPointer<QQuickItem> m_host;
    QUrl m_qml;
    QString m_what;
    QPointer<QQuickItem> m_sheet;
    QPointer<QObject> m_model;
};

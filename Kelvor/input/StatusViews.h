#pragma once

// The models of the views that tell what the connection is doing: the status pill, the connecting
// view with its pairing-code entry, the screen mode's overlay, and the device menu both open. Each
// follows the connection object's properties (no timers of its own) and decides through
// StatusDecisions and DeviceMenu; the QML files beside them only lay them out.

#include "Kelvor/input/ShowPairingKey.h"
#include "Kelvor/input/StatusDecisions.h"

#include <QAbstractListModel>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class KeyedRows;

class DeviceMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main screen makes its device menu")
    // Rows of kind, text, symbol and id, changed row by row (roles named in StatusViews.cpp).
    Q_PROPERTY(QAbstractListModel *sectioned READ sectionedModel CONSTANT)
    Q_PROPERTY(QAbstractListModel *compact READ compactModel CONSTANT)

public:
    DeviceMenuModel(RemoteClient &client, ShowPairingKey showPairing, QObject *parent = nullptr);

    // The rows are built the first time either form is asked for (a menu opens), and kept up to
    // date from then on: until then thousands of stored devices cost nothing here.
    QAbstractListModel *sectionedModel();
    QAbstractListModel *compactModel();

    // A device row: selects it (nothing happens when it is selected already).
    Q_INVOKABLE void choose(const QString &id);
    // The add entry: the main screen's pairing sheet.
    Q_INVOKABLE void addDevice();

signals:
    void changed();

private:
    void showRows();
    void want();

    QPointer<RemoteClient> m_client;
    ShowPairingKey m_showPairing;
    KeyedRows *m_sectioned;
    KeyedRows *m_compact;
    bool m_wanted = false;
};

class StatusPill : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(StatusPillModel)
    QML_UNCREATABLE("the main screen makes its status pill")
    Q_PROPERTY(QString tint READ tint NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString linkSymbol READ linkSymbol NOTIFY changed)   // "" when none shows
    Q_PROPERTY(QString latency READ latency NOTIFY changed)         // "" when none shows

public:
    explicit StatusPill(RemoteClient &client, QObject *parent = nullptr);

    QString tint() const;
    QString symbol() const;
    QString title() const;
    QString linkSymbol() const;
    QString latency() const;

signals:
    void changed();

private:
    StatusSnapshot snapshot() const;
    QPointer<RemoteClient> m_client;
};

class ConnectingView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ConnectingModel)
    QML_UNCREATABLE("the main screen makes its connecting view")
    Q_PROPERTY(QString tint READ tint NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString actionRow READ actionRow NOTIFY changed)   // "none", "codeEntry" or "retry"
    Q_PROPERTY(bool showsMenu READ showsMenu NOTIFY changed)      // else the scan button
    Q_PROPERTY(QString menuLabel READ menuLabel NOTIFY changed)
    Q_PROPERTY(QString menuSymbol READ menuSymbol NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool codeComplete READ codeComplete NOTIFY codeChanged)
    // Where the view shows the selected device's name: the fonts and widths of its title and
    // subtitle. There the name takes at most two lines, then is cut with "…".
    Q_PROPERTY(QFont titleFont MEMBER m_titleFont NOTIFY changed)
    Q_PROPERTY(qreal titleWidth MEMBER m_titleWidth NOTIFY changed)
    Q_PROPERTY(QFont subtitleFont MEMBER m_subtitleFont NOTIFY changed)
    Q_PROPERTY(qreal subtitleWidth MEMBER m_subtitleWidth NOTIFY changed)

public:
    ConnectingView(RemoteClient &client, ShowPairingKey showPairing, QObject *parent = nullptr);

    // Where a complete code goes: the connection object's current TV driver, which takes it only
    // when its TV asked for one.
    std::function<void(const QString &code)> submitToDriver;

    QString tint() const;
    QString symbol() const;
    QString title() const;
    QString subtitle() const;
    QString actionRow() const;
    bool showsMenu() const;
    QString menuLabel() const;
    QString menuSymbol() const;

    const QString &code() const { return m_code; }
    void setCode(const QString &code);
    bool codeComplete() const;

    // "Asociază" or return in the field: six characters go to the driver as typed and the field
    // empties; anything shorter or longer stays in the field.
    Q_INVOKABLE void submitCode();
    // "Încearcă din nou": a fresh driver tries again.
    Q_INVOKABLE void retryTV();
    // "Scanează codul QR".
    Q_INVOKABLE void scan();

signals:
    void changed();
    void codeChanged();

private:
    StatusSnapshot snapshot() const;
    QPointer<RemoteClient> m_client;
    ShowPairingKey m_showPairing;
    QString m_code;
    QFont m_titleFont;
    qreal m_titleWidth = 0;
    QFont m_subtitleFont;
    qreal m_subtitleWidth = 0;
};

class ScreenStatus : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ScreenStatusModel)
    QML_UNCREATABLE("the main screen makes its screen status")
    Q_PROPERTY(QString overlay READ overlay NOTIFY changed)   // "nothing", "loading" or "failed"
    Q_PROPERTY(QString failure READ failure NOTIFY changed)

public:
    explicit ScreenStatus(RemoteClient &client, QObject *parent = nullptr);

    QString overlay() const;
    QString failure() const;

    // Tears the stream down and starts it again if screen mode still allows it.
    Q_INVOKABLE void retry();
    // Leaves screen mode.
    Q_INVOKABLE void backToTrackpad();

signals:
    void changed();

private:
    StatusSnapshot snapshot() const;
    QPointer<RemoteClient> m_client;
};

#pragma once

// The full TV remote: every key becomes one key command the connection object hands straight to
// its current TV driver at each press, so presses follow a driver it replaced meanwhile; without a
// driver a press sends nothing but is still felt. Below the keys, the applications the selected TV
// can open, and their editor. A new model for each opening of the sheet; TVRemoteSheet.qml lays it
// out.

#include "Kelvor/core/TVModel.h"
#include "platform/HapticRequest.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

class KeyedRows;
class RemoteClient;

class TVRemoteView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TVRemoteModel)
    QML_UNCREATABLE("the app makes the TV remote's model")

    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool showNumbers READ showNumbers NOTIFY showNumbersChanged)
    Q_PROPERTY(bool editingApps READ editingApps WRITE setEditingApps NOTIFY editingAppsChanged)
    Q_PROPERTY(int taps READ taps NOTIFY tapsChanged)
    // Each command key's face by the key's name: symbol, text, label, wide, prominent, tint.
    Q_PROPERTY(QVariantMap keys READ keysModel CONSTANT)
    Q_PROPERTY(QVariantMap digitsKey READ digitsKeyModel CONSTANT)
    // The tiles of the grid (name, symbol), and the editor's rows (name, symbol, shown), changed
    // row by row (roles named in TVRemoteView.cpp).
    Q_PROPERTY(QAbstractListModel *tiles READ tileModel CONSTANT)
    Q_PROPERTY(QAbstractListModel *editorRows READ editorRowModel CONSTANT)

public:
    // One command key of the screen.
    struct Key {
        TVKey key = TVKey::ok;
        QString symbol;   // the face's symbol, empty for a text face
        QString text;
        QString label;    // what accessibility announces
        bool wide = false;
        bool prominent = false;
        bool red = false;
    };

    static inline const QString defaultTitle = QStringLiteral("Telecomandă");
    static constexpr double impactIntensity = 0.7;
    // The feedback of one press or launch, when "haptics" is on.
    static HapticRequest impact() { return HapticRequest::impact(HapticRequest::ImpactStyle::rigid, impactIntensity); }

    // Every command key in the screen's order: top row, direction pad, back row, rockers and their
    // middle column, digit pad, transport row. The screen sends no other key.
    static const std::vector<Key> &commandKeys();
    // The face of the digit pad's toggle, which sends nothing.
    static Key digitsToggle();
    // The key a digit-pad key showing this digit sends.
    static TVKey digitKey(int digit);

    explicit TVRemoteView(RemoteClient &client, QObject *parent = nullptr);
    ~TVRemoteView() override;

    // Closes the sheet.
    std::function<void()> dismiss;
    // Plays feedback: the shared Haptics unless replaced.
    std::function<void(const HapticRequest &)> haptic;

    // One key to the current driver, if any, then one tap.
    void press(TVKey key);
    // One application to the current driver, if any, its log line, then one tap.
    void open(const TVApp &app);

    // What the controls call: a command key by its name (a key not on this screen does nothing),
    // a tile by its application's name, an editor toggle.
    Q_INVOKABLE void pressKey(const QString &name);
    Q_INVOKABLE void toggleNumbers();
    Q_INVOKABLE void openApp(const QString &name);
    Q_INVOKABLE bool isAppShown(const QString &name) const;
    Q_INVOKABLE void setAppShown(const QString &name, bool shown);
    Q_INVOKABLE void editApps() { setEditingApps(true); }
    Q_INVOKABLE void close();

    // The selected TV, none when the selection names none.
    std::optional<TVDevice> selectedTV() const;
    QString title() const;
    bool showNumbers() const { return m_showNumbers; }
    bool editingApps() const { return m_editingApps; }
    void setEditingApps(bool on);
    int taps() const { return m_taps; }
    // The stored hidden set as text, read afresh.
    static QString hiddenApps();
    // The selected TV's applications, and those the grid shows.
    std::vector<TVApp> apps() const;
    std::vector<TVApp> visibleApps() const;

    QVariantMap keysModel() const;
    QVariantMap digitsKeyModel() const;
    QAbstractListModel *tileModel() const;
    QAbstractListModel *editorRowModel() const;

signals:
    void titleChanged();
    void showNumbersChanged();
    void editingAppsChanged();
    void tapsChanged();
    void appsChanged();

private:
    void tap();
    void showApps();

    QPointer<RemoteClient> m_client;
    int m_taps = 0;
    bool m_showNumbers = false;
    bool m_editingApps = false;
    KeyedRows *m_tiles;
    KeyedRows *m_editorRows;
};

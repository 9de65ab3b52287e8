#pragma once

// The settings sheet's state and every decision it takes: the paired devices to switch to or
// forget, the pointer and scroll speeds and the switches the main screen applies at once, the
// gesture guide of the selected device, the open links, the manual address, the version, and the
// diagnostic log to send or clear. Devices and links are the connection object's, the speeds,
// switches and address the stored settings' (the object the main screen reads too); the sheet
// keeps only the exported log's path.
// SettingsSheet.qml lays this out.

#include "Kelvor/client/ClientTypes.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/core/TVModel.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

class KeyedRows;
class RemoteClient;

// One line of the gesture guide.
struct GestureRow {
    QString symbol;
    QString title;
    QString detail;

    friend bool operator==(const GestureRow &, const GestureRow &) = default;
};

// The selected device as the guide tells it.
using GuideKind = TargetKind;

class SettingsView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsModel)
    QML_UNCREATABLE("the app makes the settings sheet's model")

    // The lists, each changed row by row (roles named in SettingsView.cpp), so a row swiped open
    // stays open while the list around it changes (an announcement, a device added).
    // Devices: deviceID, name, symbol, nearby, selected.
    Q_PROPERTY(QAbstractListModel *deviceRows READ deviceRowModel CONSTANT)
    Q_PROPERTY(QString addDeviceLabel READ addDeviceLabel CONSTANT)
    Q_PROPERTY(QString addDeviceSymbol READ addDeviceSymbol CONSTANT)

    // The speeds, the switches and the manual address, edited in place.
    Q_PROPERTY(Settings *settings READ settings CONSTANT)

    // The guide: title, symbol, detail.
    Q_PROPERTY(QAbstractListModel *gestureRows READ gestureRowModel CONSTANT)
    Q_PROPERTY(QString gestureFooter READ gestureFooter NOTIFY guideChanged)

    // Links: linkID, title, symbol, latency ("" until measured), active.
    Q_PROPERTY(QAbstractListModel *linkRows READ linkRowModel CONSTANT)

    Q_PROPERTY(QString versionText READ versionText CONSTANT)

    Q_PROPERTY(bool hasLog READ hasLog NOTIFY logChanged)
    // The export for this showing is still being written.
    Q_PROPERTY(bool exportingLog READ exportingLog NOTIFY logChanged)
    Q_PROPERTY(QString logPath READ logPathText NOTIFY logChanged)
    // What became of the last share or copy; "" when there is nothing to say.
    Q_PROPERTY(QString shareNote READ shareNote NOTIFY shareNoteChanged)

public:
    static inline const QString emptyLogText = QStringLiteral("Jurnalul e gol deocamdată");

    // The guide and its footer for the selected device.
    static std::vector<GestureRow> gestureGuide(GuideKind kind, bool isTVSelected);
    static QString gestureFooter(GuideKind kind);
    // The selected device's kind from what the connection object knows of it: its TV's brand and
    // pointer, or its computer's platform.
    static GuideKind guideKind(const RemoteClient &client);
    // "version (build)", either one "?" when it is missing or no text.
    static QString versionText(const QVariant &version, const QVariant &build);
    // This program's, read once.
    static QString currentVersionText();
    // The sentences of the log's share.
    static QString sharedNote();
    static QString notSharedNote(const QString &path);
    static QString copiedNote(const QString &path);

    SettingsView(RemoteClient &client, Settings &settings, QObject *parent = nullptr);

    // Closes the sheet.
    std::function<void()> dismiss;
    // Opens the pairing sheet over this one.
    std::function<void()> showPairing;
    // Hands files to the desktop's file manager: FileManager::showItems unless replaced.
    std::function<void(const QStringList &paths, std::function<void(bool shown)> completion)> showItems;
    // Puts text on the clipboard: Pasteboard::setText unless replaced.
    std::function<bool(const QString &)> copyText;

    // The sheet came on screen: the log is exported, as it is now, for sharing. The export is
    // written off the main thread (a week of days may be hundreds of megabytes); its path comes
    // when it is done.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void select(const QString &id);
    // The row's "Uită": gone at once, without a question.
    Q_INVOKABLE void forget(const QString &id);
    Q_INVOKABLE void addDevice();
    // "Trimite jurnalul": the exported file in the desktop's file manager.
    Q_INVOKABLE void shareLog();
    // The exported file's path on the clipboard.
    Q_INVOKABLE void copyLogPath();
    // "Șterge jurnalul": every daily file, after the lines still on their way.
    Q_INVOKABLE void clearLog();
    // The toolbar's "Gata".
    Q_INVOKABLE void close();

    QAbstractListModel *deviceRowModel() const;
    QString addDeviceLabel() const;
    QString addDeviceSymbol() const;

    Settings *settings() const { return m_settings; }

    std::vector<GestureRow> guide() const;
    QAbstractListModel *gestureRowModel() const;
    QString gestureFooter() const;

    QAbstractListModel *linkRowModel() const;

    QString versionText() const { return currentVersionText(); }

    const std::optional<QString> &logPath() const { return m_logPath; }
    QString logPathText() const { return m_logPath.value_or(QString()); }
    bool hasLog() const { return m_logPath.has_value(); }
    bool exportingLog() const { return m_exporting; }
    const QString &shareNote() const { return m_shareNote; }

signals:
    void guideChanged();
    void logChanged();
    void shareNoteChanged();

private:
    void showDevices();
    void showGuide();
    void showLinks();
    void setLogPath(const std::optional<QString> &path, bool exporting = false);
    void setShareNote(const QString &note);

    QPointer<RemoteClient> m_client;
    QPointer<Settings> m_settings;
    KeyedRows *m_deviceRows;
    KeyedRows *m_gestureRows;
    KeyedRows *m_linkRows;
    std::optional<QString> m_logPath;
    bool m_exporting = false;
    quint64 m_exports = 0;   // counts exports asked for: only the last one's path is shown
    QString m_shareNote;
};

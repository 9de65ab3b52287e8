#pragma once

// The pairing sheet's state and every decision it takes: a computer is paired by the QR code its
// desktop host shows or by its pasted pairing link, a TV by picking one found on the network or by
// typing its address. The sheet stores nothing itself: links go to the connection object's
// openLink, TVs to its addTV. PairingSheet.qml lays this out; the scanner's codes come in through
// handleScanned and markCameraDenied.

#include "Kelvor/app/TVSearch.h"
#include "platform/HapticRequest.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

class KeyedRows;
class RemoteClient;

class PairingView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PairingModel)
    QML_UNCREATABLE("the app makes the pairing sheet's model")

    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString pairedSentence READ pairedSentence NOTIFY pairedChanged)   // "" until paired
    Q_PROPERTY(bool isPaired READ isPaired NOTIFY pairedChanged)
    Q_PROPERTY(bool cameraDenied READ cameraDenied NOTIFY cameraDeniedChanged)
    Q_PROPERTY(bool showsScanner READ showsScanner NOTIFY scannerChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY pairedChanged)

    Q_PROPERTY(QString tvAddress READ tvAddress WRITE setTVAddress NOTIFY tvAddressChanged)
    Q_PROPERTY(bool identifying READ identifying NOTIFY identifyingChanged)
    Q_PROPERTY(QString identifyLabel READ identifyLabel NOTIFY identifyingChanged)
    Q_PROPERTY(bool canIdentify READ canIdentify NOTIFY canIdentifyChanged)
    Q_PROPERTY(QString tvError READ tvErrorText NOTIFY tvErrorChanged)
    Q_PROPERTY(bool hasTVError READ hasTVError NOTIFY tvErrorChanged)
    // The lists, each changed row by row (roles named in PairingView.cpp). One row per TV found and
    // not paired yet: tvID, name, detail (brand label · host).
    Q_PROPERTY(QAbstractListModel *newTVRows READ newTVRowModel CONSTANT)
    // One row per desktop host on the network that is not paired: computerID, name, symbol.
    Q_PROPERTY(QAbstractListModel *nearbyRows READ nearbyRowModel CONSTANT)

public:
    static inline const QString foreignCodeText = QStringLiteral("Codul ăsta nu e de la Kelvor Host.");
    static inline const QString noLinkText = QStringLiteral("Nu e niciun link în clipboard.");
    // The sheet closes itself this long after a pairing.
    static constexpr double closeDelay = 1.2;

    // What the TV box says when nothing answered at the address.
    static QString notFoundText(const QString &address);

    // The TV search may be none (no discovery in this build): nothing is found then, and no
    // address is recognised.
    PairingView(RemoteClient &client, TVSearch *tvSearch, QObject *parent = nullptr);
    ~PairingView() override;

    // Closes the sheet.
    std::function<void()> dismiss;
    // The clipboard's text: Pasteboard::text unless replaced.
    std::function<std::optional<QString>()> pasteboardText;
    // Opens the system's camera settings: SystemSettings::openCameraSettings unless replaced.
    std::function<void()> openSystemSettings;
    // Plays feedback: the shared Haptics unless replaced.
    std::function<void(const HapticRequest &)> haptic;

    // A code the scanner read, or a pasted link.
    Q_INVOKABLE void handleScanned(const QString &text);
    Q_INVOKABLE void pasteLink();
    Q_INVOKABLE void markCameraDenied();
    Q_INVOKABLE void openSettings();
    // The row of newTVRows at this index.
    Q_INVOKABLE void addFoundTV(int index);
    void addFoundTV(const FoundTV &tv);
    Q_INVOKABLE void identifyTV();
    // The toolbar's button ("Închide", or "Gata" once paired).
    Q_INVOKABLE void close();

    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    const std::optional<QString> &paired() const { return m_paired; }
    QString pairedSentence() const;
    bool isPaired() const { return m_paired.has_value(); }
    bool cameraDenied() const { return m_cameraDenied; }
    // The live scanner runs while nothing is paired and the camera is not denied.
    bool showsScanner() const { return !m_cameraDenied && !m_paired; }
    QString confirmLabel() const;

    const QString &tvAddress() const { return m_tvAddress; }
    void setTVAddress(const QString &address);
    bool identifying() const { return m_identifying; }
    QString identifyLabel() const;
    bool canIdentify() const;
    const std::optional<QString> &tvError() const { return m_tvError; }
    QString tvErrorText() const { return m_tvError.value_or(QString()); }
    bool hasTVError() const { return m_tvError.has_value(); }

    QAbstractListModel *newTVRowModel() const;
    QAbstractListModel *nearbyRowModel() const;

signals:
    void errorChanged();
    void pairedChanged();
    void cameraDeniedChanged();
    void scannerChanged();
    void tvAddressChanged();
    void identifyingChanged();
    void canIdentifyChanged();
    void tvErrorChanged();

private:
    void refreshNewTVs();
    void showNearby();
    void setError(const std::optional<QString> &text);
    void setPaired(const QString &name);
    void setIdentifying(bool on);
    void setTVError(const std::optional<QString> &text);
    void closeSheet();

    QPointer<RemoteClient> m_client;
    QPointer<TVSearch> m_tvSearch;

    std::optional<QString> m_error;
    std::optional<QString> m_paired;
    bool m_cameraDenied = false;
    QString m_tvAddress;
    bool m_identifying = false;
    std::optional<QString> m_tvError;
    std::vector<FoundTV> m_newTVs;
    KeyedRows *m_newTVRows;
    KeyedRows *m_nearbyRows;
};

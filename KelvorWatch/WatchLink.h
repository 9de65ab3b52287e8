#pragma once

// The watch app's one model object and its end of the watch connection to the phone app. It keeps
// the phone's device list, the selected device, the phone's connected flag and the phone's
// reachability for the pages; it sums pointer deltas and sends them at most once per 0.033 s as
// 9-byte data messages; it sends the pages' messages only while the phone is reachable; and it
// greets the phone with "hello" after activation and whenever the phone becomes reachable, which
// makes the phone publish its context again. Main thread only.

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class WatchSession;

class WatchLink : public QObject {
    Q_OBJECT
public:
    struct Device {
        QString id;
        QString name;
        QString symbol;   // "macbook", "pc" or "tv" from the phone, else "desktopcomputer"
        friend bool operator==(const Device &, const Device &) = default;
    };

    // Pointer deltas are sent at most this often, and only a batch that moves more than this far.
    static constexpr double flushSeconds = 0.033;
    static constexpr double minimumBatch = 0.1;
    static constexpr quint8 moveKind = 1;
    static constexpr quint8 scrollKind = 2;
    static const QString defaultSymbol;

    // Takes the session's events and activates it, where the session is supported; otherwise it
    // never sends anything and the properties keep their first values.
    explicit WatchLink(WatchSession &session, QObject *parent = nullptr);
    ~WatchLink() override;

    // A pointer delta from the trackpad page.
    void move(double dx, double dy);
    // One dictionary message ("c", "select", "hello"); dropped unless the phone is reachable.
    void send(const QJsonObject &message);
    // One 9-byte data message; dropped unless the phone is reachable.
    void sendData(quint8 kind, float x, float y);
    // Takes what it knows of a context from the phone; every key is applied or ignored on its own.
    void apply(const QJsonObject &context);

    // A context's "devices": every row a dictionary of texts (rows without "id" or "name" skipped),
    // else none at all.
    static std::optional<std::vector<Device>> devicesFrom(const QJsonValue &value);
    // The 9 bytes: the kind, then x and y as single-precision bit patterns, most significant first.
    static QByteArray dataMessage(quint8 kind, float x, float y);
    // The system-log line of a failed send, control characters escaped.
    static QString errorLine(const QString &description);
    static void logError(const QString &description);

    const std::vector<Device> &devices() const { return m_devices; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    // The device page picks a device without waiting for the phone.
    void setSelectedID(const std::optional<QString> &id);
    bool connected() const { return m_connected; }
    bool phoneReachable() const { return m_phoneReachable; }

signals:
    void devicesChanged();
    void selectedIDChanged();
    void connectedChanged();
    void phoneReachableChanged();

private:
    void flush();
    void activated();
    void reachabilityChanged();
    bool mayReachPhone() const;
    void setConnected(bool connected);
    void setPhoneReachable(bool reachable);

    WatchSession &m_session;
    std::vector<Device> m_devices;
    std::optional<QString> m_selectedID;
    bool m_connected = false;
    bool m_phoneReachable = false;
    double m_pendingX = 0;
    double m_pendingY = 0;
    bool m_flushScheduled = false;
};

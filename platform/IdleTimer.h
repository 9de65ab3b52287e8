#pragma once

// The idle timer: while it is disabled the screen must not blank or lock. On Linux that is an
// inhibition of the freedesktop screen saver over the session bus, when the bus has one; without
// it nothing happens (and nothing fails).

#include <QObject>
#include <QString>

#include <optional>

class IdleTimer : public QObject {
    Q_OBJECT
public:
    struct Service {
        QString name = QStringLiteral("org.freedesktop.ScreenSaver");
        QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    };

    explicit IdleTimer(QObject *parent = nullptr);
    // Talks to this service instead of the standard one (tests run a service of their own).
    IdleTimer(Service service, QObject *parent);
    ~IdleTimer() override;   // lifts an inhibition it holds

    // Disabled: the screen stays awake while the app is in front.
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool disabled);

    // Whether the screen saver granted the inhibition and it is still held.
    bool isInhibited() const { return m_cookie.has_value(); }

private:
    void inhibit();
    void uninhibit();

    Service m_service;
    bool m_disabled = false;
    bool m_pending = false;   // an Inhibit call is on its way
    std::optional<uint> m_cookie;
};

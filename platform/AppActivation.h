#pragma once

// Kelvor as a D-Bus activatable application: the desktop (xdg-open, a link clicked in a browser,
// the launcher) starts it or reaches the running instance through the org.freedesktop.Application
// interface on the session bus, so a pairing link travels in a bus message and never in a
// process's arguments. Only callers running as this user are served; no URL is ever logged.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>

class AppActivation : public QObject {
    Q_OBJECT
public:
    // The most links one Open call may carry; the rest of a longer list is ignored.
    static constexpr int maxUrisPerCall = 16;

    // The application id: the bus name, and the .desktop file's name without its extension.
    explicit AppActivation(QString applicationID = QStringLiteral("com.zentu.kelvor"), QObject *parent = nullptr);
    ~AppActivation() override;

    // Serves the interface and takes the application id as bus name. False when there is no
    // session bus or another process already holds the name.
    bool registerOnSessionBus();
    bool isRegistered() const { return m_registered; }

    // The D-Bus object path desktops call for an application id: "/" before it, every "." turned
    // into "/" and every "-" into "_" ("com.zentu.kelvor" gives "/com/zentu/kelvor").
    static QString objectPath(const QString &applicationID);

    // Each called on the main thread. Open activates the application first, then hands over each
    // "kelvor:" link it carries; other links are ignored.
    std::function<void()> onActivate;
    std::function<void(const QUrl &)> onOpenURL;
    // A desktop action by name; false for an action this application does not have.
    std::function<bool(const QString &name, const QVariantList &parameter)> onAction;

    // What the bus calls deliver, after the caller was checked.
    void activate();
    void open(const QStringList &uris);
    bool activateAction(const QString &name, const QVariantList &parameter);

private:
    class Interface;

    QString m_applicationID;
    std::unique_ptr<Interface> m_interface;
    bool m_registered = false;
};

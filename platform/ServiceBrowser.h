#pragma once

// DNS-SD browsing over the system's avahi-daemon: finds every service of one type, resolves each
// one, and hands its owner the complete current set whenever it changes.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ServiceBrowser {
public:
    // One announced service as seen on one network interface. A host announcing on two interfaces
    // gives two results; its IPv4 and IPv6 records on one interface give one result.
    struct Result {
        QString name;   // the service instance name, shown to users
        QString type;   // e.g. "_kelvor._tcp"
        QString domain; // e.g. "local"
        int interfaceIndex = 0;
        QString interfaceName;          // empty when the index names no interface here
        QString hostName;               // e.g. "studio.local"
        QList<QHostAddress> addresses;  // IPv4 first; link-local IPv6 carries its interface as scope
        quint16 port = 0;
        QList<QByteArray> txt;          // the TXT strings as announced ("key=value", "key" or "key=")

        // The value under the key (compared without regard to case, the first occurrence wins):
        // none when the key is absent or carries no "=".
        std::optional<QByteArray> txtValue(QByteArrayView key) const;
        // The same, as UTF-8 text.
        std::optional<QString> txtText(QByteArrayView key) const;

        bool operator==(const Result &) const = default;
    };

    explicit ServiceBrowser(const QString &type);
    // Stops browsing; nothing is delivered afterwards, not even what was already on its way.
    ~ServiceBrowser();
    ServiceBrowser(const ServiceBrowser &) = delete;
    ServiceBrowser &operator=(const ServiceBrowser &) = delete;

    // Called on the main thread, never from inside start(), cancel() or another callback of this
    // browser; the owner may destroy the browser from inside them. Capture the owner weakly: the
    // browser must not keep it alive.
    //
    // The complete current set, after every change. The first set after start() comes once the
    // daemon has reported all it knows for now, even when that set is empty.
    std::function<void(const QList<Result> &)> onResults;
    // The daemon went away, the bus connection broke or browsing failed; the text says why. The
    // browser has stopped and delivers nothing more; start() begins afresh.
    std::function<void(const QString &)> onFailure;

    // Starts browsing on the main thread; does nothing while already browsing.
    void start();
    // Stops browsing and drops anything not yet delivered. start() may follow.
    void cancel();

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

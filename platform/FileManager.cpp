#include "platform/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QUrl>

namespace FileManager {

void showItems(const QStringList &paths, std::function<void(bool)> completion, const QString &service)
{
    const auto finish = [completion = std::move(completion)](bool shown) {
        if (completion)
            completion(shown);
    };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        finish(false);   // no event loop to answer on
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || paths.isEmpty()) {
        // Still later, never inside the caller's own call.
        QMetaObject::invokeMethod(app, [finish] { finish(false); }, Qt::QueuedConnection);
        return;
    }
    QStringList uris;
    for (const QString &path : paths)
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();   // no startup notification id
    // Asynchronous: a file manager that starts slowly or hangs never holds the main thread.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), app);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [finish](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        finish(!w->isError());
    });
}

} // namespace FileManager

// kelvor_browse TYPE: browses one DNS-SD service type with the platform layer's browser and prints
// every result set and every failure as one JSON line. Lines on standard input drive it: "start",
// "cancel", "quit", and "ping", answered with {"pong":true} once everything before it is printed. The browser's failure tests run it against a private daemon; a developer can
// run it to watch what Kelvor sees on the network.

#include "platform/ServiceBrowser.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void printLine(const QJsonObject &object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject describe(const ServiceBrowser::Result &r)
{
    QJsonArray addresses, txt;
    for (const auto &a : r.addresses)
        addresses << a.toString();
    for (const auto &t : r.txt)
        txt << QString::fromUtf8(t);
    return {{u"name"_qs, r.name},       {u"type"_qs, r.type},           {u"domain"_qs, r.domain},
            {u"interface"_qs, r.interfaceName}, {u"host"_qs, r.hostName}, {u"addresses"_qs, addresses},
            {u"port"_qs, r.port},       {u"txt"_qs, txt}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: kelvor_browse TYPE (e.g. _kelvor._tcp)\n", stderr);
        return 2;
    }
    ServiceBrowser browser(QString::fromLocal8Bit(argv[1]));
    browser.onResults = [](const QList<ServiceBrowser::Result> &results) {
        QJsonArray list;
        for (const auto &r : results)
            list << describe(r);
        printLine({{u"results"_qs, list}});
    };
    browser.onFailure = [](const QString &reason) { printLine({{u"failure"_qs, reason}}); };

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "start")
                browser.start();
            else if (command == "cancel")
                browser.cancel();
            else if (command == "quit")
                app.quit();
            else if (command == "ping")
                // Behind whatever the event loop had queued for the browser before this line.
                QMetaObject::invokeMethod(&app, [] { printLine({{u"pong"_qs, true}}); }, Qt::QueuedConnection);
        }
    });

    browser.start();
    return app.exec();
}

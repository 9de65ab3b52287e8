#include "KelvorWatch/KelvorWatchApp.h"
#include "platform/SerialQueue.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Gone before the application object: the work queues stop handing results over through it.
    const SerialQueue::ShutdownGuard queues;
    QGuiApplication::setApplicationName(u"Kelvor Watch"_qs);
    QGuiApplication::setApplicationVersion(QStringLiteral(KELVOR_VERSION));
    KelvorWatchApp watch;
    if (!watch.show())
        return 1;
    return app.exec();
}

#include "KelvorWatch/KelvorWatchApp.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Kelvor Watch"_qs);
    QGuiApplication::setApplicationVersion(QStringLiteral(KELVOR_VERSION));
    KelvorWatchApp watch;
    if (!watch.show())
        return 1;
    return app.exec();
}

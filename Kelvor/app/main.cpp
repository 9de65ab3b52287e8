#include "Kelvor/app/KelvorApp.h"
#include "platform/BleCentralBluez.h"
#include "platform/UrlIntake.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Kelvor"_qs);
    QGuiApplication::setApplicationVersion(QStringLiteral(KELVOR_VERSION));
    QGuiApplication::setDesktopFileName(u"com.zentu.kelvor"_qs);
    app.setProperty("buildNumber", QStringLiteral(KELVOR_BUILD_NUMBER));

    // Started for a link while Kelvor already runs: the running one opens it, this one is done.
    const auto link = UrlIntake::linkInArguments(QCoreApplication::arguments());
    if (link && UrlIntake::handOver(*link))
        return 0;

    // Bluetooth LE through BlueZ; without an adapter the connector only logs the state and waits.
    BleCentral::installFactory(&makeBluezCentral);

    KelvorApp kelvor;
    if (!kelvor.show())
        return 1;
    kelvor.listenForLinks();
    if (link)
        kelvor.openURL(*link);
    return app.exec();
}

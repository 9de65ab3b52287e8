#include "Kelvor/core/AppLog.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Kelvor"_qs);
    QGuiApplication::setApplicationVersion(QStringLiteral(KELVOR_VERSION));
    app.setProperty("buildNumber", QStringLiteral(KELVOR_BUILD_NUMBER));

    AppLog::setSource(u"app"_qs);
    AppLog::log(u"lansare"_qs);

    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.load(QUrl(u"qrc:/Kelvor/App/Main.qml"_qs));
    return app.exec();
}

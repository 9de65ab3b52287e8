#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/intents/IntentCommand.h"
#include "Kelvor/app/intents/KelvorShortcuts.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/input/TouchDelivery.h"
#include "platform/AppActivation.h"
#include "platform/BleCentralBluez.h"
#include "platform/QuitSignals.h"
#include "platform/SerialQueue.h"
#include "platform/UrlIntake.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>

namespace {

// A launcher that does not speak D-Bus starts `kelvor URL`, and a pairing link carries its secret.
// The first such link is copied out and every "kelvor:" argument is blanked in place before anything
// else runs: /proc/<pid>/cmdline reads this very memory, so the process list stops showing it.
std::optional<QByteArray> takeLinkFromArguments(int argc, char **argv)
{
    static constexpr char scheme[] = "kelvor:";
    std::optional<QByteArray> link;
    for (int i = 1; i < argc; ++i) {
        const std::size_t length = std::strlen(argv[i]);
        if (length < sizeof scheme - 1 || strncasecmp(argv[i], scheme, sizeof scheme - 1) != 0)
            continue;
        if (!link)
            link = QByteArray(argv[i], qsizetype(length));
        explicit_bzero(argv[i], length);
    }
    return link;
}

void fail(const char *message)
{
    std::fputs(message, stderr);
}

} // namespace

int main(int argc, char **argv)
{
    const auto argumentLink = takeLinkFromArguments(argc, argv);

    // `kelvor intent …` does its one thing and ends: no window, no display needed, and a Kelvor
    // that runs already is left alone.
    if (argc > 1 && std::strcmp(argv[1], "intent") == 0) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(u"Kelvor"_qs);
        QCoreApplication::setApplicationVersion(QStringLiteral(KELVOR_VERSION));
        app.setProperty("buildNumber", QStringLiteral(KELVOR_BUILD_NUMBER));
        const SerialQueue::ShutdownGuard queues;   // before the application object goes
        QTextStream out(stdout), err(stderr);
        return runIntentCommand(QCoreApplication::arguments().mid(2), out, err, u"kelvor intent"_qs);
    }

    TouchDelivery::keepEveryMove();
    QGuiApplication app(argc, argv);
    // Gone before the application object: the work queues stop handing results over through it.
    const SerialQueue::ShutdownGuard queues;
    QGuiApplication::setApplicationName(u"Kelvor"_qs);
    QGuiApplication::setApplicationVersion(QStringLiteral(KELVOR_VERSION));
    QGuiApplication::setDesktopFileName(u"com.zentu.kelvor"_qs);
    app.setProperty("buildNumber", QStringLiteral(KELVOR_BUILD_NUMBER));

    // `kelvor --open-url -` takes one link from its standard input, where no other user can see it.
    std::optional<QUrl> link;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(u"--open-url"_qs); at > 0) {
        if (arguments.value(at + 1) != u"-"_qs) {
            fail("kelvor: --open-url citește linkul doar de pe intrarea standard: kelvor --open-url -\n");
            return 2;
        }
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly))
            link = UrlIntake::readLink(input);
        if (!link) {
            fail("kelvor: pe intrarea standard nu e un link kelvor.\n");
            return 2;
        }
    } else if (argumentLink) {
        const QUrl url(QString::fromLocal8Bit(*argumentLink), QUrl::StrictMode);
        if (UrlIntake::isKelvorLink(url))
            link = url;
    }

    // Started for a link while Kelvor already runs: the running one opens it, this one is done, and
    // says so when the pairing could not be kept.
    if (link) {
        switch (UrlIntake::handOver(*link)) {
        case UrlIntake::HandOver::taken:
            return 0;
        case UrlIntake::HandOver::notKept:
            fail((u"kelvor: "_qs + pairingNotKeptSentence + u'\n').toUtf8().constData());
            return 1;
        case UrlIntake::HandOver::notTaken:
            break;
        }
    }

    // Logout, kill and Ctrl+C leave the way the window's own quit does, so the volume-button
    // capture gives the user's volume back and the log is written to its end.
    QuitSignals::install([](int signal) {
        AppLog::log(u"ieșire cerută prin "_qs + QString::fromLatin1(QuitSignals::nameOf(signal)));
    });

    // Bluetooth LE through BlueZ; without an adapter the connector only logs the state and waits.
    BleCentral::installFactory(&makeBluezCentral);

    // `kelvor --background` starts with the window hidden, as a phone app that the system runs
    // without bringing it to the front; activating it shows the window.
    KelvorApp kelvor;
    if (!kelvor.show(arguments.contains(u"--background"_qs)))
        return 1;
    kelvor.listenForLinks();
    // The desktop's way in: xdg-open, a clicked link and the launcher reach this instance over the
    // session bus (or start it through the bus when it does not run).
    AppActivation activation;
    activation.onActivate = [&kelvor] { kelvor.activate(); };
    // A pairing that could not be stored is told on the banner: the bus call has no answer to carry it.
    activation.onOpenURL = [&kelvor](const QUrl &url) { kelvor.openURL(url); };
    // The desktop entry's actions: each runs its intent as its Exec line does, in a process of its own.
    activation.onAction = [](const QString &name, const QVariantList &) {
        return KelvorShortcuts::startAction(name, QCoreApplication::applicationFilePath());
    };
    if (!activation.registerOnSessionBus())
        AppLog::log(u"fără activare prin D-Bus: nu e magistrală de sesiune sau numele e luat"_qs);
    if (link)
        kelvor.openURL(*link);
    const int code = app.exec();
    // The loop is over: no result of the queues reaches the window or the client while they go.
    SerialQueue::shutdown();
    return code;
}

// kelvor-screen: watches a desktop host's screen stream the way the app receives it, for a person
// checking a host or the client by hand.
//
//   KELVOR_SECRET=<pairing secret> kelvor-screen HOST [--for SECONDS] [--dump FILE.png] [--size WxH]
//
// Runs the app's screen client against HOST's screen port (47802) and prints every state as one
// line: "connecting", "showing WxH" (the stream's size), "failed <sentence>". --size is the display
// the host is told to scale to (default 1920x1080); --dump writes the last picture shown as PNG.
// Stops after SECONDS (default 10) or at a failure. Exit code 0 when a picture was shown, else 1;
// 2 for a wrong command line. The secret comes from the environment so that it never shows in the
// process list.

#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/client/ScreenLayer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace {

void line(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Receives a desktop host's screen stream and prints its states."_qs);
    parser.addHelpOption();
    parser.addPositionalArgument(u"host"_qs, u"The host's address or name."_qs);
    parser.addOptions({
        {u"for"_qs, u"How long to watch, in seconds."_qs, u"seconds"_qs, u"10"_qs},
        {u"dump"_qs, u"Write the last picture shown to this PNG file."_qs, u"file"_qs},
        {u"size"_qs, u"The display size the host scales to."_qs, u"WxH"_qs, u"1920x1080"_qs},
    });
    parser.process(app);

    if (parser.positionalArguments().size() != 1) {
        std::fputs("give one host\n", stderr);
        return 2;
    }
    bool ok = false;
    const double seconds = parser.value(u"for"_qs).toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > 86400) {
        std::fputs("--for needs a number of seconds (at most a day)\n", stderr);
        return 2;
    }
    const auto size = QRegularExpression(u"^(\\d{1,5})x(\\d{1,5})$"_qs).match(parser.value(u"size"_qs));
    if (!size.hasMatch()) {
        std::fputs("--size needs WIDTHxHEIGHT in pixels\n", stderr);
        return 2;
    }
    const QByteArray secret = qgetenv("KELVOR_SECRET");
    if (secret.isEmpty()) {
        std::fputs("set KELVOR_SECRET to the pairing secret\n", stderr);
        return 2;
    }

    ScreenClient client;
    QSizeF streamSize;
    client.onSize = [&](QSizeF s) { streamSize = s; };
    client.onState = [&](const ScreenClient::State &state) {
        if (std::holds_alternative<ScreenClient::Connecting>(state)) {
            line(u"connecting"_qs);
        } else if (std::holds_alternative<ScreenClient::Showing>(state)) {
            line(u"showing %1x%2"_qs.arg(streamSize.width()).arg(streamSize.height()));
        } else if (const auto *failed = std::get_if<ScreenClient::Failed>(&state)) {
            line(u"failed "_qs + failed->text);
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }
    };
    const QSizeF display = ScreenClient::maximumSize(QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble()));
    client.start(parser.positionalArguments().constFirst(), QString::fromUtf8(secret), display.width(), display.height());
    QTimer::singleShot(int(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();

    const QImage last = client.layer()->current().image;
    const bool shown = client.hasShown();
    client.stop();
    if (parser.isSet(u"dump"_qs) && !last.isNull() && !last.save(parser.value(u"dump"_qs), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(u"dump"_qs)));
        return 1;
    }
    return shown ? 0 : 1;
}

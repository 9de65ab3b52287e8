// The test TV pointer app as a program: listens like the pointer app of an Android TV and prints one
// JSON line per event (connection, handshake, frame opened), so a person can watch the phone drive it.
//
//   KELVOR_SECRET=<base64url pairing secret> kelvor-peer-tv-cursor [--listen 127.0.0.1] [--port 47820]
//       [--wrong-proof] [--silent] [--no-pongs]
//
// Lines on standard input drive it: "key CODE" and "app NAME" send to every connection past its
// handshake, "pongs on" and "pongs off" switch the answers to pings, "close" closes every connection,
// "quit" ends it. The secret comes from the environment so that it never shows in the process list.

#include "peers/PeerInput.h"
#include "peers/PeerOutput.h"
#include "peers/TestTVCursorApp.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

void command(TestTVCursorApp &app, const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray verb = space < 0 ? line : line.left(space);
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
    if (verb == "key") {
        bool ok = false;
        const uint code = argument.toUInt(&ok);
        if (ok)
            app.sendKey(code);
    } else if (verb == "app") {
        app.sendApp(argument);
    } else if (line == "pongs on" || line == "pongs off") {
        app.setAnswersPings(line == "pongs on");
    } else if (verb == "close") {
        app.closeConnections();
    } else if (verb == "quit") {
        QCoreApplication::quit();
    } else if (!line.isEmpty()) {
        std::fprintf(stderr, "unknown command: %s\n", line.constData());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Test TV pointer app: prints one JSON line per event."_qs);
    parser.addHelpOption();
    parser.addOptions({
        {u"listen"_qs, u"Address to listen on."_qs, u"address"_qs, u"127.0.0.1"_qs},
        {u"port"_qs, u"Port to listen on."_qs, u"port"_qs, QString::number(TVCursorWire::port)},
        {u"wrong-proof"_qs, u"Answer every handshake with a wrong proof."_qs},
        {u"silent"_qs, u"Accept connections and never answer."_qs},
        {u"no-pongs"_qs, u"Answer no ping."_qs},
    });
    parser.process(application);

    const auto secret = TVCursorWire::decodeSecret(QString::fromUtf8(qgetenv("KELVOR_SECRET")));
    if (!secret) {
        std::fputs("set KELVOR_SECRET to the pairing secret: base64url of at least 16 bytes\n", stderr);
        return 2;
    }
    TestTVCursorApp::Options options;
    options.secret = *secret;
    options.listen = QHostAddress(parser.value(u"listen"_qs));
    options.port = quint16(parser.value(u"port"_qs).toUInt());
    if (options.listen.isNull()) {
        std::fputs("--listen needs an IP address\n", stderr);
        return 2;
    }

    TestTVCursorApp app(options);
    app.setWrongProof(parser.isSet(u"wrong-proof"_qs));
    app.setSilent(parser.isSet(u"silent"_qs));
    app.setAnswersPings(!parser.isSet(u"no-pongs"_qs));
    app.onEvent = peers::printJsonLine;
    if (!app.listen()) {
        std::fprintf(stderr, "cannot listen on %s port %u\n", qPrintable(options.listen.toString()),
                     unsigned(options.port));
        return 1;
    }
    std::fprintf(stderr, "listening on %s port %u\n", qPrintable(options.listen.toString()), unsigned(app.port()));

    peers::InputLines input([&](const QByteArray &line) { command(app, line); });
    return application.exec();
}

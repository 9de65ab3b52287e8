// The watch's ends of the watch connection as a program, so a test can run one as another user and
// a person can drive kelvor as a watch would. One JSON line per event.
//
//   kelvor-peer-watch --socket PATH [--send JSON]... [--data HEX]...
//       connects as a watch, prints {"event":"connected"}, sends the dictionaries and data messages
//       in order, then prints {"context":...} for each context the phone publishes and
//       {"event":"closed"} when the phone hangs up, and exits then.
//   kelvor-peer-watch --socket PATH --phone
//       listens as kelvor does, prints {"event":"accepted"} per watch, {"message":...} or
//       {"data":"<hex>"} per message and {"event":"closed"} when a watch hangs up.

#include "peers/PeerOutput.h"
#include "peers/TestWatch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"A watch, or a phone, on the watch connection."_qs);
    parser.addHelpOption();
    parser.addOptions({
        {u"socket"_qs, u"The watch connection's socket."_qs, u"path"_qs},
        {u"send"_qs, u"A dictionary message to send, as a JSON object."_qs, u"json"_qs},
        {u"data"_qs, u"A data message to send, as hexadecimal."_qs, u"hex"_qs},
        {u"phone"_qs, u"Listen as the phone instead."_qs},
    });
    parser.process(app);
    const QString path = parser.value(u"socket"_qs);
    if (path.isEmpty()) {
        std::fputs("--socket is needed\n", stderr);
        return 2;
    }

    if (parser.isSet(u"phone"_qs)) {
        TestWatchPhone phone(path);
        phone.onAccepted = [] { peers::printJsonLine({{u"event"_qs, u"accepted"_qs}}); };
        phone.onClosed = [] { peers::printJsonLine({{u"event"_qs, u"closed"_qs}}); };
        phone.onReceived = [](const TestWatchPhone::Received &r) {
            if (r.kind == 2)
                peers::printJsonLine({{u"message"_qs, QJsonDocument::fromJson(r.payload).object()}});
            else
                peers::printJsonLine({{u"data"_qs, QString::fromLatin1(r.payload.toHex())}});
        };
        if (!phone.listen()) {
            std::fputs("cannot listen there\n", stderr);
            return 1;
        }
        peers::printJsonLine({{u"event"_qs, u"listening"_qs}});
        return app.exec();
    }

    TestWatch watch(path);
    watch.onContext = [](const QJsonObject &context) { peers::printJsonLine({{u"context"_qs, context}}); };
    watch.onClosed = [] {
        peers::printJsonLine({{u"event"_qs, u"closed"_qs}});
        QCoreApplication::quit();
    };
    if (!watch.connect()) {
        std::fputs("nobody listens there\n", stderr);
        return 1;
    }
    peers::printJsonLine({{u"event"_qs, u"connected"_qs}});
    for (const QString &json : parser.values(u"send"_qs)) {
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
        if (!document.isObject()) {
            std::fputs("--send takes a JSON object\n", stderr);
            return 2;
        }
        watch.sendMessage(document.object());
    }
    for (const QString &hex : parser.values(u"data"_qs))
        watch.sendData(QByteArray::fromHex(hex.toLatin1()));
    return app.exec();
}

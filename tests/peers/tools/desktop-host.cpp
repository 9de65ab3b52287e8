// The test desktop host as a program: listens like a real host and prints one JSON line per message
// it receives, stream and motion alike, so a person can watch the app work against it. Keep-alives
// (twenty a second while the phone is in use) would bury the rest: they are counted, one line
// {"keepAlives":N,"seconds":5} every five seconds that saw any, unless --each-keep-alive asks for each.
//
//   KELVOR_SECRET=<pairing secret> kelvor-peer-desktop-host [--listen 127.0.0.1] [--port 47800]
//       [--id host-1] [--name "Test Mac"] [--platform mac] [--no-accessibility] [--silent-pings]
//       [--announce "Service name"] [--apps fixture-folder] [--each-keep-alive] [--screen]
//       [--screen-flood seconds] [--generated-apps count] [--apps-answers times]
//       [--log-flood count] [--log-bytes bytes]
//
// --announce makes it findable over DNS-SD ("_kelvor._tcp", TXT "id" and "platform"); --apps
// serves the fixture's application list with its icons (tests/peers/fixtures/apps is one);
// --screen streams a test picture (blue, the top-left quarter red) on the screen port 47802;
// --screen-flood sends the screen connections nothing but new parameter sets, as fast as they are
// taken, for that many seconds from the first stream's start, as a broken host could; later
// connections stream the picture. --generated-apps serves a list of that many small entries
// ("App 0", "app.0", no icon) instead, and --apps-answers sends the list that many times for each
// request, as a broken host could. --log-flood sends that many log frames (of --log-bytes each,
// 15,000,000 unless set) after each phone's hello, as fast as the link takes them.
//
// The secret comes from the environment so that it never shows in the process list.

#include "peers/PeerOutput.h"
#include "peers/TestDesktopHost.h"
#include "peers/TestScreenHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int keepAliveReportSeconds = 5;

bool isKeepAlive(const QJsonObject &event)
{
    return event.value(u"message"_qs).toObject().contains(u"keepAlive"_qs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Test desktop host: prints one JSON line per received message."_qs);
    parser.addHelpOption();
    parser.addOptions({
        {u"listen"_qs, u"Address to listen on."_qs, u"address"_qs, u"127.0.0.1"_qs},
        {u"port"_qs, u"Control port (the motion port is always 47801)."_qs, u"port"_qs, QString::number(controlPort)},
        {u"id"_qs, u"Pairing id in the host's hello."_qs, u"id"_qs, u"host-1"_qs},
        {u"name"_qs, u"Computer name in the host's hello."_qs, u"name"_qs, u"Test Mac"_qs},
        {u"platform"_qs, u"Platform in the host's hello."_qs, u"platform"_qs, u"mac"_qs},
        {u"no-accessibility"_qs, u"Report the accessibility permission as missing in every pong."_qs},
        {u"silent-pings"_qs, u"Answer no ping."_qs},
        {u"announce"_qs, u"Announce the host over DNS-SD under this service name."_qs, u"name"_qs},
        {u"apps"_qs, u"Serve the application list of this fixture folder (apps.json and PNG icons)."_qs,
         u"folder"_qs},
        {u"each-keep-alive"_qs, u"Print every keep-alive instead of a count every few seconds."_qs},
        {u"screen"_qs, u"Stream a test picture on the screen port (47802)."_qs},
        {u"screen-flood"_qs, u"With --screen: only formats, as fast as they go, for this many seconds."_qs,
         u"seconds"_qs},
        {u"generated-apps"_qs, u"Serve a list of this many small applications without icons."_qs, u"count"_qs},
        {u"apps-answers"_qs, u"Send the application list this many times for each request."_qs, u"times"_qs, u"1"_qs},
        {u"log-flood"_qs, u"After the phone's hello, send this many log frames."_qs, u"count"_qs, u"0"_qs},
        {u"log-bytes"_qs, u"The length of each log line of --log-flood."_qs, u"bytes"_qs, u"15000000"_qs},
    });
    parser.process(app);

    const QByteArray secret = qgetenv("KELVOR_SECRET");
    if (secret.isEmpty()) {
        std::fputs("set KELVOR_SECRET to the pairing secret\n", stderr);
        return 2;
    }
    TestDesktopHost::Options options;
    options.secret = QString::fromUtf8(secret);
    options.listen = QHostAddress(parser.value(u"listen"_qs));
    options.port = quint16(parser.value(u"port"_qs).toUInt());
    options.id = parser.value(u"id"_qs);
    options.name = parser.value(u"name"_qs);
    options.platform = parser.value(u"platform"_qs);
    options.accessibilityGranted = !parser.isSet(u"no-accessibility"_qs);
    options.screen = parser.isSet(u"screen"_qs);
    if (parser.isSet(u"announce"_qs))
        options.announceAs = parser.value(u"announce"_qs);
    if (parser.isSet(u"apps"_qs)) {
        options.apps = TestDesktopHost::appsFromFixture(parser.value(u"apps"_qs));
        if (options.apps.empty()) {
            std::fputs("--apps needs a folder with a readable apps.json\n", stderr);
            return 2;
        }
    }
    if (parser.isSet(u"generated-apps"_qs)) {
        const int count = parser.value(u"generated-apps"_qs).toInt();
        for (int i = 0; i < count; ++i)
            options.apps.push_back({u"App %1"_qs.arg(i), u"app.%1"_qs.arg(i), std::nullopt});
    }
    options.appsAnswers = parser.value(u"apps-answers"_qs).toInt();
    if (options.appsAnswers < 1) {
        std::fputs("--apps-answers needs a count from 1\n", stderr);
        return 2;
    }
    options.logFloodFrames = parser.value(u"log-flood"_qs).toInt();
    options.logFloodBytes = parser.value(u"log-bytes"_qs).toLongLong();
    if (options.logFloodFrames < 0 || options.logFloodBytes < 1 || options.logFloodBytes > qsizetype(maxFrameLength) - 64) {
        std::fputs("--log-flood needs a count from 0, --log-bytes a length that fits in a frame\n", stderr);
        return 2;
    }
    if (options.listen.isNull()) {
        std::fputs("--listen needs an IP address\n", stderr);
        return 2;
    }

    const double floodSeconds = parser.value(u"screen-flood"_qs).toDouble();
    if (parser.isSet(u"screen-flood"_qs) && (!options.screen || !(floodSeconds > 0 && floodSeconds < 86400))) {
        std::fputs("--screen-flood needs --screen and a number of seconds\n", stderr);
        return 2;
    }

    TestDesktopHost host(options);
    host.setAnswersPings(!parser.isSet(u"silent-pings"_qs));
    const bool eachKeepAlive = parser.isSet(u"each-keep-alive"_qs);
    qint64 keepAlives = 0;
    bool flooding = floodSeconds > 0;
    QTimer floodEnd;
    floodEnd.setSingleShot(true);
    QObject::connect(&floodEnd, &QTimer::timeout, [&] {
        host.screen()->setFloodsFormats(false);
        peers::printJsonLine({{u"flood"_qs, u"over"_qs}, {u"formats"_qs, host.screen()->formatsSent()}});
    });
    host.onEvent = [&](const QJsonObject &event) {
        if (!eachKeepAlive && isKeepAlive(event))
            ++keepAlives;
        else
            peers::printJsonLine(event);
        if (flooding && event.value(u"channel"_qs) == u"screen"_qs) {
            flooding = false;
            floodEnd.start(int(floodSeconds * 1000));
        }
    };
    QTimer keepAliveReport;
    QObject::connect(&keepAliveReport, &QTimer::timeout, [&] {
        if (keepAlives == 0)
            return;
        peers::printJsonLine({{u"keepAlives"_qs, keepAlives}, {u"seconds"_qs, keepAliveReportSeconds}});
        keepAlives = 0;
    });
    keepAliveReport.start(keepAliveReportSeconds * 1000);
    if (!host.listen()) {
        std::fprintf(stderr, "cannot listen on %s port %u (or its motion or screen port)\n",
                     qPrintable(options.listen.toString()), unsigned(options.port));
        return 1;
    }
    if (flooding)
        host.screen()->setFloodsFormats(true);
    std::fprintf(stderr, "listening on %s, control port %u, motion port %u\n", qPrintable(options.listen.toString()),
                 unsigned(host.port()), unsigned(motionPort));
    if (options.announceAs) {
        if (!host.waitAnnounced()) {
            std::fputs("the announcement failed (is avahi-daemon running? is the name taken?)\n", stderr);
            return 1;
        }
        std::fprintf(stderr, "announced as \"%s\"\n", qPrintable(*options.announceAs));
    }
    return app.exec();
}

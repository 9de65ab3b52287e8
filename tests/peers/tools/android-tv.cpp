// The test Android TV as a program: listens on the pairing port (6467) and the remote port (6466) and
// prints one JSON line per thing it sees, the code it shows included, so a person can pair the app
// with it and watch the keys arrive.
//
//   kelvor-peer-android-tv [--listen 127.0.0.1] [--tls12] [--reject-secrets]
//       [--refuse-client-certificate] [--pairing-status N]
//
// Lines on standard input change it while it runs: "close" closes every connection, "swap" presents
// the other certificate from the next handshake on, "refuse" and "accept" switch the remote port's
// verdict on the phone's certificate, "ping N" pings every remote connection.

#include "peers/PeerInput.h"
#include "peers/PeerOutput.h"
#include "peers/TestAndroidTV.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

void command(TestAndroidTV &tv, const QByteArray &line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray &verb = words.first();
    if (verb == "close")
        tv.closeConnections();
    else if (verb == "swap")
        tv.swapCertificate();
    else if (verb == "refuse" || verb == "accept")
        tv.setRefusesClientCertificate(verb == "refuse");
    else if (verb == "ping" && words.size() == 2)
        tv.sendPing(words[1].toULongLong());
    else if (!verb.isEmpty())
        std::fprintf(stderr, "unknown command: %s\n", verb.constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Test Android TV: prints one JSON line per message it receives."_qs);
    parser.addHelpOption();
    parser.addOptions({
        {u"listen"_qs, u"Address to listen on."_qs, u"address"_qs, u"127.0.0.1"_qs},
        {u"tls12"_qs, u"Speak TLS 1.2 only (a refused certificate then ends the handshake)."_qs},
        {u"reject-secrets"_qs, u"Answer every pairing secret with status 402."_qs},
        {u"refuse-client-certificate"_qs, u"Refuse the phone's certificate on the remote port."_qs},
        {u"pairing-status"_qs, u"Answer every pairing request with this status."_qs, u"status"_qs},
    });
    parser.process(app);

    TestAndroidTV::Options options;
    options.listen = QHostAddress(parser.value(u"listen"_qs));
    options.tls12Only = parser.isSet(u"tls12"_qs);
    if (options.listen.isNull()) {
        std::fputs("--listen needs an IP address\n", stderr);
        return 2;
    }
    TestAndroidTV tv(options);
    tv.setRejectsSecrets(parser.isSet(u"reject-secrets"_qs));
    tv.setRefusesClientCertificate(parser.isSet(u"refuse-client-certificate"_qs));
    if (parser.isSet(u"pairing-status"_qs))
        tv.setPairingStatus(parser.value(u"pairing-status"_qs).toULongLong());
    tv.onEvent = peers::printJsonLine;
    if (!tv.listen()) {
        std::fprintf(stderr, "cannot listen on %s ports %u and %u\n", qPrintable(options.listen.toString()),
                     unsigned(options.pairingPort), unsigned(options.remotePort));
        return 1;
    }
    std::fprintf(stderr, "listening on %s, pairing port %u, remote port %u\n", qPrintable(options.listen.toString()),
                 unsigned(options.pairingPort), unsigned(options.remotePort));

    // The end of the input leaves the set running.
    peers::InputLines input([&](const QByteArray &line) { command(tv, line); });
    return app.exec();
}

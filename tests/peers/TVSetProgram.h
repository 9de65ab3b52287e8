#pragma once

// What the fake TV sets' command-line forms share: the options for the address, the two ports and
// the certificate switch, and one JSON line per received frame on standard output.

#include "peers/PeerOutput.h"
#include "peers/TestTVSet.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace peerprogram {

inline void addTVSetOptions(QCommandLineParser &parser)
{
    parser.addHelpOption();
    parser.addOptions({
        {u"listen"_qs, u"Address to listen on (its fixed ports must be free)."_qs, u"address"_qs, u"127.0.0.1"_qs},
        {u"secure"_qs, u"What the TLS port does: serve, hangup or off."_qs, u"mode"_qs, u"serve"_qs},
        {u"plain"_qs, u"What the plain port does: serve, hangup or off."_qs, u"mode"_qs, u"serve"_qs},
        {u"other-certificate"_qs, u"Present another certificate than the one the set starts with."_qs},
        {u"refuse"_qs, u"The set's user refuses the phone at the prompt."_qs},
        {u"prompt-delay"_qs, u"Milliseconds the set's user takes to answer the prompt."_qs, u"ms"_qs},
    });
}

inline std::optional<TestTVSet::Port> portMode(const QString &text)
{
    if (text == u"serve")
        return TestTVSet::Port::serve;
    if (text == u"hangup")
        return TestTVSet::Port::hangUp;
    if (text == u"off")
        return TestTVSet::Port::off;
    return std::nullopt;
}

// The common options into the set's options; false (with a message) when one is malformed.
template <typename Options>
bool readTVSetOptions(const QCommandLineParser &parser, Options &options, int &promptDelayMs)
{
    options.listen = QHostAddress(parser.value(u"listen"_qs));
    const auto secure = portMode(parser.value(u"secure"_qs)), plain = portMode(parser.value(u"plain"_qs));
    if (options.listen.isNull() || !secure || !plain) {
        std::fputs("--listen needs an IP address; --secure and --plain take serve, hangup or off\n", stderr);
        return false;
    }
    options.ports = {*secure, *plain};
    options.approves = !parser.isSet(u"refuse"_qs);
    if (parser.isSet(u"prompt-delay"_qs)) {
        bool ok = false;
        promptDelayMs = parser.value(u"prompt-delay"_qs).toInt(&ok);
        if (!ok || promptDelayMs < 0) {
            std::fputs("--prompt-delay takes a number of milliseconds\n", stderr);
            return false;
        }
    }
    return true;
}

// Prints every frame as one JSON line, listens, and runs until interrupted.
inline int run(QCoreApplication &app, const QCommandLineParser &parser, TestTVSet &set)
{
    set.onEvent = peers::printJsonLine;
    if (!set.listen()) {
        std::fprintf(stderr, "cannot listen on %s (are the set's ports free?)\n", qPrintable(set.host()));
        return 1;
    }
    if (parser.isSet(u"other-certificate"_qs))
        set.swapCertificate();
    std::fprintf(stderr, "listening on %s; certificate SHA-256 %s\n", qPrintable(set.host()),
                 set.certificateHash().toHex().constData());
    return app.exec();
}

} // namespace peerprogram

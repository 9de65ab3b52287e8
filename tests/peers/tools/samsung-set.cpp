// The fake Samsung set as a program: serves the remote-control channel on 8002 (TLS) and 8001
// (plain) and prints one JSON line per frame it receives, so a person can watch the remote work
// against it.
//
//   kelvor-peer-samsung-set [--listen 127.0.0.1] [--secure serve|hangup|off] [--plain serve|hangup|off]
//       [--other-certificate] [--refuse] [--prompt-delay 1500]

#include "peers/TVSetProgram.h"
#include "peers/TestSamsungSet.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Fake Samsung set: prints one JSON line per received frame."_qs);
    peerprogram::addTVSetOptions(parser);
    parser.process(app);

    TestSamsungSet::Options options;
    if (!peerprogram::readTVSetOptions(parser, options, options.approvalDelayMs))
        return 2;
    TestSamsungSet set(options);
    return peerprogram::run(app, parser, set);
}

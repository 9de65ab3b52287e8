// The fake LG set as a program: serves SSAP on 3001 (TLS) and 3000 (plain) and prints one JSON
// line per frame it receives, main socket and pointer socket alike, so a person can watch the
// remote work against it.
//
//   kelvor-peer-lg-set [--listen 127.0.0.1] [--secure serve|hangup|off] [--plain serve|hangup|off]
//       [--other-certificate] [--refuse] [--prompt-delay 300]

#include "peers/TVSetProgram.h"
#include "peers/TestLGSet.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Fake LG set: prints one JSON line per received frame."_qs);
    peerprogram::addTVSetOptions(parser);
    parser.process(app);

    TestLGSet::Options options;
    if (!peerprogram::readTVSetOptions(parser, options, options.promptDelayMs))
        return 2;
    TestLGSet set(options);
    return peerprogram::run(app, parser, set);
}

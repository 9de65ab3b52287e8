// kelvor-send: fires messages at the current device once, as a widget button does, through the
// one-shot sender and the stores of the KELVOR_HOME it runs in (the pairing secrets and TV
// credentials in the Secret Service).
//
//   kelvor-send [--timeout SECONDS] MESSAGE...
//
// Each MESSAGE is one message in its wire JSON form, e.g. '{"key":{"_0":"volumeUp","_1":0}}'. The
// selected computer gets them; with a TV selected they go to the TV. Prints "sent" and exits 0, or
// prints the failure (noComputer, notPaired, unreachable, timeout, needsPairing, failed("…"),
// writeError("…")) and exits 1; exits 2 on a usage error.

#include "Kelvor/client/QuickSender.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Targets.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>

namespace {

// What the widgets allow themselves.
constexpr double defaultTimeout = 6.0;

// Failures carry a TV's own words and usage errors the arguments: both are printed escaped, so
// nothing reaches the terminal as a command.
int usageError(const QString &message)
{
    std::fprintf(stderr, "kelvor-send: %s\nusage: kelvor-send [--timeout SECONDS] MESSAGE...\n",
                 AppLog::escaped(message).toUtf8().constData());
    return 2;
}

void printLine(const QString &line)
{
    std::puts(AppLog::escaped(line).toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const SerialQueue::ShutdownGuard queues;   // before the application object goes
    QStringList args = app.arguments().mid(1);
    double timeout = defaultTimeout;
    if (!args.isEmpty() && args.first() == u"--timeout") {
        bool ok = false;
        timeout = args.value(1).toDouble(&ok);
        if (!ok || !std::isfinite(timeout) || timeout <= 0)
            return usageError(u"--timeout needs a positive number of seconds"_qs);
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usageError(u"no message"_qs);

    std::vector<RemoteMessage> messages;
    for (const QString &text : args) {
        QString error;
        const auto message = wireDecoder().decode(text.toUtf8(), &error);
        if (!message)
            return usageError(u"not a message: "_qs + error);
        messages.push_back(*message);
    }

    const QuickSender::Outcome outcome = QuickSender::sendAndWait(std::move(messages), currentComputer(), timeout);
    printLine(outcome ? QuickSender::textForm(*outcome) : u"sent"_qs);
    return outcome ? 1 : 0;
}

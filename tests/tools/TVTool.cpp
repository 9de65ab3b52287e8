// kelvor-tv: drives a TV from the command line with the real drivers, against the stores of the
// KELVOR_HOME it runs in (paired TVs, and their credentials in the Secret Service), and finds TVs
// and their brands on the network.
//
//   kelvor-tv drive BRAND HOST [--id ID] [--name NAME] [--code-file FILE] [COMMAND...]
//   kelvor-tv detect HOST
//   kelvor-tv discover SECONDS
//   kelvor-tv cursor HOST [--move DX,DY]
//
// drive: BRAND is lg, samsung or androidTV. It remembers the TV when it is not paired yet, connects,
// prints every state the driver reports as one line ("state connecting", "state failed <sentence>"),
// sends the commands once connected, waits half a second and exits 0; it exits 1 after a failure
// or when nothing settled within 15 s, and 2 on a usage error. With --code-file (Android TV), a
// TV that asks for its code gets the first line of FILE as soon as the file holds one (the 15 s
// start again then). Commands:
//   key:NAME  text:TEXT  launch:NAME  move:DX,DY  scroll:DX,DY  button:down  button:up  click
// detect: prints the brand the ports of HOST tell (lg, samsung, androidTV) or "none".
// discover: browses for SECONDS and prints each TV found as "BRAND HOST NAME".
// cursor: links to the pointer app on HOST with the base64url secret in the environment variable
// KELVOR_SECRET (never an argument: any user can read a process's arguments), prints "ready" or
// "not ready" at every change, sends the move once ready, and exits 0 half a second later, or 1
// when it was not ready within 10 s.
//
// New subcommands go into the subcommand table, new command forms into the command table.

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/TVCursor.h"
#include "Kelvor/tv/TVDiscovery.h"
#include "Kelvor/tv/TVDrivers.h"
#include "tv/TVStateLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int settleLimitMs = 15000;
constexpr int afterSendMs = 500;
constexpr int codePollMs = 100;
constexpr int cursorLimitMs = 10000;
constexpr double longestDiscovery = 3600;

// Names and failures come from the network, usage errors echo the arguments: every line is printed
// escaped, so nothing reaches the terminal as a command or reorders what it shows.
void printLine(const QString &line)
{
    const QByteArray bytes = AppLog::escaped(line).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "kelvor-tv: %s (kelvor-tv help lists the subcommands)\n",
                 AppLog::escaped(message).toUtf8().constData());
    return 2;
}

// "DX,DY" as two finite numbers.
std::optional<std::pair<double, double>> pairOf(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false, okY = false;
    const double x = parts[0].trimmed().toDouble(&okX), y = parts[1].trimmed().toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return std::pair{x, y};
}

struct CommandForm {
    QString prefix;   // up to and including the colon, or the whole word
    std::function<std::optional<TVCommand>(const QString &argument)> parse;
};

const std::vector<CommandForm> &commandForms()
{
    using namespace TVCommands;
    static const std::vector<CommandForm> forms = {
        {u"key:"_qs, [](const QString &name) -> std::optional<TVCommand> {
             if (const auto key = tvKeyFromRaw(name))
                 return Key{*key};
             return std::nullopt;
         }},
        {u"text:"_qs, [](const QString &text) -> std::optional<TVCommand> { return Text{text}; }},
        {u"launch:"_qs, [](const QString &name) -> std::optional<TVCommand> {
             for (const TVApp &app : TVApp::catalogue())
                 if (app.name == name)
                     return Launch{app};
             return std::nullopt;
         }},
        {u"move:"_qs, [](const QString &delta) -> std::optional<TVCommand> {
             if (const auto d = pairOf(delta))
                 return PointerMove{d->first, d->second};
             return std::nullopt;
         }},
        {u"scroll:"_qs, [](const QString &delta) -> std::optional<TVCommand> {
             if (const auto d = pairOf(delta))
                 return PointerScroll{d->first, d->second};
             return std::nullopt;
         }},
        {u"button:"_qs, [](const QString &edge) -> std::optional<TVCommand> {
             if (edge == u"down" || edge == u"up")
                 return PointerButton{edge == u"down"};
             return std::nullopt;
         }},
        {u"click"_qs, [](const QString &rest) -> std::optional<TVCommand> {
             if (rest.isEmpty())
                 return PointerClick{};
             return std::nullopt;
         }},
    };
    return forms;
}

std::optional<TVCommand> parseCommand(const QString &text)
{
    for (const CommandForm &form : commandForms())
        if (text.startsWith(form.prefix))
            return form.parse(text.mid(form.prefix.size()));
    return std::nullopt;
}

// Options of the form "--name VALUE"; everything else is positional.
struct Arguments {
    QStringList positional;
    std::map<QString, QString> options;
};

std::optional<Arguments> splitArguments(const QStringList &args, const QStringList &optionNames, QString *error)
{
    Arguments split;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (!args[i].startsWith(u"--")) {
            split.positional << args[i];
            continue;
        }
        const QString name = args[i].mid(2);
        if (!optionNames.contains(name) || i + 1 >= args.size()) {
            *error = u"unknown option or missing value: "_qs + args[i];
            return std::nullopt;
        }
        split.options[name] = args[++i];
    }
    return split;
}

// The first line of the file once it holds one (blanks around it are the driver's business).
std::optional<QString> firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString line = QString::fromUtf8(file.readLine(256)).remove(u'\n').remove(u'\r');
    return line.trimmed().isEmpty() ? std::nullopt : std::optional(line);
}

int drive(const QStringList &args)
{
    QString error;
    const auto split = splitArguments(args, {u"id"_qs, u"name"_qs, u"code-file"_qs}, &error);
    if (!split)
        return usageError(error);
    if (split->positional.size() < 2)
        return usageError(u"drive needs a brand and a host"_qs);
    const auto brand = tvBrandFromRaw(split->positional[0]);
    if (!brand)
        return usageError(u"unknown brand "_qs + split->positional[0]);
    const QString host = split->positional[1];
    std::vector<TVCommand> commands;
    for (const QString &text : split->positional.mid(2)) {
        const auto command = parseCommand(text);
        if (!command)
            return usageError(u"not a command: "_qs + text);
        commands.push_back(*command);
    }

    const auto option = [&](const QString &name, const QString &fallback) {
        const auto found = split->options.find(name);
        return found == split->options.end() ? fallback : found->second;
    };
    const QString codeFile = option(u"code-file"_qs, {});
    if (!codeFile.isEmpty() && *brand != TVBrand::androidTV)
        return usageError(u"only an Android TV asks for a code"_qs);
    const TVDevice tv{option(u"id"_qs, toRaw(*brand) + u'@' + host), option(u"name"_qs, host), *brand, host};
    const std::shared_ptr<TVDriver> driver = makeTVDriver(tv);
    if (!pairedTV(tv.id))
        rememberTV(tv);

    int exitCode = 1;
    bool sent = false;
    QTimer settle, codePoll;
    settle.setSingleShot(true);
    const auto finish = [&](int code) {
        exitCode = code;
        settle.stop();
        codePoll.stop();
        driver->disconnect();
        QCoreApplication::exit(code);
    };
    // While the TV waits for its code, the time that takes is the person's, not the TV's.
    QObject::connect(&codePoll, &QTimer::timeout, [&] {
        if (const auto code = firstLine(codeFile)) {
            codePoll.stop();
            settle.start(settleLimitMs);
            driver->submitCode(*code);   // only an Android TV gets here (checked above)
        }
    });
    driver->onState = [&](const TVState &state) {
        printLine(u"state "_qs + test::stateLine(state));
        if (std::holds_alternative<TVStates::Failed>(state)) {
            finish(1);
        } else if (std::holds_alternative<TVStates::NeedsCode>(state) && !codeFile.isEmpty()) {
            settle.stop();
            codePoll.start(codePollMs);
        } else if (std::holds_alternative<TVStates::Connected>(state) && !sent) {
            sent = true;
            settle.stop();
            for (const TVCommand &command : commands)
                driver->send(command);
            QTimer::singleShot(afterSendMs, QCoreApplication::instance(), [&] { finish(0); });
        }
    };
    QObject::connect(&settle, &QTimer::timeout, [&] {
        std::fputs("kelvor-tv: the TV did not settle within 15 s\n", stderr);
        finish(1);
    });
    settle.start(settleLimitMs);
    driver->connect();
    QCoreApplication::exec();
    return exitCode;
}

int detect(const QStringList &args)
{
    if (args.size() != 1)
        return usageError(u"detect needs a host"_qs);
    TVDiscovery::detectTVBrand(args[0], [](std::optional<TVBrand> brand) {
        printLine(brand ? toRaw(*brand) : u"none"_qs);
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}

int discover(const QStringList &args)
{
    bool ok = false;
    const double seconds = args.size() == 1 ? args[0].toDouble(&ok) : 0;
    if (!ok || !(seconds > 0 && seconds <= longestDiscovery))
        return usageError(u"discover needs a number of seconds, at most an hour"_qs);
    TVDiscovery discovery;
    QSet<QString> printed;
    QObject::connect(&discovery, &TVDiscovery::foundChanged, [&] {
        for (const FoundTV &tv : discovery.found()) {
            const QString line = toRaw(tv.brand) + u' ' + tv.host + u' ' + tv.name;
            if (!printed.contains(line)) {
                printed.insert(line);
                printLine(line);
            }
        }
    });
    discovery.start();
    QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), [&] {
        discovery.stop();
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}

int cursor(const QStringList &args)
{
    QString error;
    const auto split = splitArguments(args, {u"move"_qs}, &error);
    if (!split)
        return usageError(error);
    if (split->positional.size() != 1)
        return usageError(u"cursor needs a host"_qs);
    std::optional<std::pair<double, double>> move;
    if (const auto found = split->options.find(u"move"_qs); found != split->options.end()) {
        move = pairOf(found->second);
        if (!move)
            return usageError(u"--move needs DX,DY"_qs);
    }
    const auto link = TVCursor::create(split->positional[0], qEnvironmentVariable("KELVOR_SECRET"));
    if (!link)
        return usageError(u"KELVOR_SECRET must hold the pointer app's secret (base64url, at least 16 bytes)"_qs);

    bool ended = false;
    link->onReady = [&](bool ready) {
        printLine(ready ? u"ready"_qs : u"not ready"_qs);
        if (!ready || ended)
            return;
        ended = true;
        if (move)
            link->move(move->first, move->second);
        QTimer::singleShot(afterSendMs, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    };
    QTimer::singleShot(cursorLimitMs, QCoreApplication::instance(), [&] {
        if (!ended) {
            std::fputs("kelvor-tv: the pointer app was not ready within 10 s\n", stderr);
            QCoreApplication::exit(1);
        }
    });
    link->start();
    const int code = QCoreApplication::exec();
    link->onReady = [](bool) {};   // the stop below is ours, not news
    link->stop();
    return code;
}

struct Subcommand {
    QString name;
    QString usage;
    std::function<int(const QStringList &args)> run;
};

const std::vector<Subcommand> &subcommands()
{
    static const std::vector<Subcommand> table = {
        {u"drive"_qs, u"drive BRAND HOST [--id ID] [--name NAME] [--code-file FILE] [COMMAND...]"_qs, drive},
        {u"detect"_qs, u"detect HOST"_qs, detect},
        {u"discover"_qs, u"discover SECONDS"_qs, discover},
        {u"cursor"_qs, u"cursor HOST [--move DX,DY]   (the secret in KELVOR_SECRET)"_qs, cursor},
    };
    return table;
}

int help()
{
    std::fputs("usage: kelvor-tv SUBCOMMAND ...\n", stdout);
    for (const Subcommand &subcommand : subcommands())
        std::printf("  kelvor-tv %s\n", qPrintable(subcommand.usage));
    std::fputs("commands: key:NAME text:TEXT launch:NAME move:DX,DY scroll:DX,DY button:down button:up click\n", stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == u"help" || args[0] == u"--help")
        return args.isEmpty() ? (help(), 2) : help();
    for (const Subcommand &subcommand : subcommands())
        if (subcommand.name == args[0])
            return subcommand.run(args.mid(1));
    return usageError(u"unknown subcommand "_qs + args[0]);
}

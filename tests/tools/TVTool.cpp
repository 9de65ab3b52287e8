// kelvor-tv: drives a TV from the command line with the real drivers, against the stores of the
// KELVOR_HOME it runs in (paired TVs, and their credentials in the Secret Service).
//
//   kelvor-tv drive BRAND HOST [--id ID] [--name NAME] [COMMAND...]
//
// BRAND is lg, samsung or androidTV. drive remembers the TV when it is not paired yet, connects,
// prints every state the driver reports as one line ("state connecting", "state failed <sentence>"),
// sends the commands once connected, waits half a second and exits 0; it exits 1 after a failure
// or when nothing settled within 15 s, and 2 on a usage error. Commands:
//   key:NAME  text:TEXT  launch:NAME  move:DX,DY  scroll:DX,DY  button:down  button:up  click
//
// New subcommands go into the subcommand table, new brands into makeDriver, new command forms
// into the command table.

#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/LGDriver.h"
#include "Kelvor/tv/SamsungDriver.h"
#include "tv/TVStateLog.h"

#include <QCoreApplication>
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

void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "kelvor-tv: %s (kelvor-tv help lists the subcommands)\n", qPrintable(message));
    return 2;
}

// The driver for a TV of each brand; none for a brand this program cannot drive yet.
std::shared_ptr<TVDriver> makeDriver(const TVDevice &tv)
{
    switch (tv.brand) {
    case TVBrand::lg:
        return std::make_shared<LGDriver>(tv);
    case TVBrand::samsung:
        return std::make_shared<SamsungDriver>(tv);
    case TVBrand::androidTV:
        return nullptr;
    }
    return nullptr;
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

int drive(const QStringList &args)
{
    QString error;
    const auto split = splitArguments(args, {u"id"_qs, u"name"_qs}, &error);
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
    const TVDevice tv{option(u"id"_qs, toRaw(*brand) + u'@' + host), option(u"name"_qs, host), *brand, host};
    auto driver = makeDriver(tv);
    if (!driver)
        return usageError(u"this program cannot drive a TV of brand "_qs + toRaw(*brand) + u" yet"_qs);
    if (!pairedTV(tv.id))
        rememberTV(tv);

    int exitCode = 1;
    bool sent = false;
    const auto finish = [&](int code) {
        exitCode = code;
        driver->disconnect();
        QCoreApplication::exit(code);
    };
    driver->onState = [&](const TVState &state) {
        printLine(u"state "_qs + test::stateLine(state));
        if (std::holds_alternative<TVStates::Failed>(state)) {
            finish(1);
        } else if (std::holds_alternative<TVStates::Connected>(state) && !sent) {
            sent = true;
            for (const TVCommand &command : commands)
                driver->send(command);
            QTimer::singleShot(afterSendMs, QCoreApplication::instance(), [&] { finish(0); });
        }
    };
    QTimer::singleShot(settleLimitMs, QCoreApplication::instance(), [&] {
        if (!sent) {
            std::fputs("kelvor-tv: the TV did not settle within 15 s\n", stderr);
            finish(1);
        }
    });
    driver->connect();
    QCoreApplication::exec();
    return exitCode;
}

struct Subcommand {
    QString name;
    QString usage;
    std::function<int(const QStringList &args)> run;
};

const std::vector<Subcommand> &subcommands()
{
    static const std::vector<Subcommand> table = {
        {u"drive"_qs, u"drive BRAND HOST [--id ID] [--name NAME] [COMMAND...]"_qs, drive},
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

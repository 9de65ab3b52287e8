// kelvor-widgets: the widget program. It builds the four widgets' entries from the stores the app
// shares, draws them, runs their intents, and keeps a window of them that follows every reload.

#include "KelvorWidgets/DeviceIntents.h"
#include "KelvorWidgets/EntryJson.h"
#include "KelvorWidgets/Intents.h"
#include "KelvorWidgets/WidgetScene.h"
#include "KelvorWidgets/WidgetsHost.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Targets.h"
#include "platform/SerialQueue.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// The QML module is linked statically, and this reference makes the linker keep its plugin and Qt
// register it. It stays outside the namespace because it declares a symbol defined elsewhere.
Q_IMPORT_QML_PLUGIN(Kelvor_WidgetsPlugin)

namespace {

const char *const usage =
    "usage: kelvor-widgets list\n"
    "       kelvor-widgets timeline KIND\n"
    "       kelvor-widgets snapshot KIND [--preview]\n"
    "       kelvor-widgets render KIND FAMILY --out FILE.png [--dump]\n"
    "       kelvor-widgets intent RemoteActionIntent --action ACTION\n"
    "       kelvor-widgets intent OpenComputerAppIntent --bundle-id BUNDLE_ID\n"
    "       kelvor-widgets intent NextComputerIntent\n"
    "       kelvor-widgets host [--out FILE.png]\n";

// What is printed holds names from the stores or words from the command line, so every field
// between the line breaks and tabs that shape the output goes through the log's escaping: nothing
// reaches the terminal as a command or reorders what it shows.
void printLines(std::FILE *stream, const QString &text)
{
    // Separators are taken out before escaping and put back after it, so "a\tb\n" keeps its tab
    // and its line break. The final break survives as an empty last piece.
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        QStringList fields = line.split(u'\t');
        for (QString &field : fields)
            field = AppLog::escaped(field);
        line = fields.join(u'\t');
    }
    std::fputs(lines.join(u'\n').toUtf8().constData(), stream);
    std::fflush(stream);
}

void print(const QString &text)
{
    printLines(stdout, text);
}

// Returns 2 so that callers can pass it on as the exit code; a command that was understood but
// failed returns 1.
int usageError(const QString &message)
{
    printLines(stderr, u"kelvor-widgets: "_qs + message + u'\n' + QString::fromUtf8(usage));
    return 2;
}

// Goes past printLines, whose escaping works on fields between tabs and line breaks and knows
// nothing of JSON strings.
void printJson(const QJsonObject &object)
{
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    std::fputs(AppLog::escapedJson(json).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The options after the positional arguments: flags, and options that take the next argument.
struct Options {
    QStringList positional;
    QHash<QString, QString> values;
    QSet<QString> flags;
    // Empty means success. Parsing stops at the first error, so the other fields may then be
    // incomplete and must not be used.
    QString error;
};

// A repeated option keeps its last value. The argument after a valued option is taken as it
// stands, even when it starts with dashes: "--out --dump" names a file "--dump". A word with a
// single dash counts as positional.
Options parse(const QStringList &arguments, const QSet<QString> &valued, const QSet<QString> &flags)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (valued.contains(argument)) {
            if (i + 1 >= arguments.size()) {
                options.error = argument + u" needs a value"_qs;
                return options;
            }
            // The increment steps over the value, or the next round would read it as an argument
            // of its own.
            options.values.insert(argument, arguments[++i]);
        } else if (flags.contains(argument)) {
            options.flags.insert(argument);
        } else if (argument.startsWith(u"--"_qs)) {
            options.error = u"unknown option "_qs + argument;
            return options;
        } else {
            options.positional << argument;
        }
    }
    return options;
}

// Null both for a missing kind and for one the bundle lacks; callers check the number of words
// themselves.
const WidgetKind *kindOrNull(const QStringList &positional)
{
    return positional.isEmpty() ? nullptr : widgetKind(positional.first());
}

int list()
{
    for (const WidgetKind &widget : widgetBundle()) {
        QStringList families;
        for (WidgetFamily family : widget.families)
            families << toRaw(family);
        // One line per widget with four tab-separated fields; the families share one field, joined
        // by commas.
        print(QStringList{widget.kind, widget.displayName, families.join(u','), widget.description}.join(u'\t') + u'\n');
    }
    return 0;
}

int timeline(const Options &options)
{
    const WidgetKind *widget = kindOrNull(options.positional);
    // The count is checked too, so an extra word is refused rather than ignored.
    if (!widget || options.positional.size() != 1)
        return usageError(u"timeline needs one widget kind (see kelvor-widgets list)"_qs);
    if (widget->provider == WidgetProvider::apps)
        printJson(timelineToJson(widget->kind, AppsProvider::timeline()));
    else
        printJson(timelineToJson(widget->kind, ComputerProvider::timeline()));
    return 0;
}

int snapshot(const Options &options)
{
    const WidgetKind *widget = kindOrNull(options.positional);
    if (!widget || options.positional.size() != 1)
        return usageError(u"snapshot needs one widget kind (see kelvor-widgets list)"_qs);
    // Handed to the provider, which is the sole difference the flag makes here.
    const bool preview = options.flags.contains(u"--preview"_qs);
    if (widget->provider == WidgetProvider::apps)
        printJson(entryToJson(AppsProvider::snapshot(preview)));
    else
        printJson(entryToJson(ComputerProvider::snapshot(preview)));
    return 0;
}

int render(const Options &options)
{
    const WidgetKind *widget = kindOrNull(options.positional);
    // Comes before the family is read, as positional[1] exists only when there are two words.
    if (!widget || options.positional.size() != 2)
        return usageError(u"render needs a widget kind and a family"_qs);
    const std::optional<WidgetFamily> family = widgetFamilyFromRaw(options.positional[1]);
    // A family that is no known word and one this widget does not offer get the same message.
    if (!family || !supports(*widget, *family))
        return usageError(widget->kind + u" has no family "_qs + options.positional[1]);
    const QString out = options.values.value(u"--out"_qs);
    if (out.isEmpty())
        return usageError(u"render needs --out FILE.png"_qs);

    QHash<QString, QImage> icons;
    const WidgetView::Node tree = WidgetView::liveView(*widget, *family, &icons);
    // Printed before drawing, so the tree still comes out when the picture cannot be made or
    // written.
    if (options.flags.contains(u"--dump"_qs))
        print(WidgetView::dump(tree));
    WidgetScene scene;
    // The scene needs the icons before render, because the tree holds just their ids.
    scene.setIcons(std::move(icons));
    const QImage image = scene.render(tree, *family);
    // A failed drawing and a failed save end alike, with this message and exit code 1.
    if (image.isNull() || !image.save(out, "PNG")) {
        printLines(stderr, u"kelvor-widgets: cannot write "_qs + out + u'\n');
        return 1;
    }
    return 0;
}

// A failed send says so in the device intents' Romanian words; the log keeps the case's name.
int failed(const std::optional<QuickSender::Error> &error)
{
    // No error means the send went through, so the exit code is 0.
    if (!error)
        return 0;
    printLines(stderr, WidgetIntents::failureSentence(*error, currentTarget()) + u'\n');
    return 1;
}

// Receives the words after "intent" unparsed, because each intent accepts different options. The
// own intents are matched first and the device intents are tried last.
int intent(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usageError(u"intent needs the intent's name"_qs);
    const QString name = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (name == WidgetIntents::RemoteActionIntent::name) {
        const Options options = parse(rest, {u"--action"_qs}, {});
        const auto action = remoteActionFromRaw(options.values.value(u"--action"_qs));
        // One test covers a parse error, a stray word and an unknown or missing action; a missing
        // one is looked up as an empty string. Past this point action holds a value, so it can be
        // dereferenced.
        if (!options.error.isEmpty() || !options.positional.isEmpty() || !action)
            return usageError(u"RemoteActionIntent needs --action with one of: "_qs + [] {
                // Built from allRemoteActions, so the message lists a new action without a change
                // here.
                QStringList names;
                for (RemoteAction a : allRemoteActions())
                    names << toRaw(a);
                return names.join(u", "_qs);
            }());
        return failed(WidgetIntents::perform(WidgetIntents::RemoteActionIntent{*action}));
    }
    if (name == WidgetIntents::OpenComputerAppIntent::name) {
        const Options options = parse(rest, {u"--bundle-id"_qs}, {});
        const QString bundleID = options.values.value(u"--bundle-id"_qs);
        // An empty id is refused like a missing one, since value() gives an empty string for both.
        if (!options.error.isEmpty() || !options.positional.isEmpty() || bundleID.isEmpty())
            return usageError(u"OpenComputerAppIntent needs --bundle-id"_qs);
        return failed(WidgetIntents::perform(WidgetIntents::OpenComputerAppIntent{bundleID}));
    }
    if (name == WidgetIntents::NextComputerIntent::name) {
        if (!rest.isEmpty())
            return usageError(u"NextComputerIntent takes no options"_qs);
        // This perform reports through notStored rather than an optional send error, so failed
        // cannot be used for it.
        if (!WidgetIntents::perform(WidgetIntents::NextComputerIntent{}).notStored)
            return 0;
        printLines(stderr, WidgetIntents::NextComputerIntent::notStoredSentence + u'\n');
        return 1;
    }
    // An empty result means the name is no device intent either, and the command falls through to
    // the error below.
    if (const std::optional<int> code = WidgetDeviceIntents::run(name, rest))
        return *code;
    return usageError(u"no intent named "_qs + name);
}

// Just these two need a GUI application. The rest run on QCoreApplication, which loads no platform
// plugin and so works without a display.
bool drawsWidgets(const QString &command)
{
    return command == u"render" || command == u"host";
}

} // namespace

int main(int argc, char **argv)
{
    // Read straight from argv because the kind of application object, and so app->arguments(),
    // depends on it.
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // A render needs no screen at all.
    if (command == u"render" && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created after the environment is set, since QGuiApplication picks its platform plugin while
    // it is constructed.
    std::unique_ptr<QCoreApplication> app;
    if (drawsWidgets(command))
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    // Gone before the application object: the work queues stop handing results over through it.
    const SerialQueue::ShutdownGuard queues;
    QCoreApplication::setApplicationName(u"kelvor-widgets"_qs);
    // The log's session header names the version, as the app's does.
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVOR_VERSION));
    app->setProperty("buildNumber", QStringLiteral(KELVOR_BUILD_NUMBER));

    // Drops the program's name and the command; with neither present the result is an empty list.
    const QStringList arguments = app->arguments().mid(2);
    if (command == u"list" && arguments.isEmpty())
        return list();
    if (command == u"timeline") {
        // With no options allowed, any word starting with two dashes becomes an error.
        const Options options = parse(arguments, {}, {});
        return options.error.isEmpty() ? timeline(options) : usageError(options.error);
    }
    if (command == u"snapshot") {
        // The command's function runs only on a clean parse, so it need not look at error itself.
        const Options options = parse(arguments, {}, {u"--preview"_qs});
        return options.error.isEmpty() ? snapshot(options) : usageError(options.error);
    }
    if (command == u"render") {
        const Options options = parse(arguments, {u"--out"_qs}, {u"--dump"_qs});
        return options.error.isEmpty() ? render(options) : usageError(options.error);
    }
    if (command == u"intent")
        return intent(arguments);
    if (command == u"host") {
        const Options options = parse(arguments, {u"--out"_qs}, {});
        if (!options.error.isEmpty() || !options.positional.isEmpty())
            return usageError(options.error.isEmpty() ? u"host takes only --out"_qs : options.error);
        // Declared after the application object and the queue guard, so the window and its QML are
        // gone before either of them.
        WidgetsHost host(options.values.value(u"--out"_qs));
        if (!host.show())
            return 1;
        // The loop delivers the reloads that redraw the window; by Qt's default it ends when the
        // last window is closed.
        return app->exec();
    }
    return usageError(command.isEmpty() ? u"no command"_qs : u"unknown command "_qs + command);
}

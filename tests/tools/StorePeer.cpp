// A second process for the tests of the shared stores: it writes or reads them the way the app
// and the widget program do, from its own process, against the KELVOR_HOME it is given.
//   StorePeer write N         N rounds: computers, a TV, the selection and favourites grow by one
//   StorePeer read N          reads until it sees round N; fails at any torn or going-back state
//   StorePeer keys PREFIX N   sets PREFIX1..PREFIXN one by one
//   StorePeer remember PREFIX N   remembers N TVs and the first ten of N computers under ids of its
//                             own, asking for a widget reload each round, then forgets the even ones
//   StorePeer apps ID         reads computer ID's cached application list until it holds one entry;
//                             fails at any list of another length than 1, 3 or 5 (empty included)
//   StorePeer log             logs one line and quits, as the widget program does, with the log's
//                             writer held until the application object is gone
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"
#include "platform/WidgetCenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <latch>
#include <thread>

namespace {

const QString kFavouritesKey = u"favoriteApps.c/1"_qs;

QString computerID(int i) { return u"c"_qs + QString::number(i); }
QString tvID(int i) { return u"t"_qs + QString::number(i); }

int write(int rounds)
{
    std::vector<Computer> computers;
    QStringList favourites;
    for (int k = 1; k <= rounds; ++k) {
        computers.push_back(Computer{computerID(k), u"Computer "_qs + QString::number(k), HostPlatform::mac,
                                     {u"100.64.0."_qs + QString::number(k)}, {u"10.0.0."_qs + QString::number(k)}});
        savePairedComputers(computers);
        rememberTV(TVDevice{tvID(k), u"TV "_qs + QString::number(k), TVBrand::samsung, u"10.0.1.1"_qs});
        sharedDefaults().setString(selectedComputerIDKey, computerID(k));
        favourites << u"com.example.app"_qs + QString::number(k);
        sharedDefaults().setStringList(kFavouritesKey, favourites);
    }
    return 0;
}

int fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

int read(int rounds)
{
    qsizetype seenComputers = 0, seenTVs = 0, seenFavourites = 0;
    int seenSelection = 0;
    long reads = 0;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        ++reads;
        // The file itself is always whole: either absent or one complete JSON object.
        QFile file(sharedDefaults().filePath());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!QJsonDocument::fromJson(bytes).isObject())
                return fail(u"torn defaults file of %1 bytes"_qs.arg(bytes.size()));
        }

        const auto computers = loadPairedComputers();
        const auto tvs = loadPairedTVs();
        const QStringList favourites = sharedDefaults().stringList(kFavouritesKey).value_or(QStringList());
        const QString selected = sharedDefaults().string(selectedComputerIDKey).value_or(QString());
        const int selection = selected.isEmpty() ? 0 : selected.mid(1).toInt();

        for (qsizetype i = 0; i < qsizetype(computers.size()); ++i) {
            if (computers[i].id != computerID(int(i) + 1) || computers[i].name != u"Computer "_qs + QString::number(i + 1))
                return fail(u"unexpected computer record at %1"_qs.arg(i));
        }
        if (qsizetype(computers.size()) < seenComputers || qsizetype(tvs.size()) < seenTVs
            || favourites.size() < seenFavourites || selection < seenSelection)
            return fail(u"went back: %1 computers, %2 TVs, %3 favourites, selection %4 after %5, %6, %7, %8"_qs
                            .arg(computers.size()).arg(tvs.size()).arg(favourites.size()).arg(selection)
                            .arg(seenComputers).arg(seenTVs).arg(seenFavourites).arg(seenSelection));
        seenComputers = qsizetype(computers.size());
        seenTVs = qsizetype(tvs.size());
        seenFavourites = favourites.size();
        seenSelection = selection;
        if (seenComputers == rounds && seenTVs == rounds && seenFavourites == rounds && seenSelection == rounds) {
            std::printf("reads %ld\n", reads);
            return 0;
        }
    }
    return fail(u"never saw round %1"_qs.arg(rounds));
}

int keys(const QString &prefix, int count)
{
    for (int k = 1; k <= count; ++k) {
        if (!sharedDefaults().setString(prefix + QString::number(k), u"v"_qs))
            return fail(u"could not write %1%2"_qs.arg(prefix).arg(k));
    }
    return 0;
}

// The same writer as the shared stores' thread test: TVs PREFIXtvK, computers PREFIXpcK (K up to
// ten), the odd K kept.
int remember(const QString &prefix, int count)
{
    const auto tv = [&](int k) { return prefix + u"tv"_qs + QString::number(k); };
    const auto computer = [&](int k) { return prefix + u"pc"_qs + QString::number(k); };
    constexpr int kComputers = 10;
    for (int k = 1; k <= count; ++k) {
        rememberTV(TVDevice{tv(k), u"TV"_qs, TVBrand::lg, u"10.0.0.2"_qs});
        if (k <= kComputers)
            rememberComputer(PairingLink{computer(k), u"PC"_qs, HostPlatform::windows,
                                         u"0123456789abcdef0123456789abcdef"_qs, {}, {}});
        WidgetCenter::reloadAllTimelines(appGroupID);
    }
    for (int k = 2; k <= count; k += 2) {
        forgetTV(tv(k));
        if (k <= kComputers)
            forgetComputer(computer(k));
    }
    return 0;
}

// The widget program's side of the app-list cache while the app replaces it: the writer alternates
// lists of three and five applications and ends with one.
int readApps(const QString &computerID)
{
    long reads = 0;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        ++reads;
        const qsizetype size = qsizetype(readAppsCache(computerID).size());
        if (size == 1) {
            std::printf("reads %ld\n", reads);
            return 0;
        }
        if (size != 3 && size != 5)
            return fail(u"read a list of %1 applications at read %2"_qs.arg(size).arg(reads));
    }
    return fail(u"never saw the last list"_qs);
}

int logAndQuit(int argc, char **argv)
{
    std::latch held(1), release(1);
    std::thread holder([&] {
        AppLog::runOnQueue([&] {
            held.count_down();
            release.wait();
        });
    });
    held.wait();
    {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationVersion(u"1.2"_qs);
        app.setProperty("buildNumber", u"34"_qs);
        AppLog::log(u"done"_qs);
    }
    release.count_down();
    holder.join();
    AppLog::runOnQueue([] {});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "log") == 0)
        return logAndQuit(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == u"write")
        return write(args[1].toInt());
    if (args.size() == 2 && args[0] == u"read")
        return read(args[1].toInt());
    if (args.size() == 3 && args[0] == u"keys")
        return keys(args[1], args[2].toInt());
    if (args.size() == 2 && args[0] == u"apps")
        return readApps(args[1]);
    if (args.size() == 3 && args[0] == u"remember")
        return remember(args[1], args[2].toInt());
    return fail(u"usage: StorePeer write N | read N | keys PREFIX N | remember PREFIX N | apps ID | log"_qs);
}

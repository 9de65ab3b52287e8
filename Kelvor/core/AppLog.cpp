#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/AppLogInternal.h"
#include "Kelvor/core/SharedDefaults.h"

#include "platform/AppGroup.h"
#include "platform/Defaults.h"
#include "platform/RegularFile.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace AppLog {
namespace {

// Every program that uses a store logs: its log says where an unreadable defaults file went.
[[maybe_unused]] const bool keptAsideIsLogged = [] {
    Defaults::noteKeptAside = [](const QString &keptPath) {
        AppLog::log(u"the defaults file could not be read; it is kept as "_qs + AppLog::escaped(keptPath)
                        + u" and a new one was written"_qs,
                    u"Defaults");
    };
    return true;
}();

const QString kRelativeFolder = u"Library/Logs/Kelvor"_qs;
constexpr qint64 kKeepSeconds = 604800; // seven days
constexpr qint64 kFullNoticeRoom = 512;   // more than the line saying the day is full ever takes

// The one serial writer: tasks run in the order they were queued, on a thread of their own, so no
// caller ever waits for the disk; what was queued before the end of the process is still written.
using Writer = SerialQueue;

Writer &writer()
{
    static Writer instance;
    return instance;
}

struct ProcessState {
    std::mutex mutex;
    QString source = u"app"_qs;
    std::function<QDateTime()> clock;
    // The version and build for the header, read on a logging thread while the application object
    // surely exists: the writer may get to the header after it is gone (a short-lived program).
    bool bundleRead = false;
    QString version;
    QString build;
};

ProcessState &state()
{
    static ProcessState instance;
    return instance;
}

// Touched only on the writer thread.
bool started = false;
QDateTime launchDate;
QString fullDay;   // the day whose file reached the limit, as far as this process wrote to it

QDateTime now()
{
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(state().mutex);
        clock = state().clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

QString dayName(const QDateTime &date)
{
    return date.toString(u"yyyy-MM-dd"_qs);
}

void mirrorToSystemLog(const QString &tag, const QString &message)
{
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("kelvor", LOG_PID, LOG_USER); });
    // The format is fixed; tag and message are only ever arguments.
    syslog(LOG_NOTICE, "%s: %s", tag.toUtf8().constData(), message.toUtf8().constData());
}

QString composeLine(const QDateTime &date, const QString &tag, const QString &message)
{
    return date.toString(u"HH:mm:ss.zzz"_qs) + u" ["_qs + source() + u"] "_qs + tag + u": "_qs + message + u'\n';
}

// Only a file of exactly this shape is one of the log's own ("app-2026-12-14.log"): another
// program's "*.log" in the folder, or one the user keeps there, is never pruned, cleared or exported.
bool isDayFileName(std::string_view name)
{
    constexpr std::string_view shape = "app-0000-00-00.log";
    return name.size() == shape.size() && std::equal(shape.begin(), shape.end(), name.begin(), [](char s, char c) {
               return s == '0' ? (c >= '0' && c <= '9') : s == c;
           });
}

// A descriptor closed when it goes.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    const int fd;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The log folder itself, or -1: a link at its path is not the app's folder, so nothing is pruned,
// cleared or exported through it.
int openFolder()
{
    return ::open(QFile::encodeName(directory()).constData(), kFolderFlags | O_NOFOLLOW);
}

bool isLinkAt(int folder, const QByteArray &name)
{
    struct stat info {};
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Puts a fresh entry of the app's own (an empty folder or file) where a link is, in one step once
// the fresh one exists: the link goes as itself and what it points to stays as it was. When another
// program got there first, what it put there stays and the fresh entry goes.
void replaceLink(int folder, const QByteArray &name, bool asFolder)
{
    const QByteArray fresh = '.' + name + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const char *freshName = fresh.constData();
    if (asFolder) {
        if (::mkdirat(folder, freshName, 0777) != 0)
            return;
    } else {
        const int fd = ::openat(folder, freshName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        ::close(fd);
    }
    if (::renameat2(folder, freshName, folder, name.constData(), RENAME_EXCHANGE) == 0) {
        if (isLinkAt(folder, fresh)) {
            ::unlinkat(folder, freshName, 0);
            return;
        }
        // Not the link any more: it goes back to its name.
        if (::renameat2(folder, freshName, folder, name.constData(), RENAME_EXCHANGE) != 0)
            return;
    } else if (errno == EINVAL && isLinkAt(folder, name)) {
        // A file system that cannot swap: a file is renamed over the link; a folder cannot be, so
        // there the link goes first.
        if ((!asFolder || ::unlinkat(folder, name.constData(), 0) == 0)
            && ::renameat(folder, freshName, folder, name.constData()) == 0)
            return;
    }
    ::unlinkat(folder, freshName, asFolder ? AT_REMOVEDIR : 0);
}

// Opens the entry name of folder, never through a link: a link there is replaced first.
int openOwn(int folder, const QByteArray &name, int flags)
{
    const auto open = [&] { return ::openat(folder, name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0644); };
    int fd = open();
    if (fd < 0 && isLinkAt(folder, name)) {
        replaceLink(folder, name, (flags & O_DIRECTORY) != 0);
        fd = open();
    }
    return fd;
}

// The log folder for writing, made when missing; a link at its path is replaced by a folder of the
// app's own, so lines never land, nor does pruning look, in a place the app did not make.
int folderForWriting()
{
    const QString path = directory();
    const int fd = ::open(QFile::encodeName(path).constData(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0)
        return fd;
    const QFileInfo info(path);
    QDir().mkpath(info.path());
    const Descriptor parent(::open(QFile::encodeName(info.path()).constData(), kFolderFlags));
    if (parent.fd < 0)
        return -1;
    const QByteArray name = QFile::encodeName(info.fileName());
    ::mkdirat(parent.fd, name.constData(), 0777);
    return openOwn(parent.fd, name, kFolderFlags);
}

struct DayFile {
    QByteArray name;
    qint64 modifiedMs = 0;
};

// The app's own day files in the folder, oldest first: regular files of its naming, each looked at
// as itself (a link or a folder of that name is not one).
std::vector<DayFile> dayFiles(int folder)
{
    std::vector<DayFile> files;
    // A listing of its own: closing it must not close the folder.
    const int own = ::openat(folder, ".", kFolderFlags);
    DIR *listing = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!listing) {
        if (own >= 0)
            ::close(own);
        return files;
    }
    while (const dirent *entry = ::readdir(listing)) {
        struct stat info {};
        if (isDayFileName(entry->d_name) && ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode))
            files.push_back({entry->d_name, qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000});
    }
    ::closedir(listing);
    // By name, which with the day format is oldest first.
    std::sort(files.begin(), files.end(), [](const DayFile &a, const DayFile &b) { return a.name < b.name; });
    return files;
}

void appendRaw(const QString &line, const QDateTime &date);

void prune(int folder)
{
    const qint64 cutoffMs = now().addSecs(-kKeepSeconds).toMSecsSinceEpoch();
    for (const DayFile &file : dayFiles(folder))
        if (file.modifiedMs < cutoffMs)
            ::unlinkat(folder, file.name.constData(), 0);   // a link swapped in meanwhile goes as itself
}

void readBundle()
{
    std::lock_guard lock(state().mutex);
    if (state().bundleRead)
        return;
    const auto *app = QCoreApplication::instance();
    if (!app)
        return;
    state().version = QCoreApplication::applicationVersion();
    state().build = app->property("buildNumber").toString();
    state().bundleRead = true;
}

QString header()
{
    launchDate = now();
    QString version, build;
    {
        std::lock_guard lock(state().mutex);
        version = state().version;
        build = state().build;
    }
    if (version.isEmpty())
        version = u"?"_qs;
    if (build.isEmpty())
        build = u"?"_qs;
    const QString system = QSysInfo::prettyProductName() + u" ("_qs + QSysInfo::kernelType() + u' ' +
                           QSysInfo::kernelVersion() + u')';
    const QString launched = launchDate.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_qs) + u" +0000"_qs;
    return u"\u2014\u2014 "_qs + source() + u' ' + version + u" ("_qs + build + u"), "_qs + system +
           u", pornit "_qs + launched + u" \u2014\u2014\n"_qs;
}

void append(const QString &line, const QDateTime &date)
{
    if (!started) {
        const Descriptor folder(folderForWriting());
        if (folder.fd >= 0)
            prune(folder.fd);
        started = true; // before the header, whose own append must not come back here
        appendRaw(header(), now());
    }
    appendRaw(line, date);
}

void appendRaw(const QString &line, const QDateTime &date)
{
    const QString day = dayName(date);
    if (day == fullDay)
        return;
    const Descriptor folder(folderForWriting());
    if (folder.fd < 0)
        return;
    // One open, one write in append mode, one close: lines of the app and the widget program
    // interleave whole in the shared file.
    // Not blocking at open, and only into a regular file: a FIFO at the name would hold the writer,
    // and with it the end of the process, for good.
    const QByteArray name = QFile::encodeName(u"app-"_qs + day + u".log"_qs);
    const int fd = openOwn(folder.fd, name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    const qint64 size = qint64(info.st_size);
    QByteArray bytes = line.toUtf8();
    // Every line leaves room for the one that says the day is full, so that one always fits.
    if (size + bytes.size() + kFullNoticeRoom > dailyLimit) {
        fullDay = day;
        bytes = composeLine(now(), u"AppLog"_qs, u"the log of "_qs + day + u" reached 32 MiB; later lines of the day are dropped"_qs)
                    .toUtf8();
        if (size + bytes.size() > dailyLimit)
            bytes.clear();   // full already, or grown past the limit by an older version
    }
    if (!bytes.isEmpty()) {
        [[maybe_unused]] const auto written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    }
    ::close(fd);
}

// A folder only this user can enter, so the export cannot be read, replaced or redirected by others.
std::optional<QString> privateExportFolder()
{
    const QString folder = AppGroup::runtimePath() + u"/export"_qs;
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    if ((info.st_mode & 0077) != 0 && ::chmod(encoded.constData(), 0700) != 0)
        return std::nullopt;
    return folder;
}

void logTagged(const QString &message, const QString &tag)
{
    const QDateTime date = now();
    readBundle();
    mirrorToSystemLog(tag, message);
    const QString line = composeLine(date, tag, message);
    writer().post([line, date] { append(line, date); });
}

// Characters that move no cursor yet change what a reader sees: the line and paragraph separators,
// and the bidirectional controls, which reorder what follows them on a terminal or in a viewer.
bool isLayoutControl(char16_t u)
{
    switch (u) {
    case 0x2028: case 0x2029:
    case 0x061C: case 0x200E: case 0x200F:
    case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:
    case 0x2066: case 0x2067: case 0x2068: case 0x2069:
        return true;
    default:
        return false;
    }
}

bool isC1OrDelete(char16_t u)
{
    return u >= 0x7F && u <= 0x9F;
}

QString unicodeEscape(char16_t u)
{
    return u"\\u"_qs + QString::number(u, 16).rightJustified(4, u'0');
}

} // namespace

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\': out += u"\\\\"_qs; continue;
        case u'\n': out += u"\\n"_qs; continue;
        case u'\r': out += u"\\r"_qs; continue;
        case u'\t': out += u"\\t"_qs; continue;
        }
        if (isLayoutControl(u))
            out += unicodeEscape(u);
        else if (u < 0x20 || isC1OrDelete(u))
            out += u"\\x"_qs + QString::number(u, 16).rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

QString escapedJson(QStringView json)
{
    QString out;
    out.reserve(json.size());
    for (const QChar c : json) {
        const char16_t u = c.unicode();
        if (isLayoutControl(u) || isC1OrDelete(u))
            out += unicodeEscape(u);
        else
            out += c;
    }
    return out;
}

QString tagFor(QStringView fileIdentifier)
{
    const auto pieces = fileIdentifier.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    const QStringView last = pieces.last();
    const auto dot = last.lastIndexOf(u'.');
    return (dot > 0 ? last.left(dot) : last).toString();
}

void log(const QString &message, const std::source_location &caller)
{
    logTagged(message, tagFor(QString::fromUtf8(caller.file_name())));
}

void log(const QString &message, QStringView fileIdentifier)
{
    logTagged(message, tagFor(fileIdentifier));
}

bool written(bool ok, const QString &what, const std::source_location &caller)
{
    return written(ok, what, QString::fromUtf8(caller.file_name()));
}

bool written(bool ok, const QString &what, QStringView fileIdentifier)
{
    // A name may hold an outside id ("favoriteApps." and a computer's id).
    if (!ok)
        log(u"cannot write "_qs + escaped(what), fileIdentifier);
    return ok;
}

QString source()
{
    std::lock_guard lock(state().mutex);
    return state().source;
}

void setSource(const QString &label)
{
    std::lock_guard lock(state().mutex);
    state().source = label;
}

QString directory()
{
    // Without the shared container the log still works, but only for this program.
    const auto container = AppGroup::containerPath(appGroupID);
    // Asked for only when needed: asking creates the folder.
    return (container ? *container : AppGroup::libraryPath()) + u'/' + kRelativeFolder;
}

std::optional<QString> exportKey()
{
    runOnQueue([] {});
    const Descriptor logFolder(openFolder());
    const std::vector<DayFile> files = logFolder.fd >= 0 ? dayFiles(logFolder.fd) : std::vector<DayFile>();
    if (files.empty())
        return std::nullopt;

    const auto exportFolder = privateExportFolder();
    if (!exportFolder)
        return std::nullopt;
    const QString path = *exportFolder + u"/Kelvor-jurnal-"_qs + dayName(now()) + u".txt"_qs;
    // Written beside it and renamed over it: a failure leaves no half-written export, and a link
    // planted at the name is replaced, never written through. An older export of the same name
    // would pass for this one, so a failure removes it too.
    QTemporaryFile file(*exportFolder + u"/.export-XXXXXX"_qs);
    bool written = file.open();
    const QDir folder(directory());
    for (const DayFile &day : files) {
        const QString name = QFile::decodeName(day.name);
        const QByteArray heading = (u"===== "_qs + name + u" =====\n"_qs).toUtf8();
        written = written && file.write(heading) == heading.size() && RegularFile::appendTo(file, folder.filePath(name));
    }
    written = written && file.flush() &&
              ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
    if (!written) {
        QFile::remove(path);
        return std::nullopt;
    }
    file.setAutoRemove(false);
    return path;
}

void exportInBackground(std::function<void(std::optional<QString>)> done)
{
    static SerialQueue exports;
    exports.post<std::optional<QString>>(exportKey, std::move(done));
}

void clear()
{
    const Descriptor folder(openFolder());
    if (folder.fd < 0)
        return;
    for (const DayFile &file : dayFiles(folder.fd))
        ::unlinkat(folder.fd, file.name.constData(), 0);
}

void runOnQueue(const std::function<void()> &task)
{
    writer().runAndWait(task);
}

namespace internal {

void setClock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(state().mutex);
    state().clock = std::move(clock);
}

void resetProcess()
{
    runOnQueue([] {
        started = false;
        launchDate = {};
        fullDay.clear();
    });
    std::lock_guard lock(state().mutex);
    state().bundleRead = false;
    state().version.clear();
    state().build.clear();
}

} // namespace internal
} // namespace AppLog

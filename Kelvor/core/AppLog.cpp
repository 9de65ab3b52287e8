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
#include <QTemporaryFile>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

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

bool isDailyFile(const QString &fileName)
{
    return fileName.startsWith(u"app-"_qs) && QFileInfo(fileName).suffix() == u"log"_qs;
}

QStringList dailyFiles()
{
    QStringList names;
    const auto entries = QDir(directory()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : entries)
        if (isDailyFile(name))
            names << name;
    std::sort(names.begin(), names.end()); // by name, which with the day format is oldest first
    return names;
}

void appendRaw(const QString &line, const QDateTime &date);

void prune()
{
    const QDateTime current = now();
    const QDateTime cutoff = current.addSecs(-kKeepSeconds);
    const auto entries = QDir(directory()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : entries) {
        if (info.suffix() != u"log"_qs)
            continue;
        QDateTime modified = info.lastModified();
        if (!modified.isValid())
            modified = current;
        if (modified < cutoff)
            QFile::remove(info.absoluteFilePath());
    }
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
    QDir().mkpath(directory());
    if (!started) {
        prune();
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
    const QByteArray path = QFile::encodeName(directory() + u"/app-"_qs + day + u".log"_qs);
    // One open, one write in append mode, one close: lines of the app and the widget program
    // interleave whole in the shared file.
    // Not blocking at open, and only into a regular file: a FIFO at the name would hold the writer,
    // and with it the end of the process, for good.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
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
    const QStringList names = dailyFiles();
    if (names.isEmpty())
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
    for (const QString &name : names) {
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
    const QDir folder(directory());
    for (const QString &name : dailyFiles())
        QFile::remove(folder.filePath(name));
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

/*
 * Helpers the tests share: waiting while Qt events run, running and watching child processes,
 * reading logs and models, and preparing files, host names and process-wide settings. Waiting
 * rests on waitFor(), which keeps the test's own objects working while it polls; drain() and
 * runProgram() are built on it. TempHome and RomanianLocale change state of the whole process and
 * restore it when destroyed, so nested ones must end in reverse order.
 */
#include "TestSupport.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QVariantMap>

#include <sys/stat.h>

#include <atomic>

namespace test {

bool waitFor(const std::function<bool()> &predicate, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!predicate()) {
        // One last look, since the condition may have come true between the check above and the
        // deadline.
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Without an event loop running, processEvents() leaves objects passed to deleteLater()
        // alive, so their deletion is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(200);
    }
    return true;
}

// Covers what was posted before the call; events that those handlers post in turn may still be
// waiting afterwards.
void drain()
{
    // Posted events run in order: once the marker has run, so has everything posted before it.
    bool reached = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
    waitFor([&] { return reached; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList taggedLines(const QString &logFolder, const QString &tag)
{
    QStringList lines;
    const QDir folder(logFolder);
    // For the tag "net", a line ending in "] net: link up" gives "link up". Files are read in name
    // order, and a missing folder gives an empty list.
    const QString marker = u"] "_qs + tag + u": "_qs;
    for (const QString &name : folder.entryList({u"*.log"_qs}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                lines << line.mid(at + marker.size());
        }
    }
    return lines;
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, int limitMs)
{
    QProcess process;
    process.start(program, arguments);
    // Events keep running meanwhile, so a server living in the test can answer the program. One
    // still running at the limit is killed and reported as -1, like a crash.
    waitFor([&] { return process.state() == QProcess::NotRunning; }, limitMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
            QString::fromUtf8(process.readAllStandardError())};
}

double peakResidentMiB(qint64 pid)
{
    QFile status(u"/proc/%1/status"_qs.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:   20480 kB": past the six characters of the label, the first
    // word 20480 divided by 1024 gives 20 MiB. The result is -1 when the process is gone or has no
    // such line.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

QVariantList rowMaps(const QAbstractItemModel *model)
{
    QVariantList rows;
    if (!model)
        return rows;
    // Keys are the role names QML would use. Only the first column of top-level rows is read.
    const QHash<int, QByteArray> roles = model->roleNames();
    for (int i = 0; i < model->rowCount(); ++i) {
        QVariantMap row;
        for (auto role = roles.begin(); role != roles.end(); ++role)
            row.insert(QString::fromUtf8(role.value()), model->data(model->index(i, 0), role.key()));
        rows << row;
    }
    return rows;
}

QByteArray monoPng(QSize size)
{
    // One bit a pixel keeps huge sizes cheap: 8000 by 8000 takes 8,000,000 bytes in memory, and
    // the uniform picture compresses to far less.
    QImage image(size, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool inTestEnvironment()
{
    return qEnvironmentVariableIsSet("KELVOR_TEST_ENV");
}

QString hostNameFor(const QList<QHostAddress> &addresses)
{
    QFile hosts(qEnvironmentVariable("KELVOR_TEST_HOSTS"));
    if (hosts.fileName().isEmpty() || !hosts.open(QIODevice::Append))
        return {};
    // Unique in the process and among the processes sharing the file; the resolver reads the file
    // at every look-up, and Qt's cache never saw the name.
    static std::atomic<int> count = 0;
    const QString name = u"kelvor-%1-%2.test"_qs.arg(QCoreApplication::applicationPid()).arg(++count);
    QByteArray lines;
    for (const QHostAddress &address : addresses)
        lines += address.toString().toLatin1() + ' ' + name.toLatin1() + '\n';
    // One write, so lines of tests running at once never interleave.
    return hosts.write(lines) == lines.size() && hosts.flush() ? name : QString();
}

std::optional<QStringList> asOtherUser()
{
    // Probed once per process by running "true" behind the prefix; later calls reuse the answer, a
    // failure included.
    static const std::optional<QStringList> prefix = []() -> std::optional<QStringList> {
        // The ambient capability survives the switch of user and the exec, so the program can
        // still get past file permissions under the other user id.
        const QStringList command{u"setpriv"_qs, u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs,
                                  u"--inh-caps=+dac_override"_qs, u"--ambient-caps=+dac_override"_qs};
        QProcess probe;
        probe.start(command.first(), command.mid(1) + QStringList{u"true"_qs});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return std::nullopt;
        return command;
    }();
    return prefix;
}

ChildProcess::ChildProcess(const QString &program, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
        // An unfinished line stays buffered until its end arrives. Lines are collected only while
        // the test processes events or waits on the process.
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).trimmed();
    });
    process.start(program, arguments);
}

ChildProcess::~ChildProcess()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// With a plain file where the folder should be, creating the folder or anything under it fails,
// even for root, whom permissions would not stop. Whatever the folder held is deleted.
bool blockFolder(const QString &path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(QFileInfo(path).path());
    QFile blocker(path);
    return blocker.open(QIODevice::WriteOnly);
}

bool makeFifo(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool isFifo(const QString &path)
{
    struct stat info {};
    // Looks at the entry itself, so a symbolic link to a FIFO does not count as one.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

TempHome::TempHome()
{
    m_path = QDir::tempPath() + u"/kelvor-test-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(m_path);
    m_hadPrevious = qEnvironmentVariableIsSet("KELVOR_HOME");
    m_previous = qgetenv("KELVOR_HOME");
    qputenv("KELVOR_HOME", m_path.toUtf8());
}

TempHome::~TempHome()
{
    if (m_hadPrevious)
        qputenv("KELVOR_HOME", m_previous);
    else
        qunsetenv("KELVOR_HOME");
    QDir(m_path).removeRecursively();
}

RomanianLocale::RomanianLocale()
{
    // Gives null when the system lacks this locale; the constructor then changes nothing and the
    // destructor has nothing to undo.
    m_locale = ::newlocale(LC_ALL_MASK, "ro_RO.UTF-8", locale_t(nullptr));
    if (!available())
        return;
    // Three separate settings: this call covers the C functions of the current thread only, the
    // next the C++ streams and the process's C locale, the last Qt's default. The object must
    // therefore be destroyed on the thread that made it.
    m_previous = ::uselocale(m_locale);
    m_previousStd = std::locale::global(std::locale("ro_RO.UTF-8"));
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
}

RomanianLocale::~RomanianLocale()
{
    if (!available())
        return;
    // The thread has to leave the locale before it is freed, so uselocale() comes ahead of
    // freelocale().
    QLocale::setDefault(m_previousQt);
    std::locale::global(*m_previousStd);
    ::uselocale(m_previous);
    ::freelocale(m_locale);
}

} // namespace test

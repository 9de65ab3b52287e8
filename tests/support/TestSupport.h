#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QLocale>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <locale>
#include <optional>
#include <ostream>

#include <locale.h>

class QAbstractItemModel;

// Readable failures for the texts and text lists the tests compare.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(u", "_qs).toStdString() << ']';
}

namespace test {

// A sanitizer build runs several times slower and keeps freed memory aside: its stalls and its
// footprint say nothing about the code's, and work sized for the normal build may not finish in time.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif

// Runs the event loop until the predicate holds or the limit passes; returns the predicate's last value.
// The limit is only a guard against a hang, never a measurement.
bool waitFor(const std::function<bool()> &predicate, int limitMs = 10000);

// A name as the app's sentences hold it: between a first-strong isolate and its pop.
inline QString isolated(QStringView name)
{
    return u"\u2068"_qs + name.toString() + u"\u2069"_qs;
}

// Runs the event loop until everything already posted to it (queued calls, deferred deletes) has
// run: the witness that work already on its way is done, for a test that then checks that
// something did not happen.
void drain();

// The messages of the lines tagged so in the daily log files of the folder, oldest file first.
QStringList taggedLines(const QString &logFolder, const QString &tag);

// How a program run by a test ended: its exit code (-1 when it crashed or was killed), its
// standard output as lines, and its standard error.
struct ProgramRun {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};
// Runs the program while this process's event loop keeps serving (the peers of the test); it is
// killed once the limit has passed.
ProgramRun runProgram(const QString &program, const QStringList &arguments, int limitMs = 30000);

// The most the process has held in memory since it started (or since it last wrote 5 to its
// /proc/<pid>/clear_refs), in MiB: VmHWM, a fact the kernel keeps, not a measurement of time.
double peakResidentMiB(qint64 pid);

// A list model's rows as QML reads them: one map a row, each role under its name.
QVariantList rowMaps(const QAbstractItemModel *model);

// A PNG of one bit a pixel, all one colour: a few bytes that would decode to the full size.
QByteArray monoPng(QSize size);

// True inside scripts/test-env, where the private avahi-daemon and Secret Service run.
bool inTestEnvironment();

// A host name of its own that resolves to these addresses, in this order, through the hosts file of
// scripts/test-env; empty outside it.
QString hostNameFor(const QList<QHostAddress> &addresses);

// The program and arguments that run a command as the user nobody, keeping only the right to pass
// closed folders (so it reaches a socket of ours and meets the socket's own checks); none where
// this environment has no second user to switch to.
std::optional<QStringList> asOtherUser();

// A program started for a test and ended (asked, then forced) when the test is done with it; what it
// prints on standard output is kept line by line, its errors pass through.
class ChildProcess {
public:
    explicit ChildProcess(const QString &program, const QStringList &arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    QProcess process;
    QStringList lines;
};

// Puts an empty file where the folder at that path is (it goes, with what it holds) or should be, so
// nothing can be written inside it.
bool blockFolder(const QString &path);

// A FIFO at that path (its folder made as needed), as a user or another program may leave where a
// file of ours belongs; and whether a FIFO is still there.
bool makeFifo(const QString &path);
bool isFifo(const QString &path);

// A fresh folder that lives as long as the test; also set as KELVOR_HOME while the object lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;
    QString path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// While it lives, this thread formats numbers as the system's Romanian locale does (a decimal comma):
// C through uselocale, C++ and Qt through their process-wide default locales. available() is false
// when the system has no ro_RO.UTF-8 (scripts/setup generates it); the test then skips.
class RomanianLocale {
public:
    RomanianLocale();
    ~RomanianLocale();
    RomanianLocale(const RomanianLocale &) = delete;
    RomanianLocale &operator=(const RomanianLocale &) = delete;
    bool available() const { return m_locale != locale_t(nullptr); }

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
    std::optional<std::locale> m_previousStd;
    QLocale m_previousQt;
};

} // namespace test

// Skips the current test, with the reason, when this environment cannot run a program as nobody.
#define KELVOR_REQUIRE_OTHER_USER()                                                                      \
    do {                                                                                                 \
        if (!::test::asOtherUser())                                                                      \
            GTEST_SKIP() << "needs a second user id (setpriv to nobody), which this environment lacks";  \
    } while (0)

#define KELVOR_REQUIRE_ROMANIAN_LOCALE(locale)                                                           \
    do {                                                                                                 \
        if (!(locale).available())                                                                       \
            GTEST_SKIP() << "needs the ro_RO.UTF-8 locale of the system (scripts/setup generates it)";   \
    } while (0)

// Skips the current test, with the reason, when it runs outside scripts/test-env.
#define KELVOR_REQUIRE_TEST_ENV()                                                                        \
    do {                                                                                                 \
        if (!::test::inTestEnvironment())                                                                \
            GTEST_SKIP() << "needs the daemons of scripts/test-env (run it through make test)";         \
    } while (0)

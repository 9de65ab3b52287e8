#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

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

// Runs the event loop until the predicate holds or the limit passes; returns the predicate's last value.
// The limit is only a guard against a hang, never a measurement.
bool waitFor(const std::function<bool()> &predicate, int limitMs = 10000);

// Runs the event loop for a while, for tests that check that something does not happen.
void spin(int ms);

// The messages of the lines tagged so in the daily log files of the folder, oldest file first.
QStringList taggedLines(const QString &logFolder, const QString &tag);

// True inside scripts/test-env, where the private avahi-daemon and Secret Service run.
bool inTestEnvironment();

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

} // namespace test

// Skips the current test, with the reason, when it runs outside scripts/test-env.
#define KELVOR_REQUIRE_TEST_ENV()                                                                        \
    do {                                                                                                 \
        if (!::test::inTestEnvironment())                                                                \
            GTEST_SKIP() << "needs the daemons of scripts/test-env (run it through make test)";         \
    } while (0)

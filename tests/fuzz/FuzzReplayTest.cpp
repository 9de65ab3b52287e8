// Every input the fuzzers keep in the repository, the seed corpora and the crashes found once,
// replayed through its target: a property that breaks fails the test, and under the sanitizer
// build so does any memory fault.

#include "FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace fuzz {

// What a target calls when one of its properties breaks. The failure is recorded at the property's
// own place and is not fatal, so control returns to the target and the remaining inputs are
// replayed too.
void fail(const char *condition, const char *file, int line)
{
    ADD_FAILURE_AT(file, line) << "property does not hold: " << condition;
}

// GoogleTest finds this through the namespace of Target and prints the name in place of the
// object's raw bytes.
void PrintTo(const Target &target, std::ostream *out)
{
    *out << target.name;
}

} // namespace fuzz

namespace {

const QString fuzzFolder = QStringLiteral(KELVOR_FUZZ_DIR);

// Looks in folder/kind/target and sorts by name, so inputs are replayed in a stable order. Files
// starting with a dot are left out, and a folder that does not exist gives an empty list, which is
// normal for a target without crashes.
QStringList savedInputs(const QString &kind, const std::string &target)
{
    const QDir folder(fuzzFolder + u'/' + kind + u'/' + QString::fromStdString(target));
    QStringList paths;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (!name.startsWith(u'.'))
            paths << folder.filePath(name);
    return paths;
}

class FuzzReplay : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzReplay, EverySavedInputKeepsItsProperties)
{
    // Called for its effect before the first target runs; the result is not used.
    fuzz::scratchFolder();
    const fuzz::Target &target = GetParam();
    const QStringList corpus = savedInputs(u"corpus"_qs, target.name);
    // Not fatal: with an empty corpus the saved crashes are still replayed.
    EXPECT_FALSE(corpus.isEmpty()) << "every target has a seed corpus";
    for (const QString &path : corpus + savedInputs(u"crashes"_qs, target.name)) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The pointer is valid only while bytes lives, that is for this call. An empty file is
        // passed with length 0.
        target.entry(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    }
}

// The target's name becomes the test's name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzz::targets()),
                         [](const ::testing::TestParamInfo<fuzz::Target> &info) { return info.param.name; });

// Guards against inputs that are silently skipped: the replay looks up folders by target name, so
// after a target is renamed its old folder would no longer be read by anything.
TEST(FuzzCorpus, EveryFolderBelongsToATarget)
{
    QSet<QString> names;
    for (const fuzz::Target &target : fuzz::targets())
        names.insert(QString::fromStdString(target.name));
    for (const QString &kind : {u"corpus"_qs, u"crashes"_qs})
        for (const QString &folder : QDir(fuzzFolder + u'/' + kind).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(names.contains(folder)) << kind.toStdString() << '/' << folder.toStdString();
}

} // namespace

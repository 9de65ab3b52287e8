// The kelvor-send program as the widget and intent work will use it, against the stores of a test
// home, a test desktop host and a fake LG set in the test environment.
#include "ClientTestSupport.h"

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "core/StoreTestSupport.h"
#include "peers/FreshLoopback.h"
#include "peers/TestLGSet.h"
#include "platform/Defaults.h"

namespace {

using namespace clienttest;

const QString volumeUpJSON = uR"({"key":{"_0":"volumeUp","_1":0}})"_qs;

test::ProgramRun runSend(const QStringList &arguments)
{
    return test::runProgram(QStringLiteral(KELVOR_SEND_TOOL), arguments);
}

class KelvorSend : public PairedComputerTest {};

TEST_F(KelvorSend, SendsToTheSelectedComputer)
{
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    pair(u"Birou"_qs, {}, {host->address().toString()});
    const auto run = runSend({u"--timeout"_qs, u"10"_qs, volumeUpJSON, uR"({"text":{"_0":"salut"}})"_qs});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.lines, QStringList{u"sent"_qs});
    ASSERT_EQ(host->received().size(), 3u);
    EXPECT_EQ(host->received()[1].json, volumeUpJSON.toUtf8());
    EXPECT_EQ(host->received()[2].json, QByteArray(R"({"text":{"_0":"salut"}})"));
}

TEST_F(KelvorSend, PrintsTheFailure)
{
    // Nothing paired at all.
    const auto nothing = runSend({volumeUpJSON});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(nothing.lines, QStringList{u"noComputer"_qs});

    // A TV selected: the TV sender answers, and an unpaired LG set asks its user first.
    auto set = peers::listeningOnFreshLoopback<TestLGSet>({});
    ASSERT_TRUE(set);
    const TVDevice tv{test::uniqueId(u"lg"_qs), u"Sufragerie"_qs, TVBrand::lg, set->host()};
    test::storeDevices({}, {tv}, tv.id);
    const auto unpaired = runSend({volumeUpJSON});
    EXPECT_EQ(unpaired.exitCode, 1);
    EXPECT_EQ(unpaired.lines, QStringList{u"needsPairing"_qs});
    EXPECT_GE(set->prompts(), 1);
    forgetTV(tv.id);
}

TEST_F(KelvorSend, RefusesBadArgumentsWithoutSending)
{
    struct Case { const char *name; QStringList arguments; };
    const Case cases[] = {
        {"no message", {}},
        {"only a time limit", {u"--timeout"_qs, u"3"_qs}},
        {"a time limit that is no number", {u"--timeout"_qs, u"soon"_qs, volumeUpJSON}},
        {"a time limit of zero", {u"--timeout"_qs, u"0"_qs, volumeUpJSON}},
        {"not JSON", {u"volumeUp"_qs}},
        {"not a message", {uR"({"fly":{}})"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runSend(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.lines.isEmpty());
        EXPECT_TRUE(run.errors.contains(u"usage: kelvor-send"_qs));
    }
}

} // namespace

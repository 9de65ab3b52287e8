// The kelvor-tv program as a developer runs it, against the fake sets in the test environment.

#include "Kelvor/core/TVStore.h"
#include "peers/FreshLoopback.h"
#include "peers/TestLGSet.h"
#include "peers/TestSamsungSet.h"
#include "core/StoreTestSupport.h"
#include "tv/TVStateLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

struct ToolRun {
    int exitCode = -1;
    QStringList lines;   // standard output
    QString errors;
};

// Runs kelvor-tv while the event loop keeps serving the fake sets of this process.
ToolRun runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(KELVOR_TV_TOOL), arguments);
    test::waitFor([&] { return tool.state() == QProcess::NotRunning; }, 30000);
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
            QString::fromUtf8(tool.readAllStandardError())};
}

TEST(KelvorTV, DrivesAnLGSetAndRemembersIt)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    auto set = peers::listeningOnFreshLoopback<TestLGSet>({});
    ASSERT_TRUE(set);
    const QString id = test::uniqueId(u"lg"_qs);
    const ToolRun run = runTool({u"drive"_qs, u"lg"_qs, set->host(), u"--id"_qs, id, u"--name"_qs, u"Living"_qs,
                             u"key:home"_qs, u"move:-2.7,1.2"_qs, u"text:a:b"_qs, u"launch:Netflix"_qs, u"click"_qs});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.lines, (QStringList{u"state connecting"_qs, u"state waitingForApproval"_qs, u"state connected"_qs}));
    EXPECT_EQ(set->pointerFrames(), (QStringList{u"type:button\nname:HOME\n\n"_qs, u"type:move\ndx:-2\ndy:1\ndown:0\n\n"_qs,
                                                 u"type:click\n\n"_qs}));
    const auto messages = set->mainMessages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[3].value(u"payload"_qs).toObject(), test::parse(R"({"text":"a:b","replace":0})"));
    EXPECT_EQ(messages[4].value(u"payload"_qs).toObject(), test::parse(R"({"id":"netflix"})"));
    EXPECT_EQ(pairedTV(id), (TVDevice{id, u"Living"_qs, TVBrand::lg, set->host()}));
    EXPECT_TRUE(loadTVCredentials(id));
    forgetTV(id);
}

TEST(KelvorTV, ReportsFailuresAndUsageErrors)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    auto set = peers::listeningOnFreshLoopback<TestSamsungSet>({.ports = {TestTVSet::Port::off, TestTVSet::Port::off}});
    ASSERT_TRUE(set);
    const QString id = test::uniqueId(u"samsung"_qs);
    const ToolRun unreachable = runTool({u"drive"_qs, u"samsung"_qs, set->host(), u"--id"_qs, id, u"key:home"_qs});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_EQ(unreachable.lines, (QStringList{u"state connecting"_qs, u"state "_qs + test::failedLine(TVError::unreachable)}));
    forgetTV(id);

    struct Case { const char *name; QStringList arguments; };
    const Case cases[] = {
        {"no subcommand", {}},
        {"unknown subcommand", {u"fly"_qs}},
        {"unknown brand", {u"drive"_qs, u"sony"_qs, u"10.0.0.1"_qs}},
        {"no host", {u"drive"_qs, u"lg"_qs}},
        {"unknown key", {u"drive"_qs, u"lg"_qs, u"10.0.0.1"_qs, u"key:Up"_qs}},
        {"unknown application", {u"drive"_qs, u"lg"_qs, u"10.0.0.1"_qs, u"launch:Nope"_qs}},
        {"move without a number", {u"drive"_qs, u"lg"_qs, u"10.0.0.1"_qs, u"move:1"_qs}},
        {"infinite move", {u"drive"_qs, u"lg"_qs, u"10.0.0.1"_qs, u"move:inf,0"_qs}},
        {"option without value", {u"drive"_qs, u"lg"_qs, u"10.0.0.1"_qs, u"--id"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.lines.filter(u"state"_qs).isEmpty()) << "nothing connects";
    }
    EXPECT_TRUE(loadPairedTVs().empty()) << "a usage error remembers no TV";
}

} // namespace

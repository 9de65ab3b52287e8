// The kelvor-tv program as a developer runs it, against the fake sets in the test environment.

#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/TVDiscovery.h"
#include "peers/FreshLoopback.h"
#include "peers/ResettingPort.h"
#include "peers/TestAndroidTV.h"
#include "peers/TestLGSet.h"
#include "peers/TestSamsungSet.h"
#include "peers/TestServicePublisher.h"
#include "peers/TestTVCursorApp.h"
#include "core/StoreTestSupport.h"
#include "tv/TVStateLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>


namespace {

using ToolRun = test::ProgramRun;

// Runs kelvor-tv while the event loop keeps serving the fake sets of this process.
ToolRun runTool(const QStringList &arguments)
{
    return test::runProgram(QStringLiteral(KELVOR_TV_TOOL), arguments);
}

TEST(KelvorTV, DrivesAnLGSetAndRemembersIt)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    auto set = peers::listeningOnFreshLoopback<TestLGSet>({});
    ASSERT_TRUE(set);
    const QString id = test::uniqueId(u"lg"_qs);
    // Only the first colon parts an action from its value, so text:a:b types "a:b". The actions
    // run in the order given.
    const ToolRun run = runTool({u"drive"_qs, u"lg"_qs, set->host(), u"--id"_qs, id, u"--name"_qs, u"Living"_qs,
                             u"key:home"_qs, u"move:-2.7,1.2"_qs, u"text:a:b"_qs, u"launch:Netflix"_qs, u"click"_qs});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.lines, (QStringList{u"state connecting"_qs, u"state waitingForApproval"_qs, u"state connected"_qs}));
    // Fractions are cut toward zero, not rounded: the move of -2.7,1.2 arrives as -2 and 1. Home,
    // the move and the click come as pointer frames, while the text and the launch are looked for
    // among the main messages below.
    EXPECT_EQ(set->pointerFrames(), (QStringList{u"type:button\nname:HOME\n\n"_qs, u"type:move\ndx:-2\ndy:1\ndown:0\n\n"_qs,
                                                 u"type:click\n\n"_qs}));
    const auto messages = set->mainMessages();
    // The text and the launch are the last two of the five. The ASSERT stops the test here on a
    // shorter list, which the indexing below would read past.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[3].value(u"payload"_qs).toObject(), test::parse(R"({"text":"a:b","replace":0})"));
    EXPECT_EQ(messages[4].value(u"payload"_qs).toObject(), test::parse(R"({"id":"netflix"})"));
    // Read by this process after the tool has exited, so the TV and its credentials must have been
    // stored, not just held in the tool's memory.
    EXPECT_EQ(pairedTV(id), (TVDevice{id, u"Living"_qs, TVBrand::lg, set->host()}));
    EXPECT_TRUE(loadTVCredentials(id));
    forgetTV(id);
}

TEST(KelvorTV, ReportsFailuresAndUsageErrors)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    // With both ports off nothing takes the connection, so the driver goes from connecting
    // straight to the unreachable failure.
    auto set = peers::listeningOnFreshLoopback<TestSamsungSet>({.ports = {TestTVSet::Port::off, TestTVSet::Port::off}});
    ASSERT_TRUE(set);
    const QString id = test::uniqueId(u"samsung"_qs);
    const ToolRun unreachable = runTool({u"drive"_qs, u"samsung"_qs, set->host(), u"--id"_qs, id, u"key:home"_qs});
    // A well-formed command that fails exits with 1; the usage errors below exit with 2.
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_EQ(unreachable.lines, (QStringList{u"state connecting"_qs, u"state "_qs + test::failedLine(TVError::unreachable)}));
    // The failed run's TV is forgotten here, so the empty list checked at the end speaks only of
    // the usage errors.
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
        {"a code file for a TV that asks for none", {u"drive"_qs, u"lg"_qs, u"10.0.0.1"_qs, u"--code-file"_qs, u"c"_qs}},
        {"detect without a host", {u"detect"_qs}},
        {"discover without seconds", {u"discover"_qs}},
        {"discover for ever", {u"discover"_qs, u"inf"_qs}},
        {"cursor without a secret", {u"cursor"_qs, u"10.0.0.1"_qs}},
        {"cursor with a bad move", {u"cursor"_qs, u"10.0.0.1"_qs, u"--move"_qs, u"1"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        // A drive prints "state connecting" as soon as it starts, so a single line with "state" in
        // it would show that the arguments were accepted.
        EXPECT_TRUE(run.lines.filter(u"state"_qs).isEmpty()) << "nothing connects";
    }
    EXPECT_TRUE(loadPairedTVs().empty()) << "a usage error remembers no TV";
}

// A first pairing from the command line: the code the TV shows reaches the program through a file.
TEST(KelvorTV, PairsAnAndroidTVWithTheCodeFromAFile)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const auto set = TestAndroidTV::onFreshLoopback({});
    ASSERT_TRUE(set);
    const QString id = test::uniqueId(u"atv"_qs);
    const QString codeFile = home.path() + u"/code"_qs;
    // Written as the person would: once the TV shows the code.
    QTimer typist;
    // Fires while runTool keeps the event loop going. shownCode holds nothing until the TV asks
    // for the code, and the exists check makes the file be written once. The second line in the
    // file checks that the tool takes the first line alone as the code.
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (const auto code = set->shownCode(); code && !QFile::exists(codeFile)) {
            QFile file(codeFile);
            if (file.open(QIODevice::WriteOnly))
                file.write(code->toUtf8() + "\nthe rest is ignored\n");
        }
    });
    typist.start(20);
    const ToolRun run = runTool({u"drive"_qs, u"androidTV"_qs, set->host(), u"--id"_qs, id, u"--code-file"_qs, codeFile,
                                 u"key:home"_qs});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // This brand asks for a code where the LG set waits for approval, so needsCode stands between
    // connecting and connected.
    EXPECT_EQ(run.lines, (QStringList{u"state connecting"_qs, u"state needsCode"_qs, u"state connected"_qs}));
    EXPECT_EQ(set->secretsAccepted(), 1);
    EXPECT_EQ(set->keyInjects().size(), 1u) << "the home key";
    EXPECT_TRUE(loadTVCredentials(id));
    forgetTV(id);
}

TEST(KelvorTV, DetectsTheBrandFromThePortsThatAnswer)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QHostAddress address = peers::freshLoopbackAddress();
    QTcpServer android;
    // The tool is given a host and no port, so the listener must hold the real Android TV port. An
    // address of its own lets it do so beside other listeners on the same port.
    ASSERT_TRUE(android.listen(address, TVDiscovery::androidTVPort));
    EXPECT_EQ(runTool({u"detect"_qs, address.toString()}).lines, QStringList{u"androidTV"_qs});
    // A port that takes the connection and resets it at once accepted it, however late the tool looks.
    peers::ResettingPort resetting(peers::freshLoopbackAddress(), TVDiscovery::androidTVPort);
    ASSERT_TRUE(resetting.isListening());
    EXPECT_EQ(runTool({u"detect"_qs, resetting.address().toString()}).lines, QStringList{u"androidTV"_qs});
    // One connection is enough for an answer: the reset that follows must neither undo it nor
    // cause a second try.
    EXPECT_EQ(resetting.connections(), 1);
    const ToolRun nothing = runTool({u"detect"_qs, peers::freshLoopbackAddress().toString()});
    // Finding no TV is a valid answer, so the exit code is 0 and the line is "none".
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.lines, QStringList{u"none"_qs});
}

TEST(KelvorTV, DiscoversTheTVsAnnouncedNearby)
{
    KELVOR_REQUIRE_TEST_ENV();
    // The random part tells this test's TV from others announced at the same time, since discovery
    // lists whatever it hears.
    const QString name = u"Sufragerie "_qs + QUuid::createUuid().toString(QUuid::Id128).left(8);
    // On an address of its own, so that no other test's TV at the same address replaces it.
    const QHostAddress host = peers::freshLoopbackAddress();
    TestServicePublisher service(name, TVDiscovery::androidTVServiceType, TVDiscovery::androidTVPort, {}, host);
    // The announcement must be out before the tool starts, because the tool listens for three
    // seconds only.
    ASSERT_TRUE(service.waitEstablished()) << service.error().toStdString();
    const ToolRun run = runTool({u"discover"_qs, u"3"_qs});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QStringList ours = run.lines.filter(name);
    ASSERT_EQ(ours.size(), 1) << run.lines.join(u" | "_qs).toStdString();
    // The line begins with the brand and the address and ends with the name, which may hold
    // spaces. What stands between them is not checked.
    EXPECT_TRUE(ours[0].startsWith(u"androidTV "_qs + host.toString() + u' ')) << ours[0].toStdString();
    EXPECT_TRUE(ours[0].endsWith(u' ' + name));
}

TEST(KelvorTV, MovesThePointerThroughThePointerApp)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QByteArray secret = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const auto app = TestTVCursorApp::onFreshLoopback({.secret = secret});
    ASSERT_TRUE(app);
    // The secret reaches the tool through the environment it inherits, not its arguments, as
    // URL-safe base64 without padding.
    qputenv("KELVOR_SECRET", secret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const ToolRun run = runTool({u"cursor"_qs, app->address().toString(), u"--move"_qs, u"3,-2"_qs});
    // Removed as soon as the run is over, so that programs started later by this process do not
    // inherit it; the usage case of a cursor without a secret depends on that.
    qunsetenv("KELVOR_SECRET");
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.lines, QStringList{u"ready"_qs});
    // Counts only the move frames with exactly these values, so frames of other types do not
    // matter, while a move sent twice or with a wrong sign fails.
    const auto moves = std::count_if(app->frames().begin(), app->frames().end(), [](const TestTVCursorApp::Frame &frame) {
        return frame.type == quint8(TVCursorWire::FrameType::move) && frame.x == 3 && frame.y == -2;
    });
    EXPECT_EQ(moves, 1);
}

} // namespace

// The screen client end to end against the test host's screen port on loopback: TLS with the
// pre-shared key, the host's packets, real decoding of streams ffmpeg made.

#include "ClientTestSupport.h"
#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/client/ScreenDecodeQueue.h"
#include "Kelvor/client/ScreenLayer.h"
#include "peers/ScreenFixture.h"
#include "peers/FreshLoopback.h"
#include "peers/SilentPort.h"
#include "peers/TestScreenHost.h"
#include "ScreenTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using screentest::nearColour;

namespace {

const QString kSecret = u"screen-secret-0123456789abcdef-0123456789"_qs;

std::unique_ptr<TestScreenHost> screenHost(TestScreenHost::Options options = {})
{
    options.secret = kSecret;
    return peers::listeningOnFreshLoopback<TestScreenHost>(std::move(options));
}

// A screen client with everything it reported written down.
struct Watched {
    Watched()
    {
        client.onState = [this](const ScreenClient::State &state) { states.push_back(state); };
        client.onSize = [this](QSizeF size) { sizes.push_back(size); };
    }

    void start(const QHostAddress &host) { client.start(host.toString(), kSecret, 2556, 1179); }

    // "connecting", "showing", "failed: <text>".
    QStringList described() const
    {
        QStringList out;
        for (const auto &state : states) {
            if (std::holds_alternative<ScreenClient::Connecting>(state))
                out << u"connecting"_qs;
            else if (std::holds_alternative<ScreenClient::Showing>(state))
                out << u"showing"_qs;
            else
                out << u"failed: "_qs + std::get<ScreenClient::Failed>(state).text;
        }
        return out;
    }
    bool showing() const { return described().contains(u"showing"_qs); }
    bool failed() const { return !states.empty() && std::holds_alternative<ScreenClient::Failed>(states.back()); }
    quint64 pictures() const { return client.layer()->current().serial; }

    ScreenClient client;
    std::vector<ScreenClient::State> states;
    std::vector<QSizeF> sizes;
};

QStringList screenLog()
{
    return clienttest::clientLog(u"ScreenClient"_qs);
}

} // namespace

TEST(ScreenClientEndToEnd, ShowsTheHostsPicturesAtTheSizeItAnnounced)
{
    test::TempHome home;
    auto host = screenHost();
    ASSERT_TRUE(host);
    Watched w;
    w.start(host->address());
    ASSERT_TRUE(test::waitFor([&] { return w.showing(); }));
    EXPECT_EQ(w.described(), (QStringList{u"connecting"_qs, u"showing"_qs}));
    EXPECT_EQ(w.sizes, std::vector<QSizeF>{QSizeF(320, 240)});

    // The host was told the display's size, longer side first, once.
    ASSERT_EQ(host->screenStarts(), 1);
    const auto start = std::get<Msg::ScreenStart>(host->received().front().message);
    EXPECT_EQ(start.maxWidth, 2556);
    EXPECT_EQ(start.maxHeight, 1179);

    const QImage picture = w.client.layer()->current().image;
    ASSERT_EQ(picture.size(), QSize(320, 240));
    EXPECT_TRUE(nearColour(picture.pixel(80, 60), ScreenFixture::quadrantRed));
    EXPECT_TRUE(nearColour(picture.pixel(240, 60), ScreenFixture::quadrantBlue));

    // Later pictures keep coming and report nothing more.
    const int sent = host->framesSent();
    ASSERT_TRUE(test::waitFor([&] { return host->framesSent() >= sent + 20 && w.pictures() >= 20; }));
    EXPECT_EQ(w.described(), (QStringList{u"connecting"_qs, u"showing"_qs}));
    EXPECT_EQ(host->keyframeRequests(), 0);
    EXPECT_EQ(screenLog(), QStringList{u"ecran: conectat la "_qs + host->address().toString()});

    // Stopping ends the stream and clears the picture; the host sees the connection go.
    w.client.stop();
    EXPECT_TRUE(w.client.layer()->current().image.isNull());
    EXPECT_FALSE(w.client.isConnected());
    ASSERT_TRUE(test::waitFor([&] { return host->openConnections() == 0; }));
    EXPECT_EQ(w.states.size(), 2u);
}

TEST(ScreenClientEndToEnd, EndsWithTheSentenceForHowTheStreamEnded)
{
    struct Case {
        const char *name;
        std::function<void(TestScreenHost &)> misbehave;
        bool listening;
        bool showsFirst;
        QString sentence;
        QString logLine;   // the last line; a prefix where the platform's text follows
    };
    const QString closed = u"ecran: transmisia s-a oprit (închisă de Mac)"_qs;
    const QString oversized = u"ecran: transmisia s-a oprit (frame longer than 16 MiB)"_qs;
    const Case cases[] = {
        {"closed before any picture", [](TestScreenHost &h) { h.setClosesBeforeFrames(true); }, true, false,
         ScreenClient::nothingShownText, closed},
        {"closed after pictures", [](TestScreenHost &h) { h.setClosesAfterFrames(5); }, true, true,
         ScreenClient::stoppedText, closed},
        {"handshake refused", [](TestScreenHost &h) { h.setRefusesHandshake(true); }, true, false,
         ScreenClient::unreachableText, u"ecran: conexiune eșuată: "_qs},
        {"nobody listens", [](TestScreenHost &) {}, false, false, ScreenClient::unreachableText,
         u"ecran: conexiune eșuată: Connection refused"_qs},
        {"header over 16 MiB before any picture", [](TestScreenHost &h) { h.setOversizedHeaderAfterFrames(0); },
         true, false, ScreenClient::nothingShownText, oversized},
        {"header over 16 MiB after pictures", [](TestScreenHost &h) { h.setOversizedHeaderAfterFrames(3); }, true,
         true, ScreenClient::stoppedText, oversized},
        {"a picture announced wider than 8192", [](TestScreenHost &h) { h.setAnnouncedSize(QSize(8193, 240)); },
         true, false, ScreenClient::nothingShownText,
         u"ecran: transmisia s-a oprit (picture of 8193 x 240 pixels, more than 8192 x 8192)"_qs},
        {"a picture announced at 2^32 - 1 high", [](TestScreenHost &h) { h.setAnnouncedSize(QSize(320, -1)); },
         true, false, ScreenClient::nothingShownText,
         u"ecran: transmisia s-a oprit (picture of 320 x 4294967295 pixels, more than 8192 x 8192)"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto host = screenHost();
        ASSERT_TRUE(host);
        c.misbehave(*host);
        const QHostAddress address = host->address();
        if (!c.listening)
            host.reset();
        Watched w;
        w.start(address);
        ASSERT_TRUE(test::waitFor([&] { return w.failed(); }));
        QStringList expected{u"connecting"_qs};
        if (c.showsFirst)
            expected << u"showing"_qs;
        expected << u"failed: "_qs + c.sentence;
        EXPECT_EQ(w.described(), expected);
        EXPECT_FALSE(w.client.isConnected());
        // A failed stream keeps its last picture on screen.
        EXPECT_EQ(w.client.layer()->current().image.isNull(), !c.showsFirst);
        const QStringList log = screenLog();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().startsWith(c.logLine)) << log.last().toStdString();
        EXPECT_EQ(log.size(), c.logLine.startsWith(u"ecran: conexiune"_qs) ? 1 : 2);
        // Nothing more is reported, and nothing is retried.
        if (host) {
            EXPECT_TRUE(test::waitFor([&] { return host->openConnections() == 0; }));
            EXPECT_EQ(host->handshakes() + host->failedHandshakes(), 1);
        }
        EXPECT_EQ(w.states.size(), std::size_t(expected.size()));
    }
}

TEST(ScreenClientEndToEnd, ACorruptedPictureAsksForOneKeyframeAndRecoversAtIt)
{
    test::TempHome home;
    auto host = screenHost();
    ASSERT_TRUE(host);
    host->setCorruptFrame(3);   // inside the first group; the next keyframe is picture 10
    Watched w;
    std::optional<quint64> atRequest;
    host->onEvent = [&](const QJsonObject &event) {
        if (event.value(u"message"_qs).toObject().contains(u"screenKeyframe"_qs) && !atRequest)
            atRequest = w.pictures();
    };
    w.start(host->address());
    ASSERT_TRUE(test::waitFor([&] { return host->keyframeRequests() == 1; }));
    const int sentAtRequest = host->framesSent();
    // The host answers with a keyframe; pictures come again from it on, and nothing more is asked.
    ASSERT_TRUE(test::waitFor([&] { return w.pictures() >= *atRequest + 15 && host->framesSent() >= sentAtRequest + 15; }));
    EXPECT_EQ(host->keyframeRequests(), 1);
    EXPECT_EQ(w.described(), (QStringList{u"connecting"_qs, u"showing"_qs}));
    EXPECT_EQ(screenLog().count(u"ecran: decodor resetat"_qs), 1);
    // The three good pictures before the bad one were shown, the bad one and the one after it
    // (which revealed the failure) were not.
    EXPECT_EQ(atRequest, 3u);
    EXPECT_TRUE(nearColour(w.client.layer()->current().image.pixel(80, 60), ScreenFixture::quadrantRed));
}

// The host's encoder changes its format in the middle of a keyframe interval and goes on with
// predicted frames: where the new format lets them decode on the pictures before, they are shown;
// where not, the stream is not left frozen on "showing": one keyframe is asked for, and the host's
// next keyframe, in the new format, is shown.
TEST(ScreenClientEndToEnd, AFormatChangedMidIntervalGoesOnOrAsksForOneKeyframe)
{
    const ScreenFixture &busy = ScreenFixture::busy();
    const ScreenFixture &quadrant = ScreenFixture::quadrant();
    struct Case {
        const char *name;
        const ScreenFixture &changed;   // the new format's size, keyframe and pictures
        QByteArray sps, pps;
        bool goesOn;
    };
    const Case cases[] = {
        {"only the level changed", busy, ScreenFixture::withLevel(busy.sps, 0x33), busy.pps, true},
        {"another encoder's sets", quadrant, quadrant.sps, quadrant.pps, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto host = screenHost({.fixture = &busy, .frameIntervalMs = -1, .sendsFormat = false});
        ASSERT_TRUE(host);
        Watched w;
        w.start(host->address());
        ASSERT_TRUE(test::waitFor([&] { return host->screenStarts() == 1; }));
        host->sendFormat(busy.size, busy.sps, busy.pps);
        for (int i = 0; i < 10; ++i)
            host->sendFrame(busy.units[size_t(i)].keyframe, busy.units[size_t(i)].data);
        ASSERT_TRUE(test::waitFor([&] { return w.pictures() == 10; }));

        host->sendFormat(c.changed.size, c.sps, c.pps);
        if (c.goesOn) {
            for (int i = 10; i < 20; ++i)
                host->sendFrame(false, busy.units[size_t(i)].data);
            ASSERT_TRUE(test::waitFor([&] { return w.pictures() == 20; }));
            EXPECT_EQ(w.client.layer()->current().image.size(), busy.size);
            EXPECT_FALSE(w.client.decoding().failed());
        } else {
            // The first predicted frame fails under the new format; the next one finds it so.
            host->sendFrame(false, busy.units[10].data);
            ASSERT_TRUE(test::waitFor([&] { return w.client.decoding().failed(); }));
            for (int i = 11; i < 20; ++i)
                host->sendFrame(false, busy.units[size_t(i)].data);
            ASSERT_TRUE(test::waitFor([&] { return host->keyframeRequests() == 1; }));
            host->sendFrame(true, quadrant.units[0].data);
            host->sendFrame(false, quadrant.units[1].data);
            host->sendFrame(false, quadrant.units[2].data);
            ASSERT_TRUE(test::waitFor([&] { return w.pictures() == 13; }));
            const QImage picture = w.client.layer()->current().image;
            ASSERT_EQ(picture.size(), quadrant.size);
            EXPECT_TRUE(nearColour(picture.pixel(80, 60), ScreenFixture::quadrantRed));
            EXPECT_EQ(screenLog().count(u"ecran: decodor resetat"_qs), 1);
        }
        EXPECT_EQ(host->keyframeRequests(), c.goesOn ? 0 : 1);
        EXPECT_EQ(w.sizes, (std::vector<QSizeF>{QSizeF(busy.size), QSizeF(c.changed.size)}));
        EXPECT_EQ(w.described(), (QStringList{u"connecting"_qs, u"showing"_qs}));
    }
}

TEST(ScreenClientEndToEnd, ShowsNothingBeforeAFormatAndAKeyframe)
{
    test::TempHome home;
    auto host = screenHost({.frameIntervalMs = -1, .sendsFormat = false});
    ASSERT_TRUE(host);
    const ScreenFixture &quadrant = host->fixture();
    const ScreenFixture &busy = ScreenFixture::busy();
    Watched w;
    w.start(host->address());
    ASSERT_TRUE(test::waitFor([&] { return host->screenStarts() == 1; }));

    host->sendFrame(true, quadrant.units[0].data);                        // before any format
    host->sendPacket("\x09junk");                                         // no packet of ours
    host->sendFormat(quadrant.size, quadrant.sps, quadrant.pps);
    host->sendFrame(false, quadrant.units[1].data);                       // before any keyframe
    host->sendFrame(true, {});                                            // an empty access unit
    host->sendFrame(true, quadrant.units[0].data);                        // the first shown
    ASSERT_TRUE(test::waitFor([&] { return w.showing(); }));
    EXPECT_EQ(w.pictures(), 1u);
    EXPECT_EQ(w.sizes, std::vector<QSizeF>{QSizeF(320, 240)});

    // The same parameter sets again change nothing, whatever size comes with them.
    host->sendFormat(quadrant.size, quadrant.sps, quadrant.pps);
    host->sendFormat(QSize(640, 480), quadrant.sps, quadrant.pps);
    host->sendFrame(false, quadrant.units[1].data);
    ASSERT_TRUE(test::waitFor([&] { return w.pictures() == 2; }));
    EXPECT_EQ(w.sizes, std::vector<QSizeF>{QSizeF(320, 240)});

    // New ones report the new size, and the pictures after them decode with them.
    host->sendFormat(busy.size, busy.sps, busy.pps);
    host->sendFrame(true, busy.units[0].data);
    ASSERT_TRUE(test::waitFor([&] { return w.pictures() == 3; }));
    EXPECT_EQ(w.sizes, (std::vector<QSizeF>{QSizeF(320, 240), QSizeF(1920, 1080)}));
    EXPECT_EQ(w.client.layer()->current().image.size(), QSize(1920, 1080));
    EXPECT_EQ(w.described(), (QStringList{u"connecting"_qs, u"showing"_qs}));
    EXPECT_EQ(host->keyframeRequests(), 0);
}

TEST(ScreenClientEndToEnd, AReplacedConnectionChangesNothing)
{
    test::TempHome home;
    auto refusing = screenHost();
    ASSERT_TRUE(refusing);
    refusing->setRefusesHandshake(true);
    auto host = screenHost();
    ASSERT_TRUE(host);
    Watched w;
    w.start(refusing->address());
    w.start(host->address());   // before the first one could fail
    ASSERT_TRUE(test::waitFor([&] { return w.showing(); }));
    // Let the first host's end arrive, had it anywhere to go.
    ASSERT_TRUE(test::waitFor([&] { return refusing->openConnections() == 0 && w.pictures() >= 5; }));
    EXPECT_EQ(w.described(), (QStringList{u"connecting"_qs, u"connecting"_qs, u"showing"_qs}));

    // A new start after showing goes through connecting again, and shows again once.
    w.start(host->address());
    EXPECT_TRUE(w.client.layer()->current().image.isNull());
    ASSERT_TRUE(test::waitFor([&] { return w.states.size() == 5; }));
    EXPECT_EQ(w.described().mid(3), (QStringList{u"connecting"_qs, u"showing"_qs}));
    EXPECT_EQ(host->screenStarts(), 2);
}

TEST(ScreenClientEndToEnd, AHostThatNeverAnswersFailsAtTheConnectionTimeout)
{
    test::TempHome home;
    MediaClock::Manual clock{1000};
    MainQueue::Manual queue;
    const QHostAddress address = peers::freshLoopbackAddress();
    peers::SilentPort silent(address, ScreenWire::port);
    ASSERT_TRUE(silent.isSilent());
    Watched w;
    w.start(address);
    const double timeout = LinkParameters().connectionTimeoutSeconds;

    clock.advance(timeout - 0.1);
    queue.runDue();
    EXPECT_EQ(w.described(), QStringList{u"connecting"_qs});
    clock.advance(0.1);
    queue.runDue();
    EXPECT_EQ(w.described(), (QStringList{u"connecting"_qs, u"failed: "_qs + ScreenClient::unreachableText}));
    EXPECT_TRUE(screenLog().contains(u"ecran: conexiune eșuată: Connection timed out"_qs));
    EXPECT_EQ(queue.pending(), 0);
}

TEST(ScreenTool, PrintsTheStatesAndDumpsThePicture)
{
    test::TempHome home;
    auto host = screenHost();
    ASSERT_TRUE(host);
    QTemporaryDir folder;
    const QString png = folder.filePath(u"screen.png"_qs);

    const auto run = [&](const QStringList &arguments, const QByteArray &secret) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"KELVOR_SECRET"_qs, QString::fromUtf8(secret));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(KELVOR_SCREEN_TOOL), arguments);
        // The host lives on this thread's event loop: keep it turning while the tool runs.
        EXPECT_TRUE(test::waitFor([&] { return tool.state() == QProcess::NotRunning; }, 20000));
        return std::pair{tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
    };

    const auto [shown, lines] = run({host->address().toString(), u"--for"_qs, u"0.5"_qs, u"--dump"_qs, png,
                                     u"--size"_qs, u"1179x2556"_qs},
                                    kSecret.toUtf8());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(lines, (QStringList{u"connecting"_qs, u"showing 320x240"_qs}));
    const QImage dumped(png);
    ASSERT_EQ(dumped.size(), QSize(320, 240));
    EXPECT_TRUE(nearColour(dumped.pixel(80, 60), ScreenFixture::quadrantRed));
    const auto start = std::get<Msg::ScreenStart>(host->received().front().message);
    EXPECT_EQ(start.maxWidth, 2556);
    EXPECT_EQ(start.maxHeight, 1179);

    const auto [refused, failure] = run({host->address().toString(), u"--for"_qs, u"5"_qs}, "another secret");
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(failure, (QStringList{u"connecting"_qs, u"failed "_qs + ScreenClient::unreachableText}));

    const auto [usage, none] = run({}, kSecret.toUtf8());
    EXPECT_EQ(usage, 2);
}

// A host that sends nothing but new parameter sets, as fast as the connection takes them: the
// waiting work stays within the decoder's backlog limit, and a new start after it is shown as soon
// as a normal host streams, with nothing of the flood left to work through first.
TEST(ScreenClientEndToEnd, AFloodOfFormatsStaysBoundedAndANewStartShowsAtOnce)
{
    test::TempHome home;
    auto host = screenHost();
    ASSERT_TRUE(host);
    host->setFloodsFormats(true);
    Watched w;
    w.start(host->address());
    qsizetype mostBytes = 0;
    std::size_t mostJobs = 0;
    ASSERT_TRUE(test::waitFor(
        [&] {
            mostBytes = std::max(mostBytes, w.client.decoding().backlog());
            mostJobs = std::max(mostJobs, w.client.decoding().waiting());
            return host->formatsSent() >= 200'000;
        },
        60000));
    EXPECT_LE(mostBytes, ScreenDecodeQueue::defaultBacklogLimit);
    EXPECT_LE(mostJobs, 3u) << "a format that no picture needs waits for nothing";
    EXPECT_EQ(w.described(), QStringList{u"connecting"_qs});
    EXPECT_EQ(w.pictures(), 0u);

    host->setFloodsFormats(false);
    w.client.stop();
    w.start(host->address());
    ASSERT_TRUE(test::waitFor([&] { return w.showing(); }));
    EXPECT_EQ(w.described(), (QStringList{u"connecting"_qs, u"connecting"_qs, u"showing"_qs}));
    EXPECT_EQ(w.client.layer()->current().image.size(), host->fixture().size);
}

// A picture bigger than the decoder takes (whatever size the format packet announced) ends the
// stream as a corrupt one would: no flush, no keyframe asked for, with the sentence for whether a
// picture was shown before it.
TEST(ScreenClientEndToEnd, APictureOverTheBoundsEndsTheStreamAsCorrupt)
{
    struct Case {
        const char *name;
        const ScreenFixture &oversized;
        bool showsFirst;
    };
    const Case cases[] = {
        {"8192 x 8192 as the first picture", ScreenFixture::huge(), false},
        {"12288 x 1024 as the first picture", ScreenFixture::wide(), false},
        {"8192 x 8192 after pictures", ScreenFixture::huge(), true},
        {"12288 x 1024 after pictures", ScreenFixture::wide(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto host = screenHost({.frameIntervalMs = -1, .sendsFormat = false});
        ASSERT_TRUE(host);
        const ScreenFixture &quadrant = host->fixture();
        Watched w;
        w.start(host->address());
        ASSERT_TRUE(test::waitFor([&] { return host->screenStarts() == 1; }));
        if (c.showsFirst) {
            host->sendFormat(quadrant.size, quadrant.sps, quadrant.pps);
            host->sendFrame(true, quadrant.units[0].data);
            ASSERT_TRUE(test::waitFor([&] { return w.showing(); }));
        }
        // Announced at the quadrant's size: only the decoder learns how big the picture is.
        host->sendFormat(quadrant.size, c.oversized.sps, c.oversized.pps);
        for (const auto &unit : c.oversized.units)
            host->sendFrame(unit.keyframe, unit.data);
        ASSERT_TRUE(test::waitFor([&] { return w.failed(); }));
        QStringList expected{u"connecting"_qs};
        if (c.showsFirst)
            expected << u"showing"_qs;
        expected << u"failed: "_qs + (c.showsFirst ? ScreenClient::stoppedText : ScreenClient::nothingShownText);
        EXPECT_EQ(w.described(), expected);
        const QStringList log = screenLog();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.last(), u"ecran: transmisia s-a oprit (picture of %1 x %2 pixels, more than 8192 on a side or "
                              "33177600 pixels in all)"_qs.arg(c.oversized.size.width()).arg(c.oversized.size.height()));
        EXPECT_FALSE(log.contains(u"ecran: decodor resetat"_qs));
        ASSERT_TRUE(test::waitFor([&] { return host->openConnections() == 0; }));
        test::drain();
        EXPECT_EQ(host->keyframeRequests(), 0);
        EXPECT_EQ(w.states.size(), std::size_t(expected.size()));
    }
}

// Reading QR codes: codes made by qrencode, read from still pictures in each frame layout a camera
// delivers, and the scanner's threads and callbacks with a still picture in place of the camera
// (there is no camera here). Without a camera the scanner says so once.

#include "StillFrames.h"

#include "Kelvor/app/CameraFrameSource.h"
#include "Kelvor/app/QRDecoder.h"
#include "Kelvor/app/ScannerController.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Plain ASCII, so QString::fromLatin1(link) gives back the same characters that were encoded, and
// the tests can compare decoded text with it directly.
const QByteArray link = "kelvor://pair?id=a1&n=Birou&s=0123456789abcdef0123456789abcdef&p=mac";

QImage blank()
{
    QImage white(160, 160, QImage::Format_RGB32);
    // A QImage built from a size has uninitialised pixels; without the fill the picture would hold
    // whatever was in memory.
    white.fill(Qt::white);
    return white;
}

TEST(QRDecoder, FirstCodeThatCarriesText)
{
    const QImage code = stills::qrCode(link);
    const QImage other = stills::qrCode("https://example.invalid/");
    // The length 11 is passed because the data starts with a zero byte: read as a C string it
    // would end there and give an empty array.
    const QImage binary = stills::qrCode(QByteArray("\x00\x01\x02\xff\xfe\x10\x80\x81\x00\x7f\x1b", 11), true);
    ASSERT_FALSE(code.isNull()) << "qrencode failed";
    ASSERT_FALSE(binary.isNull());

    // Each row pairs a picture with the text it must give; std::nullopt means that no text may be
    // reported, which differs from an empty string.
    struct Case {
        const char *name;
        QImage picture;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"one code", code, QString::fromLatin1(link)},
        {"nothing in view", blank(), std::nullopt},
        {"a code of binary data has no text", binary, std::nullopt},
        {"binary data beside a link: the link", stills::sideBySide({binary, code}), QString::fromLatin1(link)},
        {"a code beside white", stills::sideBySide({blank(), other}), u"https://example.invalid/"_qs},
        {"a null picture", QImage(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRDecoder::firstCode(c.picture), c.expected);
    }

    // Two codes of text in one picture: one of them, once.
    const auto two = QRDecoder::firstCode(stills::sideBySide({code, other}));
    // ASSERT rather than EXPECT, since the next line dereferences the optional.
    ASSERT_TRUE(two);
    // Which of the two codes is found first is left open, so either text passes, but a mixture or
    // a joined string fails.
    EXPECT_TRUE(*two == QString::fromLatin1(link) || *two == u"https://example.invalid/"_qs) << two->toStdString();
}

TEST(QRDecoder, ReadsEveryFrameLayoutACameraDelivers)
{
    const QImage code = stills::qrCode(link);
    ASSERT_FALSE(code.isNull());
    using F = QVideoFrameFormat;
    // The layouts keep brightness in different places: in YUYV it is bytes 0 and 2 of each four,
    // in UYVY bytes 1 and 3, while NV12 and YUV420P start with a full plane of it. Reading one as
    // another would take colour values for the picture.
    const F::PixelFormat formats[] = {F::Format_BGRA8888, F::Format_RGBA8888, F::Format_XRGB8888, F::Format_Y8,
                                      F::Format_NV12, F::Format_YUV420P, F::Format_YUYV, F::Format_UYVY};
    for (const auto format : formats) {
        SCOPED_TRACE(F::pixelFormatToString(format).toStdString());
        const QVideoFrame frame = stills::frame(code, format);
        ASSERT_TRUE(frame.isValid());
        EXPECT_EQ(QRDecoder::firstCode(frame), QString::fromLatin1(link));
        EXPECT_EQ(QRDecoder::firstCode(stills::frame(blank(), format)), std::nullopt);
    }
    EXPECT_EQ(QRDecoder::firstCode(QVideoFrame()), std::nullopt);
}

TEST(ScannerController, ACodeHeldInViewIsReportedAgainOnTheMainThread)
{
    // Declared before the scanner, so it is destroyed after it: the scanner holds a pointer to the
    // source and stops it when it is deleted.
    StillFrameSource source(stills::qrCode(link));
    ScannerController scanner(&source);
    QStringList codes;
    bool offMainThread = false;
    scanner.onCode = [&](const QString &code) {
        // The |= keeps the flag set once a single call has come from another thread, even if later
        // calls are on the main one.
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        codes << code;
    };
    int denials = 0;
    scanner.onDenied = [&] { ++denials; };
    scanner.start();
    // The source shows one unchanging picture, so three reports mean that repeats of the same text
    // are not filtered out.
    ASSERT_TRUE(test::waitFor([&] { return codes.size() >= 3; }));
    for (const QString &code : codes)
        EXPECT_EQ(code, QString::fromLatin1(link));
    EXPECT_FALSE(offMainThread);
    EXPECT_EQ(denials, 0);
    EXPECT_EQ(source.starts, 1);

    // Stopped: the picture stops, and no code is reported any more.
    scanner.stopScanning();
    EXPECT_FALSE(source.isRunning());
    const int sent = source.framesSent;
    // Codes gathered before the stop are dropped, so anything in the list after the wait was
    // delivered after stopScanning() returned.
    codes.clear();
    test::spin(200);
    EXPECT_EQ(source.framesSent, sent);
    EXPECT_TRUE(codes.isEmpty());
    scanner.start();   // never again
    // Still 1 from the first start: stopping is final for a scanner, and a new scan needs a new
    // object.
    EXPECT_EQ(source.starts, 1);
}

TEST(ScannerController, ASourceThatCannotRunIsReportedOnceAndNotFromInsideStart)
{
    StillFrameSource source(stills::qrCode(link));
    source.unavailable = true;   // reports twice
    ScannerController scanner(&source);
    int denials = 0;
    scanner.onDenied = [&] { ++denials; };
    scanner.start();
    // Still zero right after start() returns: the denial arrives later, so a handler is not
    // entered while its caller is still inside start().
    EXPECT_EQ(denials, 0);
    ASSERT_TRUE(test::waitFor([&] { return denials > 0; }));
    // The wait above ends at the first denial; this extra time lets a second one show up before
    // the count is checked.
    test::spin(100);
    EXPECT_EQ(denials, 1);
}

TEST(ScannerController, WithoutACameraTheScannerIsDeniedOnce)
{
    // No video device exists in the test environment (nor on this build machine).
    CameraFrameSource camera;
    ScannerController scanner(&camera);
    int denials = 0, codes = 0;
    scanner.onDenied = [&] { ++denials; };
    scanner.onCode = [&](const QString &) { ++codes; };
    scanner.start();
    ASSERT_TRUE(test::waitFor([&] { return denials > 0; }));
    test::spin(100);
    EXPECT_EQ(denials, 1);
    EXPECT_EQ(codes, 0);
}

TEST(ScannerController, ADeletedScannerStopsItsSourceAndReportsNothing)
{
    StillFrameSource source(stills::qrCode(link));
    int codes = 0;
    {
        // The inner scope deletes the scanner while the source and the counter live on, so both
        // can be examined afterwards.
        ScannerController scanner(&source);
        scanner.onCode = [&](const QString &) { ++codes; };
        scanner.start();
        // Two frames must have been sent first, so that the deletion happens while the source is
        // running.
        ASSERT_TRUE(test::waitFor([&] { return source.framesSent >= 2; }));
    }
    EXPECT_FALSE(source.isRunning());
    // Codes may rightly have been reported before the deletion, so the count is compared with this
    // value and not with zero.
    const int seen = codes;
    test::spin(150);
    EXPECT_EQ(codes, seen);
}

} // namespace

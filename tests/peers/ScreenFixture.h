#pragma once

// An H.264 stream made by ffmpeg (tests/peers/fixtures/screen/make-screen-fixture, run by the
// build), cut into what a desktop host sends on its screen port: the parameter sets of the format
// packet and one access unit per picture, each NAL unit behind its 4-byte length.

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

struct ScreenFixture {
    struct Unit {
        bool keyframe = false;
        QByteArray data;   // length-prefixed NAL units
    };

    QSize size;
    QByteArray sps;
    QByteArray pps;
    std::vector<Unit> units;

    // Blue with the top-left quarter red and moving bars along the bottom; 320 x 240, 30 pictures,
    // a keyframe every 10.
    static const ScreenFixture &quadrant();
    // Everything moving, 1920 x 1080, 120 pictures at 60 per second, a keyframe every 60.
    static const ScreenFixture &busy();
    // The quadrant picture in two frames (a keyframe and one more) at sizes the phone must refuse:
    // 8192 x 8192 (more pixels than 7680 x 4320) and 12288 x 1024 (wider than 8192).
    static const ScreenFixture &huge();
    static const ScreenFixture &wide();
    // The colours of the quadrant picture.
    static constexpr unsigned quadrantRed = 0xe04020;
    static constexpr unsigned quadrantBlue = 0x2080e0;

    // Reads an Annex-B file; none when it holds no parameter sets or no picture.
    static std::optional<ScreenFixture> load(const QString &path, QSize size);

    // The same access unit with its last NAL unit cut to two thirds (its length field says so): what
    // a decoder that refuses corrupted data must fail on.
    static QByteArray truncated(QByteArrayView unit);

    // The sequence parameter set at another level (its fourth byte), all else the same: what an
    // encoder sends when only its level changes. The pictures made under the old one still decode.
    static QByteArray withLevel(QByteArrayView sps, quint8 level);
};

// The host's packets, as frame payloads.
namespace ScreenPackets {
QByteArray format(quint32 width, quint32 height, QByteArrayView sps, QByteArrayView pps);
QByteArray frame(bool keyframe, QByteArrayView unit);
} // namespace ScreenPackets

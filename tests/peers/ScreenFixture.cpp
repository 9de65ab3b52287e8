/*
 * Turns an Annex-B H.264 file into pictures and builds the packets that carry them. load splits
 * the stream into NAL units, keeps the parameter sets apart and groups the rest into one
 * length-prefixed unit per picture. The named fixtures go through a cache that lives as long as
 * the process, so later calls skip the file. A test can pass sps and pps to ScreenPackets::format
 * and a unit's data to ScreenPackets::frame, or first alter them with withLevel and truncated.
 */
#include "peers/ScreenFixture.h"

#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// The NAL units of an Annex-B stream, without their start codes and trailing zeros.
std::vector<QByteArray> nalUnits(const QByteArray &stream)
{
    std::vector<qsizetype> starts;
    for (qsizetype i = 0; i + 3 <= stream.size();) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 3;
        } else {
            ++i;
        }
    }
    std::vector<QByteArray> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // A unit ends where the next 3-byte start code begins. A 4-byte code 00 00 00 01 leaves
        // its first zero behind the unit before it, and the loop below strips that zero.
        qsizetype end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0)
            --end;
        units.push_back(stream.mid(starts[k], end - starts[k]));
    }
    return units;
}

void appendUInt32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

const ScreenFixture &loaded(const char *name, QSize size)
{
    const QString path = QStringLiteral(KELVOR_SCREEN_FIXTURES "/") + QString::fromLatin1(name);
    // The path alone is the key, so size counts only when the file is first loaded. References
    // into a std::map survive later insertions, so callers may keep the result.
    static std::map<QString, ScreenFixture> cache;
    auto found = cache.find(path);
    if (found == cache.end()) {
        auto fixture = ScreenFixture::load(path, size);
        if (!fixture) {
            std::fprintf(stderr, "screen fixture %s cannot be read\n", qPrintable(path));
            std::abort();
        }
        found = cache.emplace(path, std::move(*fixture)).first;
    }
    return found->second;
}

} // namespace

const ScreenFixture &ScreenFixture::quadrant()
{
    return loaded("quadrant-320x240.h264", {320, 240});
}

const ScreenFixture &ScreenFixture::busy()
{
    return loaded("busy-1920x1080.h264", {1920, 1080});
}

const ScreenFixture &ScreenFixture::huge()
{
    return loaded("quadrant-8192x8192.h264", {8192, 8192});
}

const ScreenFixture &ScreenFixture::wide()
{
    return loaded("quadrant-12288x1024.h264", {12288, 1024});
}

std::optional<ScreenFixture> ScreenFixture::load(const QString &path, QSize size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ScreenFixture fixture;
    fixture.size = size;
    Unit current;
    bool hasSlice = false;
    for (const QByteArray &nal : nalUnits(file.readAll())) {
        if (nal.isEmpty())
            continue;
        // The low five bits of the first byte are the NAL unit type: 0x67 gives 7, a sequence
        // parameter set, and 0x65 gives 5, a slice of a keyframe.
        const int type = nal[0] & 0x1f;
        // The host sends the parameter sets in format packets, not inside the pictures.
        if (type == 7 || type == 8) {
            (type == 7 ? fixture.sps : fixture.pps) = nal;
            continue;
        }
        const bool slice = type == 1 || type == 5;
        // A picture's first slice has first_mb_in_slice 0, whose code starts with a 1 bit.
        const bool startsPicture = slice && nal.size() > 1 && (nal[1] & 0x80);
        // A picture closes at the first slice of the next one or at a non-slice unit behind its
        // slices, so extra information sent ahead of a picture lands in that picture's unit.
        if (hasSlice && (!slice || startsPicture)) {
            fixture.units.push_back(std::move(current));
            current = Unit();
            hasSlice = false;
        }
        appendUInt32(current.data, quint32(nal.size()));
        current.data.append(nal);
        hasSlice = hasSlice || slice;
        current.keyframe = current.keyframe || type == 5;
    }
    // No later unit closes the last picture. Units left over without a slice are dropped.
    if (hasSlice)
        fixture.units.push_back(std::move(current));
    if (fixture.sps.isEmpty() || fixture.pps.isEmpty() || fixture.units.empty())
        return std::nullopt;
    return fixture;
}

QByteArray ScreenFixture::truncated(QByteArrayView unit)
{
    // Hops from one length field to the next to find where the last NAL unit starts; with less
    // than 4 bytes there is none and the input comes back as it was.
    qsizetype last = -1;
    for (qsizetype at = 0; at + 4 <= unit.size();) {
        last = at;
        at += 4 + qFromBigEndian<quint32>(unit.data() + at);
    }
    if (last < 0)
        return unit.toByteArray();
    const quint32 length = qFromBigEndian<quint32>(unit.data() + last);
    QByteArray cut = unit.first(last).toByteArray();
    // A last unit of 900 bytes is announced as 600 and 600 bytes follow, so the framing stays
    // valid and just the picture data is short.
    appendUInt32(cut, length * 2 / 3);
    cut.append(unit.sliced(last + 4, length * 2 / 3));
    return cut;
}

QByteArray ScreenFixture::withLevel(QByteArrayView sps, quint8 level)
{
    QByteArray changed = sps.toByteArray();
    if (changed.size() > 3)
        changed[3] = char(level);
    return changed;
}

namespace ScreenPackets {

// The layout is the type byte 1, two 4-byte sizes, then each parameter set behind a 2-byte length,
// all big-endian. An sps of 20 bytes and a pps of 4 make 37 bytes. Each set must fit a 16-bit
// length.
QByteArray format(quint32 width, quint32 height, QByteArrayView sps, QByteArrayView pps)
{
    QByteArray packet(1, char(1));
    appendUInt32(packet, width);
    appendUInt32(packet, height);
    char length[2];
    qToBigEndian(quint16(sps.size()), length);
    packet.append(length, 2);
    packet.append(sps.data(), sps.size());
    qToBigEndian(quint16(pps.size()), length);
    packet.append(length, 2);
    packet.append(pps.data(), pps.size());
    return packet;
}

QByteArray frame(bool keyframe, QByteArrayView unit)
{
    QByteArray packet;
    packet.reserve(2 + unit.size());
    packet.append(char(2));
    packet.append(char(keyframe ? 1 : 0));
    packet.append(unit.data(), unit.size());
    return packet;
}

} // namespace ScreenPackets

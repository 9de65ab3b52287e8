#pragma once

// What the screen tests share: byte strings written out, and colours read back from decoded or
// drawn pictures.

#include <QByteArray>
#include <QColor>
#include <QRgb>

#include <cstdlib>
#include <initializer_list>

namespace screentest {

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Whether a pixel shows the colour (0xRRGGBB) within what H.264 and the RGB conversion change of it.
inline bool nearColour(QRgb pixel, unsigned expected, int tolerance = 12)
{
    const auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    return near(qRed(pixel), int(expected >> 16 & 0xff)) && near(qGreen(pixel), int(expected >> 8 & 0xff))
           && near(qBlue(pixel), int(expected & 0xff));
}

} // namespace screentest

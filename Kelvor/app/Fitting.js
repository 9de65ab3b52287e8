.pragma library

// The largest whole size, from the preferred one down to the minimum, at which a text that is
// `natural` wide at the preferred size fits `room`; a point of slack covers the rounding of glyph
// widths between sizes.
function pixelSize(preferred, minimum, room, natural) {
    return Math.max(minimum, Math.min(preferred, Math.floor(preferred * (room - 1) / Math.max(1, natural))))
}

/*
 * Turns bytes into padded Base64 text and back, strictly enough that each byte string has just one
 * accepted text. Both directions carry a group of three bytes or four characters through one
 * integer of 24 bits, and treat a short last group apart from the main loop. The encoder writes
 * straight into the grown output buffer; the decoder looks characters up in a table built at
 * compile time and gives up at the first bad group.
 */
#include "Kelvor/core/Base64.h"

#include <array>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Has bits above 63 set, so it survives an OR with valid values and one comparison finds it
// anywhere in a group.
constexpr std::uint8_t invalid = 0xFF;

// The inverse of the alphabet, so the one string above serves both directions.
constexpr std::array<std::uint8_t, 256> decodingTable = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::uint8_t i = 0; i < 64; ++i)
        table[std::uint8_t(alphabet[i])] = i;
    return table;
}();

} // namespace

void appendBase64(QByteArray &out, QByteArrayView data)
{
    const auto *in = reinterpret_cast<const std::uint8_t *>(data.data());
    const qsizetype n = data.size();
    const qsizetype start = out.size();
    // The exact final size, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters. The write pointer is taken after the resize, which may move the buffer.
    out.resize(start + (n + 2) / 3 * 4);
    char *dst = out.data() + start;

    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        *dst++ = alphabet[v >> 18 & 63];
        *dst++ = alphabet[v >> 12 & 63];
        *dst++ = alphabet[v >> 6 & 63];
        *dst++ = alphabet[v & 63];
    }
    if (const qsizetype rest = n - i; rest > 0) {
        // The missing bytes count as zero bits: the single byte 0x4D gives the values 19 and 16,
        // so "TQ==".
        const std::uint32_t v = std::uint32_t(in[i]) << 16 | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
        *dst++ = alphabet[v >> 18 & 63];
        *dst++ = alphabet[v >> 12 & 63];
        *dst++ = rest == 2 ? alphabet[v >> 6 & 63] : '=';
        *dst++ = '=';
    }
}

QByteArray base64Encode(QByteArrayView data)
{
    QByteArray out;
    appendBase64(out, data);
    return out;
}

std::optional<QByteArray> base64Decode(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    if (n == 0)
        return QByteArray();

    const auto *in = reinterpret_cast<const std::uint8_t *>(text.data());
    // Looking two characters back is within bounds, since n is at least 4 here. "TQ==" has padding
    // 2 and makes 4 / 4 * 3 - 2 = 1 byte.
    const int padding = in[n - 1] != '=' ? 0 : in[n - 2] != '=' ? 1 : 2;

    QByteArray out(n / 4 * 3 - padding, Qt::Uninitialized);
    auto *dst = reinterpret_cast<std::uint8_t *>(out.data());

    // Every group but the last is four alphabet characters; '=' anywhere there is refused by the table.
    const qsizetype full = padding ? n - 4 : n;
    for (qsizetype i = 0; i < full; i += 4) {
        const std::uint8_t a = decodingTable[in[i]], b = decodingTable[in[i + 1]];
        const std::uint8_t c = decodingTable[in[i + 2]], d = decodingTable[in[i + 3]];
        if ((a | b | c | d) > 63)
            return std::nullopt;
        const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | d;
        *dst++ = std::uint8_t(v >> 16);
        *dst++ = std::uint8_t(v >> 8);
        *dst++ = std::uint8_t(v);
    }
    if (padding) {
        const qsizetype i = n - 4;
        const std::uint8_t a = decodingTable[in[i]], b = decodingTable[in[i + 1]];
        const std::uint8_t c = padding == 1 ? decodingTable[in[i + 2]] : 0;
        // Also catches a third '=', as in "T===", where b is looked up from '='.
        if ((a | b | c) > 63)
            return std::nullopt;
        // Bits below the last whole byte must be zero: otherwise two texts would stand for the same bytes.
        if (padding == 2 ? (b & 0x0F) : (c & 0x03))
            return std::nullopt;
        const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        *dst++ = std::uint8_t(v >> 16);
        if (padding == 1)
            *dst++ = std::uint8_t(v >> 8);
    }
    return out;
}

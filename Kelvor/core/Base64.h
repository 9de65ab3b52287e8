#pragma once

// Base64 in the standard alphabet with padding, and nothing else: keys and proofs must decode to
// exactly the bytes that were encoded, so the decoder refuses every form a lenient one would guess at
// (missing padding, white space, the URL alphabet, stray bits after the last byte).

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

QByteArray base64Encode(QByteArrayView data);

// Appends the encoding to out without a temporary; for writers that build one buffer.
void appendBase64(QByteArray &out, QByteArrayView data);

// The bytes, or none when the text is not canonical padded standard Base64. "" decodes to no bytes.
std::optional<QByteArray> base64Decode(QByteArrayView text);

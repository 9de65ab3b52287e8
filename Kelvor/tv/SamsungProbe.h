#pragma once

// What TV discovery reads of the answer on Samsung's HTTP port, as it comes off the socket: when
// the answer is complete, what its body is, and whether it names the brand. Whatever answers at
// that port may send anything.

#include <QByteArray>

#include <optional>

namespace SamsungProbe {

// The body of an HTTP answer once it is complete: after the headers, as long as Content-Length
// says, or up to the last chunk of a chunked one. None while more is to come (and for an answer
// that says neither: the end of the stream ends it).
std::optional<QByteArray> completeBody(const QByteArray &answer);

// What came after the headers; nothing without a whole header.
QByteArray bodyOf(const QByteArray &answer);

// Whether the body names the brand, in any case; bytes that are no UTF-8 count as replaced.
bool namesSamsung(const QByteArray &body);

} // namespace SamsungProbe

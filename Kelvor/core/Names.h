#pragma once

// Names that come from outside (a host's introduction, a pairing link, a TV on the network, an
// application, a record in the shared stores) are kept to one bound before anything stores, shows
// or logs them: one hostile name must not stall the window, swell the stores or flood the log.

#include <QString>
#include <source_location>

namespace Names {

// The most UTF-16 code units a name keeps. Counted in code units rather than user-perceived
// characters, because one of those can carry any number of combining marks: only code units bound
// the bytes and the work.
inline constexpr qsizetype maximumLength = 256;

// The name cut to maximumLength code units at the last grapheme boundary that fits, so no letter
// loses its marks and no emoji or flag is split; a single grapheme longer than the bound is cut
// inside, between two code points. A name that fits comes back as it is. Only the head of a long
// name is examined.
QString bounded(const QString &name);

// The same; when it cuts, logs so once per process for each source ("hello", "pairing link",
// "stored computer" ...), so a store read again and again says it once. The line is tagged as the
// caller's file, or as the file identifier given.
QString bounded(const QString &name, QStringView source, const std::source_location &caller = std::source_location::current());
QString bounded(const QString &name, QStringView source, const QString &fileIdentifier);

} // namespace Names

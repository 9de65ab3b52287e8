#pragma once

// Names that come from outside (a host's introduction, a pairing link, a TV on the network, an
// application, a record in the shared stores) are kept to one bound before anything stores, shows
// or logs them: one hostile name must not stall the window, swell the stores or flood the log.

#include <QString>
#include <QStringView>
#include <source_location>

namespace Names {

// The most UTF-16 code units a name keeps. Counted in code units rather than user-perceived
// characters, because one of those can carry any number of combining marks: only code units bound
// the bytes and the work.
inline constexpr qsizetype maximumLength = 256;

// The most combining marks one character keeps in a row: enough for any script's accents and
// vowel signs, too few to stack a tower that draws over the rows around the name.
inline constexpr int maximumMarks = 4;

// Where the text is cut to at most `length` code units at the last grapheme boundary that fits: its
// whole size when it fits, 0 when its first grapheme is longer. Only the head is examined.
qsizetype graphemeCut(QStringView text, qsizetype length);

// The name with at most maximumMarks combining marks after each character (the rest dropped), cut
// to maximumLength code units at the last grapheme boundary that fits, so no letter loses the
// marks it keeps and no emoji or flag is split; a single grapheme longer than the bound is cut
// inside, between two code points. A name that fits comes back as it is. Only the head of a long
// name is examined.
QString bounded(const QString &name);

// The same; when it cuts, logs so once per process for each source ("hello", "pairing link",
// "stored computer" ...), so a store read again and again says it once. The line is tagged as the
// caller's file, or as the file identifier given.
QString bounded(const QString &name, QStringView source, const std::source_location &caller = std::source_location::current());
QString bounded(const QString &name, QStringView source, const QString &fileIdentifier);

// The name as it goes into a sentence or beside the app's own text: between a first-strong
// isolate and its pop, so neither its letters nor the direction controls it carries turn the text
// around it. Inside, isolates the name opens are closed and a pop with nothing to close is dropped,
// so the pop at the end is always the one that ends the name; a paragraph separator becomes a
// line separator, so the name cannot end the paragraph it sits in. Embeddings and overrides the
// name leaves open end with the pop. A name shown alone in its own text needs none of this.
QString isolated(const QString &name);

} // namespace Names

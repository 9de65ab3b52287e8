#pragma once

// Reading the small files the programs share (defaults, caches, counters, lock files) without ever
// waiting on one: something else at the path (a FIFO, a device, a socket, a folder) reads as missing
// and is left where it is, since it is not ours to replace. And removing what the programs keep
// without ever reaching through a link to what is not theirs.

#include <QByteArray>
#include <QString>

class QIODevice;

#include <functional>
#include <optional>

namespace RegularFile {

// The file's bytes when the path holds a regular file (a link to one counts); none when it holds
// nothing, anything else, or cannot be read, and when it holds more than maxBytes (it is not read).
std::optional<QByteArray> read(const QString &path, qint64 maxBytes = -1);

// Appends the bytes of the regular file at path (a link to one counts), as it is now, to out, a
// piece at a time: the file may be far larger than memory should hold at once. A path that holds
// nothing or anything else appends nothing. False when out could not be written.
bool appendTo(QIODevice &out, const QString &path);

// Whether the path holds something other than a regular file (a link is followed); a missing path
// holds nothing.
bool holdsOther(const QString &path);

// Whether the path holds a folder itself: a link to one does not count.
bool holdsFolder(const QString &path);

// Removes whatever the path holds, never following a link: a link (to a folder too), a file or
// anything else goes as itself, a folder with everything in it, links inside removed as links.
// True when nothing is left at the path.
bool removeAll(const QString &path);

// Puts bytes in place of the file at path whole: written beside it and onto the disk, then renamed
// over it, so a reader never sees half of them and a link at the path is replaced as itself, never
// written through. replacing, when given, is called with that last step once the bytes are on disk;
// it may do work around the step (keep the old file elsewhere first, say) and says whether all went
// well. False when the bytes could not be written or put in place.
using Replace = std::function<bool()>;
bool replace(const QString &path, const QByteArray &bytes, const std::function<bool(const Replace &)> &replacing = {});

} // namespace RegularFile

#pragma once

// Reading the small files the programs share (defaults, caches, counters, lock files) without ever
// waiting on one: something else at the path (a FIFO, a device, a socket, a folder) reads as missing
// and is left where it is, since it is not ours to replace.

#include <QByteArray>
#include <QString>

#include <optional>

namespace RegularFile {

// The file's bytes when the path holds a regular file (a link to one counts); none when it holds
// nothing, anything else, or cannot be read.
std::optional<QByteArray> read(const QString &path);

// Whether the path holds something other than a regular file (a link is followed); a missing path
// holds nothing.
bool holdsOther(const QString &path);

} // namespace RegularFile

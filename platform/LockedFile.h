#pragma once

// A small file that threads and processes read, change and write in turns. The change runs while
// this process's other writers wait on a mutex and other processes on a lock file beside the file,
// so no writer's change is lost to another's; the new bytes replace the file whole, so a reader
// never sees half of them. A link at the path is read through but replaced as itself: nothing is
// ever written to a file the link points at.

#include "platform/RegularFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace LockedFile {

// change gets the file's bytes (none when it is missing or unreadable) and returns the bytes to
// write, or none to leave the file as it is. The change must not update a locked file itself.
// False when the lock could not be had in time or the bytes could not be written, and when the path
// or its lock holds something other than a regular file (a FIFO, say), which is then neither read
// nor replaced.
// replacing, when given, is called once the new bytes are on disk beside the file, still under the
// lock, with the step that puts them in place of the file; it may do work around that step (keep the
// old file elsewhere first, say) and says whether the update succeeded. Without it the step is
// simply taken.
using Replace = RegularFile::Replace;
bool update(const QString &path,
            const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &)> &change,
            const std::function<bool(const Replace &replace)> &replacing = {});

} // namespace LockedFile

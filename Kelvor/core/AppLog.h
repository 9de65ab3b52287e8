#pragma once

// The diagnostic log: every line goes to the system log at once and, through one writer thread,
// to a daily file in the app group's container that the app and the widget program share.

#include <QString>
#include <functional>
#include <optional>
#include <source_location>

namespace AppLog {

// Logs a line tagged with the base name of the calling source file ("Links.cpp" logs as "Links").
void log(const QString &message, const std::source_location &caller = std::source_location::current());

// Logs a line with an explicit file identifier; its last "/" piece without extension is the tag
// ("KelvorWidgets/Intents" logs as "Intents").
void log(const QString &message, QStringView fileIdentifier);

// For a write to a store that failed, logs "cannot write " followed by what was not written (a
// name, never a value; escaped, since it may hold an outside id); gives back whether it was written.
bool written(bool ok, const QString &what, const std::source_location &caller = std::source_location::current());
bool written(bool ok, const QString &what, QStringView fileIdentifier);

// The tag a file identifier gives.
QString tagFor(QStringView fileIdentifier);

// Text from outside the program (a host's name, an id, a TXT value, an application's name) as a
// line or a terminal may carry it: control characters, line and paragraph separators, the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the
// backslash come out escaped ("\n", "\x1b", "\u2028", "\u202e", "\\"), so no sender can forge or
// break a line, reorder what a reader sees, or drive a terminal.
QString escaped(QStringView text);
// JSON text made as safe for a terminal without changing what it says: the characters escaped()
// shows escaped that JSON itself leaves raw inside strings (DEL, the C1 controls, the separators and
// the bidirectional controls) become \u escapes.
QString escapedJson(QStringView json);

// The most a day's file grows to; the line that would pass it is replaced by one saying so.
inline constexpr qint64 dailyLimit = 32 * 1024 * 1024;

// The role of this process on every line: "app", "siri" or "widget". Safe from any thread.
QString source();
void setSource(const QString &label);

// The log folder (created on demand by the writer).
QString directory();

// Writes every line queued so far, then an export of all daily files into one text file, copied
// file to file a piece at a time; its path, or none when there is nothing to export or it could not
// be written. Takes as long as the files take to copy: the main thread uses exportInBackground.
std::optional<QString> exportKey();

// exportKey on a thread of its own; done gets its result on the main thread. Call it there.
void exportInBackground(std::function<void(std::optional<QString>)> done);

// Deletes the daily files. Run it through runOnQueue so no write is in progress meanwhile.
void clear();

// Runs the task on the writer thread after everything queued before it, and waits for it.
void runOnQueue(const std::function<void()> &task);

} // namespace AppLog

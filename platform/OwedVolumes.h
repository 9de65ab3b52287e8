#pragma once

// The levels the volume-button capture owes the outputs it holds, kept in a small file of the app's
// own while it holds them, so that a process that ends without giving them back (killed, crashed,
// the sound server or the output gone at the quit) leaves them to the next one. Safe from any
// thread.

#include "platform/OutputVolume.h"

#include <QString>

#include <mutex>
#include <vector>

class OwedVolumes {
public:
    using Channels = OutputVolume::Channels;

    // An output by its name, the user's channels it is owed, and the channels it was held at.
    struct Entry {
        QString output;
        Channels user;
        Channels held;
        bool operator==(const Entry &) const = default;
    };
    struct Read {
        std::vector<Entry> entries;
        bool damaged = false;   // something is there that does not read as owed levels
    };

    // A file larger than this, or listing more outputs or channels, is not one of ours.
    static constexpr qint64 maxBytes = 64 * 1024;
    static constexpr qsizetype maxOutputs = 64;
    static constexpr qsizetype maxChannels = 32;

    // Kept nowhere until a path is given.
    void setPath(const QString &path);
    QString path() const;

    Read read() const;
    // Keeps these in place of what the file held; none removes the file, when it is a regular file
    // (a link or anything else stays). A damaged file is not written over: it is kept beside as
    // "<file>.unreadable" once the new one is written, and while that name is taken nothing is
    // written. False when the levels could not be kept.
    bool keep(const std::vector<Entry> &entries);

private:
    mutable std::mutex m_lock;
    QString m_path;
};

#pragma once

// Folders where writes fail as they do on a phone whose storage is full or read-only: a file system
// of their own mounted on them while the object lives. Only for tests that run in the test
// environment (KELVOR_REQUIRE_TEST_ENV), whose private mount namespace allows it and keeps the mounts
// from the machine's; where mounting is refused, mounted() is false and KELVOR_REQUIRE_MOUNTED skips.

#include <QString>

namespace test {

// A small empty file system on the folder (made as needed), hiding what the folder held: fill it
// with what the test needs there, then fill() it to the last byte.
class FullDisk {
public:
    explicit FullDisk(const QString &folder);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool mounted() const { return m_mounted; }
    // Takes every page left but the few given with a file of its own: with none, not one more byte
    // can be written; with one, a single small file can (a lock file, say), and nothing after it.
    bool fill(int pagesLeft = 0);

private:
    QString m_folder;
    bool m_mounted = false;
};

// The folder, with what it holds, read-only for every process, root included.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace test

#define KELVOR_REQUIRE_MOUNTED(fault)                                                                    \
    do {                                                                                                 \
        if (!(fault).mounted())                                                                          \
            GTEST_SKIP() << "needs the private mount namespace of scripts/test-env to mount a file system"; \
    } while (0)

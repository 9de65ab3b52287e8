// What every libFuzzer target shares: the application object Qt wants, and stopping at a broken
// property so libFuzzer saves the input.

#include "FuzzTarget.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void fail(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Made once and kept: targets run event loops, files and sockets through it.
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    (void)app;
    // Stores commit with fsync; in memory that costs nothing, on a disk it is most of every run.
    if (!qEnvironmentVariableIsSet("TMPDIR") && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    fuzz::scratchFolder();
    return 0;
}

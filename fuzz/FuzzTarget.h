#pragma once

// One fuzz target is one function over an input of bytes. The same source serves two builds:
// under libFuzzer (KELVOR_FUZZING) it becomes the fuzzer's entry point; in the test suite it
// registers itself so the replay test can feed it every saved input.
//
//   KELVOR_FUZZ_TARGET(Base64)
//   {
//       ... use data and size; FUZZ_CHECK every property that must hold ...
//   }

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Entry = void (*)(const std::uint8_t *data, std::size_t size);

struct Target {
    std::string name;
    Entry entry;
};

// A property that does not hold. Under libFuzzer it aborts, so the input is saved as a crash;
// in the replay it fails the running test and returns, so the target must not rely on it to stop.
void fail(const char *condition, const char *file, int line);

bool registerTarget(const char *name, Entry entry);
const std::vector<Target> &targets();

// A private folder for the files a target needs, made once per process and set as KELVOR_HOME.
const std::string &scratchFolder();

} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                            \
    do {                                                                                                 \
        if (!(condition))                                                                                \
            ::fuzz::fail(#condition, __FILE__, __LINE__);                                                \
    } while (0)

#ifdef KELVOR_FUZZING
#define KELVOR_FUZZ_TARGET(name)                                                                         \
    static void name##Run(const std::uint8_t *data, std::size_t size);                                   \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)                    \
    {                                                                                                    \
        name##Run(data, size);                                                                           \
        return 0;                                                                                        \
    }                                                                                                    \
    static void name##Run(const std::uint8_t *data, std::size_t size)
#else
#define KELVOR_FUZZ_TARGET(name)                                                                         \
    static void name##Run(const std::uint8_t *data, std::size_t size);                                   \
    [[maybe_unused]] static const bool name##Registered = ::fuzz::registerTarget(#name, name##Run);     \
    static void name##Run(const std::uint8_t *data, std::size_t size)
#endif

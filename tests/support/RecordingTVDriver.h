#pragma once

// A TV driver that keeps every command it is given and reports the states the test makes it
// report. It stands for the real drivers where a test is about what reaches the driver, not about
// a TV's wire.

#include "Kelvor/core/TVDriver.h"

#include <vector>

namespace test {

class RecordingTVDriver : public TVDriver {
public:
    void connect() override { ++connects; }
    void disconnect() override { ++disconnects; }
    void send(const TVCommand &command) override { commands.push_back(command); }

    void report(const TVState &state) { onState(state); }

    std::vector<TVCommand> commands;
    int connects = 0;
    int disconnects = 0;
};

} // namespace test

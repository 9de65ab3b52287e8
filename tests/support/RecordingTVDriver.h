#pragma once

// A TV driver that keeps every command and code it is given and reports the states the test makes
// it report. It stands for the real drivers where a test is about what reaches the driver, not
// about a TV's wire.

#include "Kelvor/core/TVDriver.h"

#include <vector>

namespace test {

template <typename Base>
class BasicRecordingTVDriver : public Base {
public:
    void connect() override { ++connects; }
    void disconnect() override { ++disconnects; }
    void send(const TVCommand &command) override { commands.push_back(command); }
    void submitCode(const QString &code) override { codes.push_back(code); }

    void report(const TVState &state) { this->onState(state); }

    std::vector<TVCommand> commands;
    std::vector<QString> codes;
    int connects = 0;
    int disconnects = 0;
};

using RecordingTVDriver = BasicRecordingTVDriver<TVDriver>;

// The same for an Android TV: the test says when its pointer link is ready and which app is in front.
class RecordingPointerTVDriver : public BasicRecordingTVDriver<TVPointerDriver> {
public:
    bool cursorReady() const override { return ready; }
    void setReady(bool value)
    {
        ready = value;
        onCursorChange(value);
    }
    void showApp(const QString &app) { onForegroundApp(app); }

    bool ready = false;
};

} // namespace test

#pragma once

// Watches a descriptor from the main loop: a callback when it turns readable, and one when it turns
// writable while writing is wanted. It may be destroyed from inside either callback: its notifiers are
// switched off at once and freed on a later turn. It never closes the descriptor.

#include <functional>

class QSocketNotifier;

class DescriptorWatch {
public:
    // Either callback may be empty (nothing is watched for it).
    DescriptorWatch(int descriptor, std::function<void()> readable, std::function<void()> writable);
    ~DescriptorWatch();
    DescriptorWatch(const DescriptorWatch &) = delete;
    DescriptorWatch &operator=(const DescriptorWatch &) = delete;

    // Off at first: a writable socket would otherwise call back on every turn.
    void setWriteWanted(bool wanted);

private:
    QSocketNotifier *m_reader = nullptr;
    QSocketNotifier *m_writer = nullptr;
};

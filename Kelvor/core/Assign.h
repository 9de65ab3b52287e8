#pragma once

// The one rule of every observable setter: a value equal to the current one changes nothing and
// notifies nobody.

#include <functional>
#include <utility>

// Stores value in field and says so; false, leaving field as it is, when it already holds an equal
// value. A setter emits its change signal only when this returns true.
template <typename T, typename U>
bool assign(T &field, U &&value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

// The same for a collaborator that reports to its owner through a callback: changed runs only when
// the value did change.
template <typename T, typename U>
void assign(T &field, U &&value, const std::function<void()> &changed)
{
    if (assign(field, std::forward<U>(value)) && changed)
        changed();
}

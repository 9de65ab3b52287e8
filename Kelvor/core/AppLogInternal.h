#pragma once

// Seams of the diagnostic log for its tests: a settable wall clock and a fresh "process".

#include <QDateTime>
#include <functional>

namespace AppLog::internal {

// Replaces the wall clock that dates lines and the header; an empty function restores the real one.
void setClock(std::function<QDateTime()> clock);

// Forgets that this process wrote its header, as a new process would (runs on the writer).
void resetProcess();

} // namespace AppLog::internal

#pragma once

#include <chrono>

namespace brimwell {

class AppState;

// How long a quit waits for the work the program accepted and still runs.
inline constexpr std::chrono::seconds programWorkBound{5};

// Where a program that runs the controller ends, once its event loop has
// returned: lets the work the program accepted (metadata runs, with the runs
// queued behind them) and its background work finish within `bound`, and
// says in the controller's log what it could not finish. Gives whether all of
// it finished.
bool endProgramWork(AppState& state, std::chrono::milliseconds bound = programWorkBound);

} // namespace brimwell

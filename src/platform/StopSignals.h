#pragma once

namespace zorvane::platform {

// Ctrl-C and SIGTERM (Ctrl-C, Ctrl-Break and closing the console on Windows) as a request to stop
// at the next safe point, where the work is taken back. A second one while the program stops ends
// it at once with exit status 130; what it leaves is covered by the journals of the next run.
void CatchStopSignals();

// True once a stop was asked for. Safe to call from anywhere, as often as needed.
bool StopRequested();

} // namespace zorvane::platform

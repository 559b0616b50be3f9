#include "platform/StopSignals.h"

#include <windows.h>

#include <atomic>

namespace zorvane::platform {

namespace {

std::atomic<bool> g_stopRequested{false};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    // The second one ends the process at once, with the status the first would have ended with
    // (the system's own default would give STATUS_CONTROL_C_EXIT instead).
    if (g_stopRequested.exchange(true))
        TerminateProcess(GetCurrentProcess(), 130);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: give the main thread the few seconds Windows allows
        // to put the data back.
        Sleep(4000);
    }
    return TRUE;
}

} // namespace

void CatchStopSignals()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested()
{
    return g_stopRequested.load();
}

} // namespace zorvane::platform

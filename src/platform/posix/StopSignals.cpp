#include "platform/StopSignals.h"

#include <signal.h>
#include <unistd.h>

namespace zorvane::platform {

namespace {

volatile sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int)
{
    if (g_stopRequested != 0)
        ::_exit(130);
    g_stopRequested = 1;
}

} // namespace

void CatchStopSignals()
{
    struct sigaction action
    {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits for the terminal returns, so a question does not hold the
    // stop up.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested()
{
    return g_stopRequested != 0;
}

} // namespace zorvane::platform

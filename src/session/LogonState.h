#pragma once

namespace zorvane {

// The account's state for this run. The logon window and the account button write it, the
// start-up check reads it after showing the logon; each click makes its own AccountActions, so
// the count of failures lives here.
struct LogonState
{
    bool LoggedOn = false;
    int FailedLogons = 0;
};

} // namespace zorvane

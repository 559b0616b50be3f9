#pragma once

#include "session/EventLog.h"

#include <filesystem>
#include <string>

namespace zorvane {

// The user's MySQL data ("xampp\mysql\data") goes aside to "datasaved" while the server stack is
// replaced, and comes back on every way out: return, error or exception. A journal beside it,
// written before the move and removed after the return, lets a later run finish a move that a
// kill or a crash interrupted. A "datasaved" without the journal (an earlier installer stopped
// with the data aside) comes back after the attempt too, the package's "data" kept beside it.
// The journal also records the moved folder's identity: the way back deletes nothing unless
// "datasaved" is still the very folder this attempt moved.
class MySqlDataMove
{
public:
    // A package copy found in "data" while the user's data is aside is kept under this name
    // (then "-2", "-3", ...), never deleted.
    static constexpr const char* kRecoveryFailedId = "mysql.recovery-failed";
    static constexpr const char* kRecoveryFailedText =
        "The MySQL data of an interrupted installation is still in xampp\\mysql\\datasaved and could "
        "not be put back.\nPlease rename the folder xampp\\mysql\\datasaved into xampp\\mysql\\data";

    enum class Aside
    {
        NothingToMove, // no "data" folder
        Moved,
        Failed, // "datasaved" or the journal is in the way, or the rename failed: nothing moved
    };

    enum class Recovery
    {
        NothingPending, // no journal
        Cleared,        // a journal without "datasaved": the data was never moved, or already back
        Restored,       // "datasaved" is "data" again
        Failed,         // the journal stays and so does "datasaved"
    };

    MySqlDataMove(std::filesystem::path installDir, EventLog& log);
    // Brings the data back when it is still aside; never throws.
    ~MySqlDataMove();
    MySqlDataMove(const MySqlDataMove&) = delete;
    MySqlDataMove& operator=(const MySqlDataMove&) = delete;

    Aside MoveAside();

    // The package's copy in "data" is deleted (kept under a new name when that fails), then
    // "datasaved" becomes "data" and the journal goes. False when the data is still aside; the
    // journal then stays for the next run. When "datasaved" is no longer the folder this attempt
    // moved (somebody else put it back or replaced it), nothing is deleted or renamed: true when
    // the moved folder is back in "data" already, false otherwise.
    // When nothing was moved by this attempt, a "datasaved" without a journal is brought back
    // the same way, except that the package's "data" is kept as "data.package" (or "-2", ...).
    bool BringBack();

    bool IsAside() const { return m_aside; }
    // What BringBack did with a "datasaved" it had not moved, in words; empty when nothing.
    const std::string& Restored() const { return m_restored; }

    // Finishes a move that an earlier run left unfinished (journal present): "datasaved" goes
    // back to "data", a "data" found there is kept under a new name. Logged.
    static Recovery RecoverInterruptedMove(const std::filesystem::path& installDir, EventLog& log);

    static std::filesystem::path MySqlFolder(const std::filesystem::path& installDir);

private:
    std::filesystem::path m_mysql;
    EventLog& m_log;
    bool m_aside = false;
    std::string m_identity; // of the folder moved aside
    std::string m_restored;

    bool BringBackUnjournaled();
};

} // namespace zorvane

#include "install/MySqlDataMove.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/TextFile.h"
#include "platform/FileTree.h"
#include "session/InstallationLayout.h"

namespace zorvane {

namespace fs = std::filesystem;

namespace {

using paths::EntryExists;

// The log file may be the very thing that failed: a line that cannot be written must not stop
// the data from coming back.
void Note(EventLog& log, const char* tag, const std::string& text)
{
    log.LogLine(tag, text);
    try {
        log.LogToFile(text);
    } catch (const std::exception&) {
    }
}

bool Rename(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

// Moves whatever is in "data" out of the way under the first free package-copy name.
bool KeepPackageCopy(const fs::path& mysql, EventLog& log, fs::path* keptAs = nullptr)
{
    const fs::path data = mysql / InstallationLayout::kMySqlData;
    for (int n = 1; n < 1000; ++n) {
        std::string name = InstallationLayout::kMySqlPackageCopy;
        // Appended piece by piece: GCC 12 -O3 takes "-" + string for an overlapping copy.
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        const fs::path keep = mysql / name;
        if (EntryExists(keep))
            continue;
        if (!Rename(data, keep))
            break;
        Note(log, "warning",
             paths::ToUtf8(data) + " held the package's copy while the user's data was aside; kept as " +
                 paths::ToUtf8(keep));
        if (keptAs != nullptr)
            *keptAs = keep;
        return true;
    }
    Note(log, "warning", "Could not move " + paths::ToUtf8(data) + " out of the way");
    return false;
}

void RemoveJournal(const fs::path& journal)
{
    std::error_code ec;
    fs::remove(journal, ec);
}

} // namespace

MySqlDataMove::MySqlDataMove(fs::path installDir, EventLog& log)
    : m_mysql(MySqlFolder(installDir)), m_log(log)
{}

MySqlDataMove::~MySqlDataMove()
{
    if (!m_aside)
        return;
    try {
        BringBack();
    } catch (...) {
        // The journal stays: the next run or the start-up check restores the data.
    }
}

fs::path MySqlDataMove::MySqlFolder(const fs::path& installDir)
{
    return installDir / InstallationLayout::kXamppFolder / InstallationLayout::kMySqlFolder;
}

MySqlDataMove::Aside MySqlDataMove::MoveAside()
{
    const fs::path data = m_mysql / InstallationLayout::kMySqlData;
    const fs::path saved = m_mysql / InstallationLayout::kMySqlDataAside;
    const fs::path journal = m_mysql / InstallationLayout::kMySqlJournal;
    std::error_code ec;
    if (!fs::is_directory(data, ec))
        return Aside::NothingToMove;
    // A "datasaved" that is not ours, or one that an earlier run could not bring back: either
    // way it holds somebody's data and is neither overwritten nor merged.
    if (EntryExists(saved) || EntryExists(journal))
        return Aside::Failed;
    const auto identity = platform::EntryIdentity(data);
    if (!identity)
        return Aside::Failed;
    try {
        textfile::WriteLines(journal,
                             {std::string("data=") + InstallationLayout::kMySqlDataAside, "id=" + *identity});
    } catch (const IoError&) {
        RemoveJournal(journal);
        return Aside::Failed;
    }
    if (!Rename(data, saved)) {
        RemoveJournal(journal);
        return Aside::Failed;
    }
    m_aside = true;
    m_identity = *identity;
    return Aside::Moved;
}

bool MySqlDataMove::BringBack()
{
    if (!m_aside)
        return BringBackUnjournaled();
    const fs::path data = m_mysql / InstallationLayout::kMySqlData;
    const fs::path saved = m_mysql / InstallationLayout::kMySqlDataAside;
    if (platform::EntryIdentity(saved) != m_identity) {
        // Another process finished the move, or replaced the folder: "data" may hold the user's
        // databases now, so nothing is deleted, and the journal is no longer this attempt's.
        m_aside = false;
        if (platform::EntryIdentity(data) == m_identity) {
            Note(m_log, "warning", paths::ToUtf8(data) + " was put back by another process meanwhile");
            return true;
        }
        Note(m_log, "warning",
             paths::ToUtf8(saved) + " is no longer the folder this installation moved aside; nothing was "
                                    "deleted or renamed");
        return false;
    }
    // Anything in "data" now came with the package during this attempt.
    if (EntryExists(data) && !platform::DeleteTree(data, false) && EntryExists(data) &&
        !KeepPackageCopy(m_mysql, m_log))
        return false;
    if (!Rename(saved, data))
        return false;
    m_aside = false;
    RemoveJournal(m_mysql / InstallationLayout::kMySqlJournal);
    return true;
}

bool MySqlDataMove::BringBackUnjournaled()
{
    const fs::path data = m_mysql / InstallationLayout::kMySqlData;
    const fs::path saved = m_mysql / InstallationLayout::kMySqlDataAside;
    // With a journal it is the recovery's (the journal names the folder); without "datasaved"
    // there is nothing to bring back.
    if (!EntryExists(saved) || EntryExists(m_mysql / InstallationLayout::kMySqlJournal))
        return true;
    // Left by an installer that was stopped with the data aside: the user's data, whatever the
    // package put in "data" meanwhile is kept beside it.
    fs::path keptAs;
    if (EntryExists(data) && !KeepPackageCopy(m_mysql, m_log, &keptAs))
        return false;
    if (!Rename(saved, data)) {
        Note(m_log, "warning", "Could not restore " + paths::ToUtf8(saved) + " to " + paths::ToUtf8(data));
        return false;
    }
    m_restored = "MySQL data found in " + paths::ToUtf8(saved) + " (left by an earlier installation) is " +
                 paths::ToUtf8(data) + " again";
    if (!keptAs.empty())
        m_restored += "; the package's data is kept as " + paths::ToUtf8(keptAs);
    Note(m_log, "msg", m_restored);
    return true;
}

MySqlDataMove::Recovery MySqlDataMove::RecoverInterruptedMove(const fs::path& installDir, EventLog& log)
{
    const fs::path mysql = MySqlFolder(installDir);
    const fs::path data = mysql / InstallationLayout::kMySqlData;
    const fs::path saved = mysql / InstallationLayout::kMySqlDataAside;
    const fs::path journal = mysql / InstallationLayout::kMySqlJournal;
    if (!EntryExists(journal))
        return Recovery::NothingPending;
    if (!EntryExists(saved)) {
        RemoveJournal(journal);
        return Recovery::Cleared;
    }
    // After an interruption nobody can tell what "data" holds by now: it is kept, not deleted.
    if (EntryExists(data) && !KeepPackageCopy(mysql, log))
        return Recovery::Failed;
    if (!Rename(saved, data)) {
        Note(log, "warning",
             "Could not restore " + paths::ToUtf8(saved) + " to " + paths::ToUtf8(data) +
                 " after an interrupted installation");
        return Recovery::Failed;
    }
    RemoveJournal(journal);
    Note(log, "msg",
         "MySQL data of an interrupted installation restored: " + paths::ToUtf8(saved) + " is " +
             paths::ToUtf8(data) + " again");
    return Recovery::Restored;
}

} // namespace zorvane

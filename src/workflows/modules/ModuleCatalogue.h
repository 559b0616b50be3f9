#pragma once

#include "modules/ModuleEntry.h"
#include "protocol/TrustedKeys.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

class DownloadView;
class FlatReply;
class InstallerSession;
class ModuleView;
class Prompter;
class TDM;

// The modules the service offers the account, against the versions installed here, with the
// proposal marks. Holds the grid's rows; the window shows them and passes the user's marks back.
class ModuleCatalogue
{
public:
    enum class LoadKind
    {
        ByAccount, // "getmodules"
        ByDate,    // "getmodulesbydate" up to a day
    };

    enum class LoadResult
    {
        Listed,
        PhpFolderNotParked, // the message was shown; nothing was requested
        NoAccount,          // nothing was requested
        NothingOffered,     // an answer without items; the rows stay
        Unanswered,         // no response came; the rows stay
    };
    // How a load ended, and why no response came (Unanswered).
    struct Loaded
    {
        LoadResult Result = LoadResult::NothingOffered;
        std::string Failure;

        friend bool operator==(const Loaded& loaded, LoadResult result) { return loaded.Result == result; }
    };

    struct ListOptions
    {
        LoadKind Kind = LoadKind::ByAccount;
        bool BetaMode = false;
        bool PreReleaseTicked = false;
        std::filesystem::path ProgramFolder;
        // A row none of them signed is refused; no key: every row is taken.
        protocol::TrustedKeys Keys;
    };

    struct Listing
    {
        std::vector<ModuleEntry> Rows; // sorted by module name
        bool NewModulesFound = false;
        std::vector<std::string> Lines; // memo lines, in order
    };

    static constexpr const char* kPhpLockedId = "modules.php-locked";
    static constexpr const char* kPhpFolderRefusedId = "modules.php-folder";

    // Lines go to the window's memo, rows and marks to its grid.
    ModuleCatalogue(InstallerSession& session, TDM& dm, Prompter& prompter, DownloadView& memo,
                    ModuleView& view);

    // Whether a load parks the PHP folder first (see ParkPhpFolder). Only a load that nothing will
    // be installed from may leave it: a plan that must change nothing.
    enum class PhpFolder
    {
        Park,
        Leave,
    };

    // Both throw what TDM::SendCommand throws (a reply that is not JSON) and what writing the
    // settings throws.
    Loaded LoadModuleList(PhpFolder php = PhpFolder::Park);
    // `date` is "yyyy-mm-dd".
    Loaded LoadModuleListByDate(const std::string& date, PhpFolder php = PhpFolder::Park);

    // Renames "xampp\php" to the versioned name that "xampp\php\zorvane.ver" records. False
    // (after a message) when the folder exists but could not be parked.
    bool ParkPhpFolder();

    // The rows of one reply, on their own: filter, type mapping, older releases, installed
    // versions, marks, signatures and order.
    static Listing ListModules(const FlatReply& reply, const ListOptions& options);
    // The type with its last hyphen and what follows removed ("release-2" -> "release").
    static std::string CutType(std::string_view type);

    bool NewModulesFound() const { return m_newModulesFound; }
    const std::vector<ModuleEntry>& Rows() const { return m_rows; }
    // A refused row keeps its refusal.
    void SetMark(std::size_t row, bool marked);
    void SetAllMarks(bool marked);
    // The grid with its title row only.
    void ClearRows();

    bool PreReleaseTicked() const { return m_preReleaseTicked; }
    void SetPreReleaseTicked(bool ticked) { m_preReleaseTicked = ticked; }

private:
    Loaded Load(LoadKind kind, const std::string& date, PhpFolder php);

    InstallerSession& m_session;
    TDM& m_dm;
    Prompter& m_prompter;
    DownloadView& m_memo;
    ModuleView& m_view;
    std::vector<ModuleEntry> m_rows;
    bool m_newModulesFound = false;
    bool m_preReleaseTicked = false;
};

} // namespace zorvane

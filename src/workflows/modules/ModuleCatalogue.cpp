/*
 * Builds the module grid's rows from a service reply and the versions installed here. A load can
 * first park the PHP folder, then needs account details, sends its request and passes the reply to
 * ListModules, which works from its arguments and the version files alone. Only after a listing is
 * built are the held rows replaced, the memo written and the window updated, so an earlier exit
 * keeps the previous rows. Later changes of marks act on those held rows and pass over refused and
 * replayed ones.
 */
#include "modules/ModuleCatalogue.h"

#include "client/TDM.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "modules/ModuleVersionFile.h"
#include "modules/ModuleView.h"
#include "package/DownloadView.h"
#include "package/SignatureCheck.h"
#include "protocol/FlatReply.h"
#include "protocol/ModuleCommands.h"
#include "session/InstallationLayout.h"
#include "session/InstallerSession.h"

#include <algorithm>

namespace zorvane {

namespace {

// A new string moved in: GCC 12 -O3 takes copying a literal over a string's own text for an
// overlapping copy (-Wrestrict).
std::string MarkText(bool marked)
{
    return std::string(1, marked ? 'Y' : 'N');
}

// Each mode admits exactly one type, and beta mode wins over the tick: with pre-releases ticked,
// plain releases are dropped. The type must already be cut, so "release-2" arrives here as
// "release".
bool IsKept(const std::string& type, bool betaMode, bool preReleaseTicked)
{
    if (betaMode)
        return text::EqualsIgnoreAsciiCase(type, "beta");
    if (preReleaseTicked)
        return text::EqualsIgnoreAsciiCase(type, "pre-release");
    return text::EqualsIgnoreAsciiCase(type, "release");
}

// The parked folder is renamed next to "php"; its name must stay a plain folder name there.
bool IsParkingName(const std::string& name)
{
    // The name is read from a file and then joined to a path, so the two dot entries, which name
    // existing folders, must not pass.
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, bytes of non-ASCII characters could be negative where char is signed
        // and would count as control characters.
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

// With a trusted key, a row older than the installed version (or not comparable with it) must be
// a later statement of the publisher's: signed with a date after the installed row's. Otherwise
// it is an old signed row served again.
bool IsReplay(const ModuleEntry& row, const std::string& installed, const std::string& installedDate)
{
    const auto order = ModuleEntry::CompareVersions(row.Release, installed);
    // The equality test comes first because equal texts such as "1.0b" have no numeric order, yet
    // are no step back. With 2.9 installed, a row 2.10 gives 1 and passes; a row 2.8 gives -1 and
    // goes on to the date.
    if (row.Release == installed || (order && *order >= 0))
        return false;
    // An unknown installed date counts as a replay, and so does an equal one. Dates are compared
    // as text, which follows time only while both use the same year-first, fixed-width form.
    return installedDate.empty() || row.Date.compare(installedDate) <= 0;
}

// The row's installed version from its version file, its first mark, and whether it is new.
void NoteInstalled(ModuleEntry& row, const std::filesystem::path& programFolder, bool byAccount,
                   bool keysTrusted, ModuleCatalogue::Listing& listing)
{
    const auto versionFile =
        ModuleVersionFile::CataloguePath(programFolder, row.Location, row.Type, row.Name);
    // Three states are kept apart: no value means not installed, an empty text means installed
    // with no version recorded, anything else is the version. A location that is refused counts as
    // not installed.
    std::optional<std::string> installed;
    if (!versionFile) {
        listing.Lines.push_back("Module " + row.Name + ": its location \"" + row.Location +
                                "\" or name leaves the installation folder");
    } else {
        if (!byAccount)
            listing.Lines.push_back("verifying " + paths::ToUtf8(*versionFile));
        installed = ModuleVersionFile::Read(*versionFile);
    }
    if (installed)
        row.Installed = !byAccount && installed->empty() ? "-" : *installed;
    else
        row.Installed = ModuleEntry::kNotInstalled;
    // A replay can only be judged against a known installed version, and an untrusted row is
    // refused anyway.
    if (keysTrusted && !row.Untrusted && installed && !installed->empty() &&
        IsReplay(row, *installed, ModuleVersionFile::ReadDate(*versionFile))) {
        row.Replay = true;
        listing.Lines.push_back("Module " + row.Name + " " + row.Release + " is older than the installed " +
                                *installed + " and not signed later: it is not installed");
    }

    if (byAccount) {
        // Provisional: the last pass of ListModules sets the mark again, except for a release "0"
        // in an account listing that differs from the installed text. That row keeps the "N" given
        // here.
        row.Mark = MarkText(!installed && row.Release != "0");
    } else {
        row.Mark = MarkText(true);
    }
    // A listing by date also counts a module as new when its version file holds no version; an
    // account listing does not.
    if (!row.Untrusted && row.Release != "0" && (!installed || (!byAccount && installed->empty())))
        listing.NewModulesFound = true;
}

} // namespace

ModuleCatalogue::ModuleCatalogue(InstallerSession& session, TDM& dm, Prompter& prompter, DownloadView& memo,
                                 ModuleView& view)
    : m_session(session), m_dm(dm), m_prompter(prompter), m_memo(memo), m_view(view)
{}

ModuleCatalogue::Loaded ModuleCatalogue::LoadModuleList(PhpFolder php)
{
    return Load(LoadKind::ByAccount, {}, php);
}

ModuleCatalogue::Loaded ModuleCatalogue::LoadModuleListByDate(const std::string& date, PhpFolder php)
{
    return Load(LoadKind::ByDate, date, php);
}

// A missing PHP folder counts as success, so a repeated load finds nothing to do and goes on.
bool ModuleCatalogue::ParkPhpFolder()
{
    const auto php = m_session.ProgramPath(InstallationLayout::InXampp(InstallationLayout::kPhpFolder));
    std::error_code ec;
    if (!std::filesystem::is_directory(php, ec))
        return true;

    const auto record = php / InstallationLayout::kVersionMarker;
    const std::string folder = textfile::ReadNamedValue(record, "folder");
    if (!IsParkingName(folder)) {
        m_prompter.Inform(kPhpFolderRefusedId, "Could not park " + paths::ToUtf8(php) + ": " +
                                                   paths::ToUtf8(record) + " names no usable folder (\"" +
                                                   folder + "\")\nPlease fix this issue before continuing");
        return false;
    }

    // A folder of that name already there is an older PHP folder, parked before a reinstall of
    // the server stack (its php.ini may hold the user's changes): it stays, and this one is
    // parked beside it under the first free name.
    const auto taken = [&](const std::string& candidate) {
        // Looks at the entry itself and does not follow a link, so a link with a missing target
        // also counts as taken.
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(
            m_session.ProgramPath(InstallationLayout::InXampp(candidate)), error));
    };
    // If "php-8" and "php-8-2" exist, the result is "php-8-3". The search stops at "-999" even if
    // that is taken, and the rename then decides.
    std::string name = folder;
    for (int n = 2; taken(name) && n < 1000; ++n)
        name = folder + "-" + std::to_string(n);
    if (name != folder)
        m_memo.ShowLine(paths::ToUtf8(m_session.ProgramPath(InstallationLayout::InXampp(folder))) +
                        " exists and is kept; the PHP folder is parked as " + name);
    const auto parked = m_session.ProgramPath(InstallationLayout::InXampp(name));
    std::filesystem::rename(php, parked, ec);
    if (ec) {
        m_prompter.Inform(kPhpLockedId, "Could not rename " + paths::ToUtf8(php) + " to " +
                                            paths::ToUtf8(parked) +
                                            "\nThere is a process or file that has this folder locked.\n"
                                            "Please fix this issue before continuing");
        return false;
    }
    // Recorded only once the rename has succeeded: the launcher renames the folder of this name
    // back to "php", and skips the configuration tool while a name is set.
    m_session.Settings().ParkedPhpFolder = name;
    // The start-up check reads the settings again before the launch needs the name.
    m_session.WriteSettings();
    return true;
}

ModuleCatalogue::Loaded ModuleCatalogue::Load(LoadKind kind, const std::string& date, PhpFolder php)
{
    // Cleared ahead of every exit, so after a failed load the flag is false even though the old
    // rows may still be held.
    m_newModulesFound = false;
    // Parking precedes the account check and the request, so the folder stays parked when one of
    // those ends the load.
    if (php == PhpFolder::Park && !ParkPhpFolder())
        return {LoadResult::PhpFolderNotParked};
    if (kind == LoadKind::ByDate)
        m_view.ShowDate(date);

    const Settings& account = m_session.Settings();
    if (account.AccountEmail.empty() || account.AccountPassword.empty())
        return {LoadResult::NoAccount};
    m_view.ShowStatus("user: " + account.AccountEmail);

    TDM::CommandReply answer =
        kind == LoadKind::ByAccount
            ? m_dm.SendForAccount(account, protocol::GetModulesRequest{})
            : m_dm.SendForAccount(account, protocol::GetModulesByDateRequest{.UpToDate = date});
    if (!answer.Answered())
        return {LoadResult::Unanswered, std::move(answer.Failure)};
    const FlatReply& reply = answer.Fields;
    if (reply.Empty())
        return {LoadResult::NothingOffered};

    // Must come before ListModules, which filters by the tick. The tick is only ever set here;
    // clearing it is left to SetPreReleaseTicked.
    if (m_session.PreReleases().Show) {
        m_preReleaseTicked = true;
        m_view.TickPreRelease();
        m_session.PreReleases().Active = true;
    }

    m_rows.clear();
    Listing listing = ListModules(reply, {kind, m_session.BetaMode(), m_preReleaseTicked,
                                          m_session.ProgramFolder(), SignatureCheck::Configured(m_session)});
    for (const auto& line : listing.Lines)
        m_memo.ShowLine(line);
    // ListModules has no session and so cannot log; refusals are logged here, while the rows are
    // still in the listing.
    for (const auto& row : listing.Rows) {
        if (row.Untrusted)
            m_session.Log().LogLine("signature", SignatureCheck::ModuleRefusal(row.Name));
    }
    m_rows = std::move(listing.Rows);
    m_newModulesFound = listing.NewModulesFound;
    m_view.ShowRows(m_rows);
    m_view.ShowFirstPage();
    return {LoadResult::Listed};
}

std::string ModuleCatalogue::CutType(std::string_view type)
{
    std::string cut(type);
    const size_t hyphen = cut.rfind('-');
    // Only the last hyphen counts: "pre-release-2" becomes "pre-release". The erase stops at the
    // end of the text, or after 99 characters.
    if (hyphen != std::string::npos)
        cut.erase(hyphen, 99);
    return cut;
}

ModuleCatalogue::Listing ModuleCatalogue::ListModules(const FlatReply& reply, const ListOptions& options)
{
    const bool byAccount = options.Kind == LoadKind::ByAccount;
    Listing listing;
    auto& rows = listing.Rows;

    // A plain pair of the reply object reads as a module without members and is dropped by the
    // type filter.
    const auto modules = protocol::ModulesReply::Read(reply).Modules;
    // Records and modules are paired by index for the signature check, so the index must also
    // advance over rows the filter drops.
    const auto records = reply.Records(); // one a module, in order
    for (size_t index = 0; index < modules.size(); ++index) {
        const auto& module = modules[index];
        const std::string& name = module.Name;
        std::string type = CutType(module.Type);
        if (!IsKept(type, options.BetaMode, options.PreReleaseTicked))
            continue;

        const auto same = std::find_if(rows.begin(), rows.end(), [&](const ModuleEntry& row) {
            return text::EqualsIgnoreAsciiCase(row.Name, name);
        });
        // The first kept record of a name makes the row and later ones only add their version; no
        // versions are compared, so the reply's order decides. Records 3.1, 3.0 and 2.9 give
        // release 3.1 and ";3.0;2.9".
        if (same != rows.end()) {
            same->OlderReleases += ";" + module.Version;
            continue;
        }
        // A pre-release is shown, placed and installed as a release.
        if (text::EqualsIgnoreAsciiCase(type, "pre-release"))
            type = "release";

        ModuleEntry row;
        row.Name = name;
        row.Date = module.Date;
        row.Type = type;
        row.Release = module.Version;
        row.Key = module.Passphrase;
        row.Location = module.Location;
        if (byAccount)
            row.FileOrFolder = module.Kind;
        row.ArchiveSha256 = module.Sha256;
        row.ArchiveSize = module.Size;
        // Without configured keys every row is accepted, but none counts as signed, hence the
        // second condition below. Both flags and the mapped type must be set before NoteInstalled,
        // which reads the type and the refusal.
        row.Untrusted = !SignatureCheck::Module(options.Keys, records[index], module).Accepted;
        row.Signed = !row.Untrusted && !options.Keys.Empty();
        if (row.Untrusted)
            listing.Lines.push_back(SignatureCheck::ModuleRefusal(row.Name) + ": it is not installed");

        NoteInstalled(row, options.ProgramFolder, byAccount, !options.Keys.Empty(), listing);
        rows.push_back(std::move(row));
    }

    // Order matters: refusal and replay come before the version comparison, so neither kind of row
    // can end up with "Y". A release that differs from the installed one is proposed, whether
    // newer or older.
    for (auto& row : rows) {
        if (row.Untrusted)
            row.Mark = std::string(ModuleEntry::kRefused);
        else if (row.Replay)
            row.Mark = std::string(ModuleEntry::kOlder);
        else if (row.Release == row.Installed)
            row.Mark = MarkText(false);
        else if (!byAccount || row.Release != "0")
            row.Mark = MarkText(true);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ModuleEntry& a, const ModuleEntry& b) {
        return text::ToLowerAscii(a.Name) < text::ToLowerAscii(b.Name);
    });
    return listing;
}

void ModuleCatalogue::SetMark(std::size_t row, bool marked)
{
    // An index past the end is ignored. The window is not told, unlike in SetAllMarks, which shows
    // the rows again.
    if (row < m_rows.size() && m_rows[row].IsChoosable())
        m_rows[row].Mark = MarkText(marked);
}

void ModuleCatalogue::SetAllMarks(bool marked)
{
    for (auto& row : m_rows) {
        if (row.IsChoosable())
            row.Mark = MarkText(marked);
    }
    m_view.ShowRows(m_rows);
}

void ModuleCatalogue::ClearRows()
{
    // NewModulesFound keeps its value from the last load.
    m_rows.clear();
    m_view.ShowRows(m_rows);
}

} // namespace zorvane

/*
 * Installs a chosen release from the first refusal to the closing message. BitBtn1Click checks for
 * reasons to refuse, obtains and verifies the release's record, installs the ticked components in
 * turn and ends with Complete. PlanInstall shares the record check but returns a list instead of
 * installing. The caller's Choice is updated on the way, so later steps read the type, date and
 * dispatch that the record settled. Settings and completion marker change only around the first
 * placed file, and a local guard in BitBtn1Click puts them back when nothing stayed.
 */
#include "install/InstallSequence.h"

#include "client/TDM.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "install/DefaultConnectionFile.h"
#include "install/DownloadArtefacts.h"
#include "install/MySqlDataMove.h"
#include "package/SignatureCheck.h"
#include "package/VersionMarkerFile.h"
#include "platform/FileTree.h"
#include "protocol/FlatReply.h"
#include "protocol/ReleaseCommands.h"
#include "session/InstallationLayout.h"

#include <optional>
#include <utility>

namespace zorvane {

namespace fs = std::filesystem;

namespace {

using paths::EntryExists;

// "Download BIN: retrying (attempt 2 of 3)".
std::string RetryLine(const ReleaseComponent& component, int attempt)
{
    // Only a to z are shifted, so the result does not depend on the locale and other bytes keep
    // their value.
    std::string name = component.Name;
    for (char& c : name)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::string line = "Download ";
    line += name;
    line += ": retrying (attempt ";
    // The argument is the attempt that has just failed, so 1 gives "attempt 2 of 3". The 3 in the
    // text has to match the loop limit in InstallComponent.
    line += std::to_string(attempt + 1);
    line += " of 3)";
    return line;
}

} // namespace

// Apart from the module callback, only references are kept: the session, the downloader and the
// others must outlive this object.
InstallSequence::InstallSequence(InstallerSession& session, TDM& dm, Prompter& prompter,
                                 const ProcessControl& processes, Downloader& downloader, ReleaseView& view,
                                 std::function<void()> runModuleInstaller)
    : m_session(session), m_dm(dm), m_prompter(prompter), m_processes(processes), m_downloader(downloader),
      m_view(view), m_runModuleInstaller(std::move(runModuleInstaller))
{}

// RecordChoice, RestoreChoice and Complete all take the path from here, so removing, restoring and
// writing concern the same file.
fs::path InstallSequence::CompletionMarker(const InstallerSession& session)
{
    return session.ProgramFolder() / InstallationLayout::kCompletionMarker;
}

InstallSequence::Result InstallSequence::BitBtn1Click(Choice& choice)
{
    if (const auto refused = Refusal(choice))
        return *refused;
    // The record is checked before anything is asked, cleared or fetched for it.
    auto requested = RequestDownloads(choice);
    if (auto* ended = std::get_if<Result>(&requested))
        return std::move(*ended);
    const auto& release = std::get<protocol::ReleaseDownload>(requested);
    if (choice.Components[static_cast<size_t>(ComponentId::Xampp)] && !AskBackupAndClearPhp())
        return {Outcome::Stopped, StopReason::BackupDeclined};
    // This may rewrite choice.Type, so it has to run before the type is shown on the next line.
    const std::string subFolder = ReleaseSubFolder(choice);
    m_view.SetReleaseType(choice.Type);
    m_downloader.ResetReceivedBytes();
    // The lists are members and outlive a click; without clearing, a second click would report the
    // failures of the first.
    m_localFailures.clear();
    m_downloadFailures.clear();
    m_damagedFailures.clear();
    ShowChoice(release);
    // The release is recorded just before its first file is placed, and taken back when nothing
    // of it stays in place (every component taken back, failed or stopped).
    struct Recorded
    {
        InstallSequence& Sequence;
        // Empty until the hook has recorded the release, which also means there is nothing to put
        // back.
        std::optional<RecordedBefore> Before;
        bool Placed = false;
        ~Recorded()
        {
            // The hook refers to locals of this call, so it must leave the downloader before they
            // go. The destructor covers each return and an exception alike.
            Sequence.m_downloader.SetBeforePlacing({});
            if (Before && !Placed)
                Sequence.RestoreChoice(*Before);
        }
    } recorded{*this, {}};
    // Only the first run of the hook may take the snapshot. A later one would save the new release
    // as the earlier state, and a restore would then bring back the wrong one.
    m_downloader.SetBeforePlacing([&] {
        if (!recorded.Before)
            recorded.Before = RecordChoice(choice);
    });
    const fs::path installDir = m_session.ProgramFolder();
    DownloadArtefacts artefacts(m_downloader.View(), m_view, m_prompter);
    int failedComponents = 0;
    for (const auto& component : ReleaseComponent::All()) {
        if (!choice.Components[static_cast<size_t>(component.Id)])
            continue;
        const auto& download = release.Components[static_cast<size_t>(component.Id)];
        const ComponentResult result = InstallComponent(component, download, subFolder);
        // One installed component is enough to keep the release recorded, even if a later one
        // fails or stops. It is set before the stop is tested, because that return already
        // triggers the guard.
        recorded.Placed = recorded.Placed || result.Installed;
        if (result.Stop != StopReason::None)
            return {Outcome::Stopped, result.Stop};
        // A failed component does not end the loop; the remaining ones are still tried and the
        // count decides the outcome afterwards.
        if (result.Installed)
            artefacts.FinishComponent(component.Id, installDir, subFolder,
                                      download.Vid + "." + download.SubVid);
        else
            ++failedComponents;
    }
    m_view.ShowComponentsDone();
    // Never a completed installation while the user's data is still aside (a "Yes" to the
    // question above).
    if (MySqlDataMove::RecoverInterruptedMove(installDir, m_session.Log()) ==
        MySqlDataMove::Recovery::Failed) {
        m_prompter.Inform(MySqlDataMove::kRecoveryFailedId, MySqlDataMove::kRecoveryFailedText);
        return {Outcome::Stopped, StopReason::DataNotRecovered};
    }

    if (failedComponents != 0) {
        // The network's message only for the network's failures; the disk's and the damage
        // are named.
        if (!m_downloadFailures.empty())
            m_downloader.ShowDownloadError();
        // The three reports are independent: if one component arrived damaged and another met a
        // full disk, the user sees both messages.
        if (!m_damagedFailures.empty()) {
            std::string text = "The download arrived damaged every time:";
            for (const auto& failure : m_damagedFailures)
                text += "\n" + failure;
            text += "\n\nIts files were deleted: install again to fetch it anew.";
            m_prompter.Inform(kDamagedId, text);
        }
        if (!m_localFailures.empty()) {
            std::string text = "The installation could not write its files:";
            for (const auto& failure : m_localFailures)
                text += "\n" + failure;
            text += "\n\nMake room or fix the folder, then install again.";
            m_prompter.Inform(kLocalFailureId, text);
        }
        // Complete is not reached, so no completion marker is written. If another component did
        // install, the settings still name this release.
        return {Outcome::Failed};
    }
    // Every chosen component is in place (or none was needed): the release is the installed one.
    if (!recorded.Before)
        recorded.Before = RecordChoice(choice);
    // Set before Complete, so that an exception from it does not make the guard take the release
    // back. It also covers a choice with no component ticked, where the loop never set it.
    recorded.Placed = true;
    Complete();
    return {Outcome::Completed};
}

// Repeats the first two checks of Refusal rather than calling it, since Refusal may ask a question
// and move data back. An older release is only marked in the plan.
std::variant<InstallSequence::Plan, InstallSequence::Result> InstallSequence::PlanInstall(Choice& choice)
{
    if (!m_processes.ListIdeProcesses().empty()) {
        m_prompter.Inform(kIdeRunningId, kIdeRunningText);
        return Result{Outcome::IdeRunning};
    }
    if (choice.ReleaseId.empty())
        return Result{Outcome::NothingChosen};
    // While this is set, RequestDownloads treats a missing response as Unanswered even without
    // trusted keys. It is cleared at once so that a later click on the same object follows its own
    // rule.
    m_planning = true;
    auto requested = RequestDownloads(choice);
    m_planning = false;
    if (auto* ended = std::get_if<Result>(&requested))
        return std::move(*ended);
    const auto& release = std::get<protocol::ReleaseDownload>(requested);
    const std::string& installed = m_session.Settings().InstalledVersion;
    Plan plan;
    plan.Older = !installed.empty() && IsOlder(choice.ReleaseId, installed);
    Choice placed = choice; // where the files would go; the choice itself stays as the record made it
    const std::string subFolder = ReleaseSubFolder(placed);
    for (const auto& component : ReleaseComponent::All()) {
        if (!choice.Components[static_cast<size_t>(component.Id)])
            continue;
        const auto& download = release.Components[static_cast<size_t>(component.Id)];
        // Components are indexed by ComponentId in both the choice and the record. A Vid of "12"
        // and a SubVid of "3" are offered as "12.3", next to what the marker file on disk says
        // now.
        plan.Components.push_back(
            {component.Id,
             VersionMarkerFile::Read(component.MarkerFile(m_session.ProgramFolder(), subFolder)),
             download.Vid + "." + download.SubVid, download.Size});
    }
    return plan;
}

// An empty return means go on. The checks run from those that change nothing to the recovery,
// which may move data on disk, so a running IDE or a declined older release ends the click before
// the data is touched.
std::optional<InstallSequence::Result> InstallSequence::Refusal(const Choice& choice)
{
    if (!m_processes.ListIdeProcesses().empty()) {
        m_prompter.Inform(kIdeRunningId, kIdeRunningText);
        return Result{Outcome::IdeRunning};
    }
    if (choice.ReleaseId.empty())
        return Result{Outcome::NothingChosen};
    if (!AcceptOlder(choice))
        return Result{Outcome::Stopped, StopReason::OlderDeclined};

    // Data left aside by an interrupted install comes back before anything else is touched.
    if (MySqlDataMove::RecoverInterruptedMove(m_session.ProgramFolder(), m_session.Log()) ==
        MySqlDataMove::Recovery::Failed) {
        m_prompter.Inform(MySqlDataMove::kRecoveryFailedId, MySqlDataMove::kRecoveryFailedText);
        return Result{Outcome::Stopped, StopReason::DataNotRecovered};
    }
    return std::nullopt;
}

// A strict comparison: "9.4.5" is older than "9.4.6", a prefix such as "9.4" is older than
// "9.4.5", and equal ids are not older, so installing the same release again raises no question.
bool InstallSequence::IsOlder(const std::string& releaseId, const std::string& than)
{
    // std::string compares as unsigned bytes.
    return releaseId.compare(than) < 0;
}

std::string InstallSequence::NothingNewerText(const std::string& installed)
{
    return "Nothing newer than the installed " + installed + " is offered.";
}

bool InstallSequence::AcceptOlder(const Choice& choice)
{
    // No question on a first installation, where no version is recorded, nor for an equal or later
    // id. Any answer but Yes declines.
    const std::string& installed = m_session.Settings().InstalledVersion;
    if (installed.empty() || !IsOlder(choice.ReleaseId, installed))
        return true;
    return m_prompter.Ask(kOlderQuestionId,
                          choice.ReleaseId + " is older than the installed " + installed +
                              ". Install the older release?",
                          {PromptButton::Yes, PromptButton::No}) == PromptButton::Yes;
}

bool InstallSequence::AskBackupAndClearPhp()
{
    const auto answer = m_prompter.Ask(kBackupQuestionId,
                                       "If this is an upgrade, then - if applicable - please make a copy "
                                       "of your embedded MySQL/MariaDDB "
                                       "database. Continue?",
                                       {PromptButton::Yes, PromptButton::No, PromptButton::Ignore});
    // Only No stops here. Ignore goes on just as Yes does, and the PHP folder is cleared for both.
    if (answer == PromptButton::No)
        return false;
    // On a first installation there is no such folder and the deletion is skipped.
    const fs::path php = m_session.ProgramPath(InstallationLayout::InXampp(InstallationLayout::kPhpFolder));
    if (EntryExists(php))
        platform::DeleteTree(php, false);
    return true;
}

// Returns the folder name and may rewrite the type. "Beta" gives "beta" and leaves the type alone;
// "Pre-Release" turns both into the release instance; an empty type gives the bare
// unknown-instance name as folder and the same name between backslashes as type. That rewritten
// type is no longer empty, so a second call on the same choice would return it with its
// backslashes.
std::string InstallSequence::ReleaseSubFolder(Choice& choice)
{
    std::string subFolder = text::ToLowerAscii(choice.Type);
    if (choice.Type.empty()) {
        choice.Type = std::string("\\") + InstallationLayout::kUnknownInstance + "\\";
        subFolder = InstallationLayout::kUnknownInstance;
    } else if (subFolder == "pre-release") {
        subFolder = InstallationLayout::kReleaseInstance;
        choice.Type = InstallationLayout::kReleaseInstance;
    }
    return subFolder;
}

std::variant<protocol::ReleaseDownload, InstallSequence::Result>
InstallSequence::RequestDownloads(Choice& choice)
{
    // The request names the release by the choice's id and dispatch, both as they stand before the
    // signed record can replace the dispatch.
    TDM::CommandReply answer =
        m_dm.SendForAccount(m_session.Settings(), protocol::GetVersionRequest{.Version = choice.ReleaseId,
                                                                              .Dispatch = choice.Dispatch});
    const auto keys = SignatureCheck::Configured(m_session);
    // Without trusted keys no response reads as a reply without members, and each component fails
    // on its empty file id. With them it would read as an unsigned release: it is named instead.
    // A plan made of no response would list nothing but empty versions: it is named too.
    if (!answer.Answered() && (!keys.Empty() || m_planning)) {
        const std::string text = TDM::kUnreachableText + answer.Failure;
        m_downloader.View().ShowLine(text);
        m_prompter.Inform(kUnansweredId, text + ". Nothing was installed.");
        return Result{Outcome::Unanswered, StopReason::None, std::move(answer.Failure)};
    }
    const FlatReply& reply = answer.Fields;
    const auto records = reply.Records();
    const auto offered = protocol::GetVersionReply::Read(reply).Version;
    // No release in the reply: every member reads empty, as a missing member does.
    protocol::ReleaseDownload release = offered.empty() ? protocol::ReleaseDownload() : offered.front();
    // The raw record and the parsed release must both come from the first entry of the reply: the
    // check receives the pair, and the parsed one is what gets installed.
    const auto verdict = SignatureCheck::Release(
        keys, choice.ReleaseId, records.empty() ? FlatReply() : records.front(), release, choice.Components);
    // Both refusals below return before the backup question and before any component is fetched,
    // so the settings and the completion marker are still untouched.
    if (!verdict.Accepted) {
        const std::string text = SignatureCheck::ReleaseRefusal(choice.ReleaseId);
        m_session.Log().LogLine("signature", text);
        m_downloader.View().ShowLine(text);
        m_prompter.Inform(kUntrustedId, text + ": nothing of it was installed.");
        return Result{Outcome::Untrusted};
    }
    // Without trusted keys this step is skipped and the choice keeps the type, date and dispatch
    // of the list.
    if (!keys.Empty()) {
        if (auto disagreement = TakeSignedRecord(choice, release)) {
            m_session.Log().LogLine("signature", *disagreement);
            m_downloader.View().ShowLine(*disagreement);
            m_prompter.Inform(kDisagreesId, *disagreement);
            return Result{Outcome::Untrusted};
        }
    }
    // The signer is logged and shown only after both checks have passed, so a refused release
    // never appears with one.
    const std::string signer = SignatureCheck::SignerText(verdict);
    m_session.Log().LogLine("signature", "Release " + choice.ReleaseId + ": " + signer);
    m_view.ShowSigner(signer);
    return release;
}

namespace {

// "Beta-3" and "beta" alike give "beta"; a pre-release is installed as a release.
std::string InstanceOfType(const std::string& type)
{
    // The last dash goes only when nothing but digits follows it: "Beta-3" becomes "beta", while
    // "pre-release" keeps its dash and is then mapped to the release instance. "pre-release-2"
    // loses its number first and ends the same way. Requiring a dash after the first character
    // keeps "-3" from becoming empty.
    std::string cut = text::ToLowerAscii(type);
    if (const auto dash = cut.rfind('-'); dash != std::string::npos && dash > 0 &&
                                          cut.find_first_not_of("0123456789", dash + 1) == std::string::npos)
        cut.erase(dash);
    return cut == "pre-release" ? std::string(InstallationLayout::kReleaseInstance) : cut;
}

} // namespace

// Compares everything before it writes anything, so a choice that is refused comes back unchanged.
// On agreement the non-empty members of the record replace those of the choice.
std::optional<std::string> InstallSequence::TakeSignedRecord(Choice& choice,
                                                             const protocol::ReleaseDownload& release) const
{
    // Only what both say is compared: a member the record leaves out is the list's to give.
    bool agree = true;
    // An empty side matches any value; two filled sides must be equal byte for byte.
    const auto differs = [](const std::string& listed, const std::string& recorded) {
        return !listed.empty() && !recorded.empty() && listed != recorded;
    };
    // Every component of the record is compared, ticked or not, so a mismatch in one the user left
    // out still refuses the release.
    for (size_t i = 0; i < release.Components.size(); ++i) {
        const auto& recorded = release.Components[i];
        // A lone "." is what joining an empty vid and an empty subvid gives. It counts as no
        // version, just as the recorded side is left empty when both its halves are.
        const std::string listed = choice.ListedVersions[i] == "." ? std::string() : choice.ListedVersions[i];
        const std::string version = recorded.Vid.empty() && recorded.SubVid.empty()
                                        ? std::string()
                                        : recorded.Vid + "." + recorded.SubVid;
        agree = agree && !differs(listed, version);
    }
    // The list's own type is preferred because choice.Type may already have been rewritten by an
    // earlier click. Both sides are reduced by InstanceOfType before the comparison, so "Beta-3"
    // and "beta" agree.
    const std::string listedType = choice.ListedType.empty() ? choice.Type : choice.ListedType;
    if (!release.Type.empty() && !listedType.empty() &&
        InstanceOfType(release.Type) != InstanceOfType(listedType))
        agree = false;
    agree =
        agree && !differs(choice.ReleaseDate, release.Date) && !differs(choice.Dispatch, release.Dispatch);
    if (!agree)
        return "The service's list and its signed record of " + choice.ReleaseId +
               " disagree: nothing was installed.";
    // The reduced form is stored, not the record's text, because ReleaseSubFolder derives the
    // target folder from it: "Beta-3" installs under "beta".
    if (!release.Type.empty())
        choice.Type = InstanceOfType(release.Type);
    if (!release.Date.empty())
        choice.ReleaseDate = release.Date;
    if (!release.Dispatch.empty())
        choice.Dispatch = release.Dispatch;
    return std::nullopt;
}

InstallSequence::RecordedBefore InstallSequence::RecordChoice(const Choice& choice)
{
    auto& settings = m_session.Settings();
    // The strings are copied and the marker is looked up before the lines below overwrite and
    // remove them; RestoreChoice depends on this order.
    RecordedBefore before{settings.InstalledVersion, settings.InstalledVersionDate, settings.UserDispatch,
                          EntryExists(CompletionMarker(m_session))};
    std::error_code ec;
    // The marker goes before the settings name the new release, so a run cut off in between does
    // not leave that release marked complete. With the error code given, a failed removal does not
    // throw, and a marker that was never there is no error.
    fs::remove(CompletionMarker(m_session), ec);
    settings.InstalledVersion = choice.ReleaseId;
    settings.InstalledVersionDate = choice.ReleaseDate;
    settings.UserDispatch = choice.Dispatch;
    // Saved now and not at the end: if the process dies while files are being placed, the settings
    // on disk already name the release they belong to.
    m_session.WriteSettings();
    return before;
}

// Called from the guard's destructor, possibly while another exception is on its way. One that
// escaped here would end the process, so failures are caught and logged.
void InstallSequence::RestoreChoice(const RecordedBefore& before) noexcept
{
    try {
        auto& settings = m_session.Settings();
        settings.InstalledVersion = before.Version;
        settings.InstalledVersionDate = before.Date;
        settings.UserDispatch = before.Dispatch;
        m_session.WriteSettings();
        // Written only if it existed before, and after the settings, so a failed save does not
        // leave the marker vouching for the wrong release.
        if (before.Complete)
            textfile::WriteLines(CompletionMarker(m_session), {kCompletionText});
    } catch (const std::exception& error) {
        // On the way out of a stop: the log says what could not be put back.
        m_session.Log().LogLine("warning",
                                std::string("the settings could not be put back: ") + error.what());
    }
}

void InstallSequence::ShowChoice(const protocol::ReleaseDownload& release)
{
    // Goes through all components, not just the ticked ones. One the record says nothing about is
    // shown as ".".
    for (const auto& component : ReleaseComponent::All()) {
        const auto& download = release.Components[static_cast<size_t>(component.Id)];
        m_view.SetAvailableVersion(component.Id, download.Vid + "." + download.SubVid);
    }
}

// Each attempt is a full round: data aside, package fetched and unpacked, data back, outcome
// judged. The result is installed, failed for good, or stopped with a reason; a stop ends the
// whole click, a failure only this component.
InstallSequence::ComponentResult
InstallSequence::InstallComponent(const ReleaseComponent& component,
                                  const protocol::ComponentDownload& download, const std::string& subFolder)
{
    const fs::path installDir = m_session.ProgramFolder();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        m_downloader.View().SetBusy(true);
        m_view.SetComponentLight(component.Id, LightColour::White);
        // Brings the data back also when the download throws.
        std::optional<MySqlDataMove> dataMove;
        // Only the server stack holds the MySQL data folder, so for other components the optional
        // stays empty and the data steps below are skipped.
        if (component.Id == ComponentId::Xampp) {
            dataMove.emplace(installDir, m_session.Log());
            if (!MoveDatabaseAside(*dataMove))
                return {false, StopReason::DataAsideDeclined};
        }
        PackageOutcome outcome;
        try {
            // The current host is read anew on each attempt. The digest and size come from the
            // record that RequestDownloads accepted.
            outcome = m_downloader.InstallComponent(
                m_dm.Hosts().Current(), component.DownloadName, download.FileId, download.Vid,
                download.SubVid, download.Key, component.TargetFolder(installDir, subFolder), download.Sha256,
                text::ParseDecimal(download.Size));
        } catch (const StopRequestedError&) {
            // The package took itself back on the way here; what stopped is named to the user.
            throw ComponentStoppedError(component.Name, dataMove && dataMove->IsAside());
        }
        // The disk's failure (no space, no rights) would meet the next attempt just the same.
        const bool local = outcome.Result == PackageOutcome::Kind::IoFailed;
        // A disk failure on attempt 1 is therefore already the last one, while a failed download
        // on attempt 1 announces "attempt 2 of 3" and goes round again.
        const bool last = local || attempt == 3;
        if (!outcome.Installed()) {
            // "failed" only once it has: a run never says so of a component it then installs.
            m_downloader.View().ShowLine(last ? std::string(component.FailureLine)
                                              : RetryLine(component, attempt));
            m_view.SetComponentLight(component.Id, LightColour::Red);
        }
        // The data returns after success and failure alike, before the outcome is judged, because
        // the next attempt moves it aside again. If that fails and the user does not accept it,
        // the stop takes precedence over the package's own outcome.
        if (dataMove && !BringDatabaseBack(*dataMove))
            return {false, StopReason::DataBackDeclined};
        if (dataMove && !dataMove->Restored().empty())
            m_downloader.View().ShowLine(dataMove->Restored());
        if (outcome.Installed())
            return {true};
        // One entry per component, made only when it has failed for good. The kind of the last
        // attempt picks the list, and with it the message that BitBtn1Click shows.
        if (last) {
            if (local)
                m_localFailures.push_back(outcome.Text);
            else if (outcome.Result == PackageOutcome::Kind::Damaged)
                m_damagedFailures.push_back(outcome.Text);
            else
                m_downloadFailures.push_back(outcome.Text);
            return {false};
        }
    }
    return {false};
}

// Only an outright failure to rename leads to the question. Yes accepts that the package is
// unpacked with the data still in its usual folder.
bool InstallSequence::MoveDatabaseAside(MySqlDataMove& dataMove)
{
    if (dataMove.MoveAside() != MySqlDataMove::Aside::Failed)
        return true;
    return m_prompter.Ask(
               kDataAsideQuestionId,
               "Could not rename MySQL data folder.\nDo you wish to Continue (this might overwrite your "
               "current MySQL databases)?",
               {PromptButton::Yes, PromptButton::No}) == PromptButton::Yes;
}

// True means go on, either because the data is back or because the user answered Yes. After such a
// Yes, BitBtn1Click still tries the recovery once more when all components are through.
bool InstallSequence::BringDatabaseBack(MySqlDataMove& dataMove)
{
    if (dataMove.BringBack())
        return true;
    return m_prompter.Ask(
               kDataBackQuestionId,
               "Could not restore MySQL datasaved folder.\nPlease rename the folder xampp\\mysql\\datasaved "
               "into xampp\\mysql\\data",
               {PromptButton::Yes, PromptButton::No}) == PromptButton::Yes;
}

// Runs once the release is recorded and every ticked component is in place. It writes the marker,
// prepares folders and the connection file, saves the resulting paths and only then starts the
// module updates.
void InstallSequence::Complete()
{
    auto& settings = m_session.Settings();
    EventLog& log = m_session.Log();
    m_downloader.View().ShowLine("Installation of Zorvane IDE completed.");
    // Puts back the marker that RecordChoice removed, with the same text that RestoreChoice
    // writes.
    textfile::WriteLines(CompletionMarker(m_session), {kCompletionText});

    const fs::path ifo =
        m_session.ProgramPath(m_session.InstanceFolderName() + "\\" + InstallationLayout::kConnectionFolder);
    // The two branches differ in the log line alone; the folder created below is the same for
    // both.
    if (m_session.BetaMode())
        log.LogLine("md 6", paths::WithTrailingSeparator(ifo));
    else
        log.LogLine("md 7", paths::ToUtf8(ifo));
    log.CreateFolder(paths::ToUtf8(ifo));

    const fs::path connection = ifo / InstallationLayout::kConnectionFile;
    std::error_code ec;
    // The status is taken without following links, so a link to a folder is not taken for a folder
    // and its target is not deleted. A real folder of this name would block the file and is
    // cleared.
    if (fs::is_directory(fs::symlink_status(connection, ec)))
        platform::DeleteTree(connection, false);
    // An existing connection file is kept, so an upgrade does not overwrite the user's own
    // settings; the default is written only where nothing stands.
    if (!EntryExists(connection))
        DefaultConnectionFile::Write(connection, DefaultConnectionFile::RootPassword());

    const fs::path tmp = m_session.ProgramPath("xampp\\tmp");
    log.LogLine("md 8", paths::ToUtf8(tmp));
    log.CreateFolder(paths::ToUtf8(tmp));

    // Points into the same PHP folder that AskBackupAndClearPhp empties before the server stack is
    // unpacked.
    settings.PhpExe = paths::ToUtf8(m_session.ProgramPath(
        InstallationLayout::InXampp(InstallationLayout::kPhpFolder) + "\\" + paths::ExecutableName("php")));
    // The web root is stored with a trailing separator, the temp and projects folders below
    // without one; code that appends names to these settings has to allow for both.
    settings.WebRoot = paths::WithTrailingSeparator(m_session.ProgramPath("xampp\\htdocs"));
    const std::string temp = paths::ToUtf8(m_session.ProgramPath(InstallationLayout::kTempFolder));
    const std::string projects = paths::ToUtf8(m_session.ProgramPath(InstallationLayout::kProjectsFolder));
    log.LogLine("userPHPOutput", temp);
    log.LogLine("userProjects", projects);
    settings.TempDir = temp;
    settings.ProjectsDir = projects;
    log.CreateFolder(temp);
    log.CreateFolder(projects);
    // One save covers the four paths set above, and it comes before the module installer so that
    // the file is already up to date when that starts.
    m_session.WriteSettings();

    // Calling an empty std::function would throw, so a caller may pass none and skip the module
    // updates.
    if (m_runModuleInstaller)
        m_runModuleInstaller();
    // Comes last, so the user is told of the completion only after the module installer has
    // returned.
    m_prompter.Inform(kCompletedId, "Installation of Zorvane IDE completed.");
}

} // namespace zorvane

#pragma once

#include "common/Errors.h"
#include "install/ReleaseView.h"
#include "package/Downloader.h"
#include "protocol/ReleaseCommands.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"
#include "session/Prompter.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvane {

class MySqlDataMove;
struct ReleaseComponent;
class TDM;

// A stop while a component was on its way: nothing of its package stayed, its files are as they
// were, and the MySQL data, when it had been moved aside for it, is brought back as this leaves.
class ComponentStoppedError : public StopRequestedError
{
public:
    ComponentStoppedError(std::string component, bool dataMoved)
        : m_component(std::move(component)), m_dataMoved(dataMoved)
    {}
    const std::string& Component() const { return m_component; }
    bool DataMoved() const { return m_dataMoved; }

private:
    std::string m_component;
    bool m_dataMoved;
};

// "Install version": the chosen release's components downloaded and unpacked, the user's
// database kept out of harm's way, then the completion marker, the default connection file,
// the working folders, the settings and the module updates.
class InstallSequence
{
public:
    // What the release window holds when the button is pressed.
    struct Choice
    {
        std::string ReleaseId;
        std::string ReleaseDate;
        std::string Dispatch;
        std::string Type;                 // the lower-case type label: the release sub-folder
        std::array<bool, 4> Components{}; // by ComponentId
        // What the list said of the release: each component's version ("vid.subvid", by
        // ComponentId) and the type. A signed record that says otherwise is not installed.
        std::array<std::string, 4> ListedVersions{};
        std::string ListedType;
    };

    enum class Outcome
    {
        IdeRunning,    // the application must end; nothing was installed
        NothingChosen, // no release
        Stopped,       // the user said No to a question; files already installed stay
        Failed,        // a component failed three times; the download error was shown
        Untrusted,     // the release is not signed by a trusted key; nothing of it was fetched
        Unanswered,    // trusted keys are set and the service gave no response; nothing was fetched
        Completed,     // enable Run and close the window
    };

    // Why an installation stopped: the question that was not answered Yes, or the data that
    // could not be put back.
    enum class StopReason
    {
        None,              // it did not stop
        OlderDeclined,     // installing a release older than the installed one was not accepted
        BackupDeclined,    // the backup question of the server stack was answered No
        DataAsideDeclined, // going on without the MySQL data moved aside was not accepted
        DataBackDeclined,  // the question about the data left in "datasaved" was not answered Yes
        DataNotRecovered,  // the data of an interrupted installation could not be put back
    };

    struct Result
    {
        Outcome Kind;
        StopReason Stop = StopReason::None; // set with Outcome::Stopped
        std::string Failure;                // why no response came, with Outcome::Unanswered
    };

    static constexpr const char* kIdeRunningId = "install.ide-running";
    static constexpr const char* kIdeRunningText =
        "Zorvane IDE is currently running. Please close Zorvane before installing the new version";
    static constexpr const char* kBackupQuestionId = "install.backup";
    static constexpr const char* kDataAsideQuestionId = "install.mysql-aside";
    static constexpr const char* kDataBackQuestionId = "install.mysql-back";
    static constexpr const char* kCompletedId = "install.completed";
    static constexpr const char* kLocalFailureId = "install.disk-failed";
    static constexpr const char* kDamagedId = "install.damaged";
    static constexpr const char* kUntrustedId = "install.untrusted";
    static constexpr const char* kUnansweredId = "install.unanswered";
    static constexpr const char* kOlderQuestionId = "install.older";
    static constexpr const char* kDisagreesId = "install.disagrees";

    // `runModuleInstaller` brings the modules up to date after a completed installation. Lines
    // and bars go to the downloader's view, lights and fields to `view`.
    InstallSequence(InstallerSession& session, TDM& dm, Prompter& prompter, const ProcessControl& processes,
                    Downloader& downloader, ReleaseView& view, std::function<void()> runModuleInstaller);

    Result BitBtn1Click(Choice& choice);

    // One component the installation of a choice would fetch: its version now (none when not
    // installed), the signed record's version and the archive's size as signed (may be empty).
    struct PlannedComponent
    {
        ComponentId Id;
        std::optional<std::string> Installed;
        std::string Offered;
        std::string Size;
    };
    struct Plan
    {
        std::vector<PlannedComponent> Components; // the ticked ones, in install order
        bool Older = false; // older than the installed release: the install would ask first
    };
    // What BitBtn1Click would fetch: the same refusals and the same signed-record check (the record
    // is asked for and verified), then the plan instead of the installation. Nothing is asked,
    // recovered, fetched or recorded.
    std::variant<Plan, Result> PlanInstall(Choice& choice);
    const std::string& InstalledRelease() const { return m_session.Settings().InstalledVersion; }

    // Release ids are ordered as text, byte by byte.
    static bool IsOlder(const std::string& releaseId, const std::string& than);
    // "Nothing newer than the installed 9.4.5 is offered."
    static std::string NothingNewerText(const std::string& installed);

    // The completion marker in the program folder, wherever the installer was started from.
    static std::filesystem::path CompletionMarker(const InstallerSession& session);

private:
    // A component ends installed, failed (every attempt failed; the next component is tried) or
    // stopped for its reason (the user's data could not be handled: nothing more is installed).
    struct ComponentResult
    {
        bool Installed = false;
        StopReason Stop = StopReason::None;
    };

    // The result that ends the click before anything is installed, if one does.
    std::optional<Result> Refusal(const Choice& choice);
    // The backup question of the server stack; Yes clears the old PHP folder.
    bool AskBackupAndClearPhp();
    // The release sub-folder of the choice's type; an empty or pre-release type is rewritten.
    static std::string ReleaseSubFolder(Choice& choice);
    // Asks the service for the components' downloads: the release's record, or (after the
    // message) the outcome that ends the click: no response, or a release refused for its signature.
    std::variant<protocol::ReleaseDownload, Result> RequestDownloads(Choice& choice);
    // With a trusted key the signed record decides: a list that says otherwise is refused (the
    // text why), and the record's type, date and dispatch are the ones used.
    std::optional<std::string> TakeSignedRecord(Choice& choice,
                                                const protocol::ReleaseDownload& release) const;
    // The question before a release older than the installed one; true to go on.
    bool AcceptOlder(const Choice& choice);
    // Shows the versions about to be installed.
    void ShowChoice(const protocol::ReleaseDownload& release);
    // What the settings and the completion marker said before the release was recorded.
    struct RecordedBefore
    {
        std::string Version;
        std::string Date;
        std::string Dispatch;
        bool Complete = false;
    };
    static constexpr const char* kCompletionText = "install complete, reboot advised";
    // Just before the first file of the release is placed: the old completion marker goes and the
    // choice is recorded in the settings. Until then a refused or stopped release changed nothing.
    RecordedBefore RecordChoice(const Choice& choice);
    // Nothing of the release stayed in place: the settings and the marker as they were.
    void RestoreChoice(const RecordedBefore& before) noexcept;
    // Up to three attempts, the MySQL data aside while the server stack unpacks.
    ComponentResult InstallComponent(const ReleaseComponent& component,
                                     const protocol::ComponentDownload& download,
                                     const std::string& subFolder);
    bool MoveDatabaseAside(MySqlDataMove& dataMove);
    bool BringDatabaseBack(MySqlDataMove& dataMove);
    void Complete();

    InstallerSession& m_session;
    TDM& m_dm;
    Prompter& m_prompter;
    const ProcessControl& m_processes;
    Downloader& m_downloader;
    ReleaseView& m_view;
    std::function<void()> m_runModuleInstaller;
    bool m_planning = false; // PlanInstall asks for the record
    // Why the components of this click that failed for good did so: the disk's reasons apart.
    std::vector<std::string> m_localFailures;
    std::vector<std::string> m_downloadFailures;
    std::vector<std::string> m_damagedFailures; // what arrived was not the package, every time
};

} // namespace zorvane

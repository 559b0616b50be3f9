#pragma once

#include "client/TDM.h"
#include "session/FileInUse.h"
#include "session/InstallerSession.h"
#include "session/Prompter.h"
#include "uninstall/InstallationRemover.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace zorvane {

enum class UninstallOutcome
{
    PasswordMissing,    // data removal asked without a password
    NotConfirmed,       // the uninstall box was not ticked
    InvalidCredentials, // the account check failed
    Unanswered,         // the service gave no response to the account check: nothing was deleted
    Declined,           // No to the question: nothing was deleted
    FileInUse,          // a file to delete stayed held by another program: nothing was deleted
    Uninstalled,        // files deleted, the system's uninstaller handed over, end requested
};

// "Uninstall": confirms, checks the account when the user also wants the account data removed,
// deletes the installed files and hands over to the system's uninstall applet. The data removal
// itself is not requested here: the account is only verified and the user warned.
class UninstallWorkflow
{
public:
    // Prompt ids, for scripted answers.
    static constexpr const char* kNoPasswordId = "uninstall.no-password";
    static constexpr const char* kNotConfirmedId = "uninstall.not-confirmed";
    static constexpr const char* kInvalidCredentialsId = "uninstall.invalid-credentials";
    static constexpr const char* kUnansweredId = "uninstall.unanswered";
    static constexpr const char* kDataWarningId = "uninstall.data-warning";
    static constexpr const char* kQuestionId = "uninstall";
    static constexpr const char* kNotDeletedId = "uninstall.not-deleted";

    static constexpr const char* kNoPassword = "Please enter your password";
    // The product's own wording, spelling included.
    static constexpr const char* kNotConfirmed =
        "Please verify your uninstall by checking the appropiate checkbox(es)";
    static constexpr const char* kInvalidCredentials = "Invalid credentials";
    static constexpr const char* kDataWarning = "Removing your data from our records cannot be undone.\n"
                                                "To avoid this, answer No in the next step.";
    static constexpr const char* kQuestionFirstLine =
        "All installed files of Zorvane are deleted first. Your projects, your web pages, your MySQL "
        "databases and the temp folder are kept.";
    static constexpr const char* kUninstallApplet = "appwiz.cpl";

    UninstallWorkflow(InstallerSession& session, TDM& dm, Prompter& prompter);

    // The checks run in a fixed order; the first that fails shows its message and stops.
    UninstallOutcome BBUninstallClick(bool uninstallTicked, bool removeTicked, std::string_view email,
                                      std::string_view password);

    // Set once the files are deleted: the application must end when the window has closed.
    bool EndRequested() const { return m_endRequested; }
    const RemovalReport& Removal() const { return m_removal; }

    // Two lines: what is deleted and kept, then what the system's uninstaller is left to do.
    static std::string Question();
    // What could not be deleted and what stays, for the user to see before the installer ends.
    static std::string NotDeletedText(const RemovalReport& removal);

    // The window that owns the system's elevation question (a native handle; 0 for none).
    void SetOwnerWindow(std::uintptr_t window) { m_ownerWindow = window; }

    // Tests replace the removal of the files, and the look for a file in use.
    void SetRemoval(std::function<RemovalReport()> removal) { m_removalRun = std::move(removal); }
    void SetFindFileInUse(std::function<std::optional<std::filesystem::path>()> find)
    {
        m_findInUse = std::move(find);
    }
    // Pauses between the looks for a file in use; the window keeps its events flowing.
    void SetWait(FileInUse::Wait wait) { m_wait = std::move(wait); }

private:
    InstallationRemover MakeRemover() const;
    // Before anything is deleted: no file of it held by another program, or the user cancelled.
    bool NoFileInUse();
    void DeleteInstalledFiles();
    void HandOver();

    InstallerSession& m_session;
    TDM& m_dm;
    Prompter& m_prompter;
    RemovalReport m_removal;
    std::function<RemovalReport()> m_removalRun;
    std::function<std::optional<std::filesystem::path>()> m_findInUse;
    FileInUse::Wait m_wait;
    std::uintptr_t m_ownerWindow = 0;
    bool m_endRequested = false;
};

} // namespace zorvane

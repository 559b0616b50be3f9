/*
 * Runs an uninstall from the ticked boxes to the request to end the program. BBUninstallClick
 * checks the input, verifies the account if data removal is ticked, asks the final question and
 * looks for files in use; a return at one of these steps comes before any deletion. The look and
 * the deletion each build a remover from the same settings, so both work with the same folders to
 * keep. The removal's report stays in m_removal, which feeds the message about leftovers and
 * Removal().
 */
#include "uninstall/UninstallWorkflow.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "platform/ProgramLocation.h"
#include "platform/ProgramStart.h"

#include <chrono>
#include <thread>

namespace zorvane {

namespace {

#ifdef _WIN32
constexpr const char* kQuestionSecondLine = "Then the Windows uninstaller is started: select Zorvane there "
                                            "yourself so that Windows uninstalls the installer. Execute?";
#else
// No applet to hand over to: the question must not promise one.
constexpr const char* kQuestionSecondLine =
    "This system has no uninstaller to hand over to: the installer itself stays. Execute?";
#endif

} // namespace

// Only references are kept, so all three arguments must outlive the workflow.
UninstallWorkflow::UninstallWorkflow(InstallerSession& session, TDM& dm, Prompter& prompter)
    : m_session(session), m_dm(dm), m_prompter(prompter)
{}

std::string UninstallWorkflow::Question()
{
    return std::string(kQuestionFirstLine) + "\n" + kQuestionSecondLine;
}

UninstallOutcome UninstallWorkflow::BBUninstallClick(bool uninstallTicked, bool removeTicked,
                                                     std::string_view email, std::string_view password)
{
    // Tested before the uninstall box: with data removal ticked, no password and the uninstall box
    // clear, the outcome is PasswordMissing, not NotConfirmed.
    if (removeTicked && password.empty()) {
        m_prompter.Inform(kNoPasswordId, kNoPassword);
        return UninstallOutcome::PasswordMissing;
    }
    if (!uninstallTicked) {
        m_prompter.Inform(kNotConfirmedId, kNotConfirmed);
        return UninstallOutcome::NotConfirmed;
    }
    if (removeTicked) {
        // The password is digested as typed; unlike the address it is not lower-cased.
        const std::string digest = m_dm.PasswordDigest(password);
        // The window's field forces lower case; the command line gets the same.
        const TDM::AccountAnswer answer = m_dm.VerifyUser(text::ToLowerAscii(email), digest);
        // No response is not a wrong password: it is named for what it is.
        if (!answer.Answered()) {
            m_prompter.Inform(kUnansweredId,
                              TDM::kUnreachableText + answer.Failure + ". Nothing was deleted.");
            return UninstallOutcome::Unanswered;
        }
        if (!answer.Accepted) {
            m_prompter.Inform(kInvalidCredentialsId, kInvalidCredentials);
            return UninstallOutcome::InvalidCredentials;
        }
        // Must come before the question, since its text tells the user to answer No in the next
        // step.
        m_prompter.Inform(kDataWarningId, kDataWarning);
    }
    // Anything other than Yes counts as declining.
    if (m_prompter.Ask(kQuestionId, Question(), {PromptButton::Yes, PromptButton::No}) != PromptButton::Yes)
        return UninstallOutcome::Declined;

    // Looked for after the Yes but before the first deletion, so that a held file stops the
    // uninstall while the installation is still whole.
    if (!NoFileInUse())
        return UninstallOutcome::FileInUse;
    DeleteInstalledFiles();
    // Leftovers do not change the outcome: they are shown, then the hand-over and the end request
    // follow as usual.
    if (!m_removal.Failed.empty())
        m_prompter.Inform(kNotDeletedId, NotDeletedText(m_removal));
    HandOver();
    m_endRequested = true;
    return UninstallOutcome::Uninstalled;
}

std::string UninstallWorkflow::NotDeletedText(const RemovalReport& removal)
{
    // A message box, not a log: a long list is cut.
    constexpr size_t kShown = 12;
    // Each list is cut on its own: 15 names give 12 lines and "... and 3 more", while exactly 12
    // give no tail.
    auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (size_t i = 0; i < names.size() && i < kShown; ++i)
            text += "\n  " + names[i];
        if (names.size() > kShown)
            text += "\n  ... and " + std::to_string(names.size() - kShown) + " more";
        return text;
    };
    std::string text = "These could not be deleted and are still there; delete them by hand once no "
                       "program uses them:" +
                       list(removal.Failed);
    if (!removal.Kept.empty())
        text += "\nKept as yours:" + list(removal.Kept);
    return text;
}

InstallationRemover UninstallWorkflow::MakeRemover() const
{
    const auto& settings = m_session.Settings();
    // The settings may put the user's folders anywhere, even inside an instance folder.
    std::vector<std::filesystem::path> keep = {
        paths::FromUtf8(settings.ProjectsDir), paths::FromUtf8(settings.TempDir),
        paths::FromUtf8(settings.WebRoot), platform::ExecutableFolder()};
    return InstallationRemover(m_session.ProgramFolder(), std::move(keep), m_session.Log());
}

bool UninstallWorkflow::NoFileInUse()
{
    // Without SetWait the pause blocks the calling thread.
    const auto wait =
        m_wait ? m_wait : [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    FileInUse inUse(m_prompter, wait);
    InstallationRemover remover = MakeRemover();
    // The lambda holds the local remover by reference, so it may be used only while this call
    // runs.
    const auto find = m_findInUse ? m_findInUse : [&remover] { return remover.FindFileInUse(); };
    if (inUse.Resolve(FileInUse::Action::Delete, find))
        return true;
    m_session.Log().LogLine("msg", "Uninstall cancelled: a file is in use; nothing was deleted");
    return false;
}

void UninstallWorkflow::DeleteInstalledFiles()
{
    // A replacement's report is stored like a real one, so the caller's check for failed entries
    // works unchanged.
    if (m_removalRun) {
        m_removal = m_removalRun();
        return;
    }
    // A new remover, not the one that did the look, so the report starts empty.
    m_removal = MakeRemover().Remove();
}

void UninstallWorkflow::HandOver()
{
#ifdef _WIN32
    m_session.Log().LogLine("msg", std::string("Starting ") + kUninstallApplet);
    // The installer ends whether or not the user allowed the elevation.
    (void)platform::RunElevated(kUninstallApplet, {}, {}, m_ownerWindow);
#else
    m_session.Log().LogLine("msg", std::string("No system uninstaller on this platform: ") +
                                       kUninstallApplet + " is not started");
#endif
}

} // namespace zorvane

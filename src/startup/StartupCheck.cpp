#include "startup/StartupCheck.h"

#include "client/TDM.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "install/MySqlDataMove.h"
#include "install/ReleaseCatalogue.h"
#include "modules/ModuleView.h"
#include "package/DownloadView.h"
#include "protocol/AccountCommands.h"
#include "session/InstallationLayout.h"
#include "session/ProgramContext.h"

namespace zorvane {

namespace {

using paths::Exists;

} // namespace

StartupCheck::StartupCheck(InstallerSession& session, TDM& dm, Prompter& prompter, StartupView& view,
                           CatalogueReport* report)
    : m_session(session), m_dm(dm), m_prompter(prompter), m_view(view), m_report(report)
{}

bool StartupCheck::SortsBefore(const std::string& installed, const std::string& latest)
{
    // std::string compares as unsigned bytes.
    return installed.compare(latest) < 0;
}

bool StartupCheck::AllLightsGreen(const StartupView& view)
{
    return view.GetLight(StartupView::Light::Connect) == LightColour::Green &&
           view.GetLight(StartupView::Light::Api) == LightColour::Green &&
           view.GetLight(StartupView::Light::Account) == LightColour::Green;
}

void StartupCheck::Ask(const std::function<void()>& question)
{
    try {
        question();
    } catch (const std::exception& error) {
        if (!m_view.ShowQuestionFailure(error.what()))
            throw;
    } catch (...) {
        if (!m_view.ShowQuestionFailure("Unknown error"))
            throw;
    }
}

std::string StartupCheck::LatestRelease()
{
    std::string latest;
    Ask([&] { latest = ReleaseCatalogue::LatestReleaseId(m_session, m_dm); });
    return latest;
}

bool StartupCheck::NewModulesFound()
{
    LinesOnlyView memo([this](const std::string& line) {
        if (m_report != nullptr)
            m_report->ShowCatalogueLine(line);
    });
    NoModuleWindow noWindow;
    ModuleCatalogue catalogue(m_session, m_dm, m_prompter, memo, noWindow);
    // The load parks the PHP folder, as the module window did when it was built to answer this:
    // the launch that follows relies on it (it puts the folder back, and runs the configuration
    // tool first only while no folder was ever parked). The terminal has no start-up module
    // window; this is its only parking before the launch.
    Ask([&] {
        const auto result = catalogue.LoadModuleList();
        if (m_report != nullptr)
            m_report->ShowModuleLoad(result);
    });
    return catalogue.NewModulesFound();
}

StartupCheck::Ending StartupCheck::Run()
{
    const Settings& settings = m_session.Settings();
    m_view.Repaint();
    // Before anything can start MySQL on the package's copy.
    if (MySqlDataMove::RecoverInterruptedMove(m_session.ProgramFolder(), m_session.Log()) ==
        MySqlDataMove::Recovery::Failed)
        m_prompter.Inform(MySqlDataMove::kRecoveryFailedId, MySqlDataMove::kRecoveryFailedText);

    m_session.ReadSettings();
    m_view.SetDisableVersionCheck(!text::EqualsIgnoreAsciiCase(settings.VersionCheck, "Y"));
    m_session.WriteSettings();

    if (const auto ended = CheckLights())
        return *ended;

    m_view.Repaint();
    if (!AllLightsGreen(m_view))
        return Ending::WaitingForUser;

    const bool ideInstalled = Exists(m_session.InstanceFolder() /
                                     paths::FromUtf8(paths::ExecutableName(InstallationLayout::kIdeProgram)));
    m_view.EnableActions(ideInstalled);

    const std::string latestVersion = LatestRelease();
    if (m_report != nullptr)
        m_report->ShowLatestRelease(latestVersion);
    const std::string& installed = settings.InstalledVersion;
    if (!latestVersion.empty() && installed == latestVersion &&
        Exists(m_session.ProgramFolder() / InstallationLayout::kCompletionMarker))
        m_view.SetStatus("Zorvane " + installed + " is up to date");
    if (!m_view.DisableVersionCheck()) {
        if (const auto ended = OfferUpdates(latestVersion))
            return *ended;
    }

    if (!m_session.WaitMode()) {
        m_view.RunLaunch();
        return Ending::Launched;
    }
    return Ending::WaitingForUser;
}

// The current host, else the mirror if the user wants it. Until one answers the light is red and
// the status names the reason, so the user is not left waiting for a host that is down.
bool StartupCheck::ReachService()
{
    TDM::Reach reach = m_dm.CheckConnection();
    if (!reach.Answered()) {
        ShowUnreachable(reach.Failure);
        if (m_dm.OfferMirror(reach.Failure)) {
            reach = m_dm.CheckConnection();
            if (!reach.Answered())
                ShowUnreachable(reach.Failure);
        }
    }
    if (!reach.Answered())
        return false;
    m_view.SetLight(StartupView::Light::Connect, LightColour::Green);
    m_view.Repaint();
    return true;
}

void StartupCheck::ShowUnreachable(const std::string& failure)
{
    const std::string text = TDM::kUnreachableText + failure;
    m_session.Log().LogLine("msg", text);
    m_view.SetLight(StartupView::Light::Connect, LightColour::Red);
    m_view.SetStatus(text);
    m_view.Repaint();
}

// The connection, the service's loader and the account, each on its light; the logon when no
// account is known. An ending when the check ends here.
std::optional<StartupCheck::Ending> StartupCheck::CheckLights()
{
    const Settings& settings = m_session.Settings();
    m_session.Log().LogLine("msg", "Verifying stable internet connection");
    if (!ReachService()) {
        m_view.RunLaunch();
        return Ending::Launched;
    }

    const bool loaderAccepted = text::TrimControl(m_dm.VerifyLoader()) == protocol::kLoaderVersion;
    m_view.SetLight(StartupView::Light::Api, loaderAccepted ? LightColour::Green : LightColour::Red);

    m_view.SetAccountPanel("user: " + settings.AccountEmail);
    const bool accountValid = m_dm.VerifyUser(settings.AccountEmail, settings.AccountPassword).Accepted;
    m_view.SetLight(StartupView::Light::Account, accountValid ? LightColour::Green : LightColour::Red);

    if (!settings.AccountKnown()) {
        m_view.ShowLogon();
        if (m_session.Logon().LoggedOn && !m_view.EndRequested()) {
            m_view.SetLight(StartupView::Light::Account, LightColour::Green);
            m_view.QueueStartupCheck();
            return Ending::Requeued;
        }
        m_view.Terminate();
        return Ending::Terminated;
    }
    return std::nullopt;
}

// A newer release, a missing marker, new modules: each offered. An ending when a window opened.
std::optional<StartupCheck::Ending> StartupCheck::OfferUpdates(const std::string& latestVersion)
{
    const Settings& settings = m_session.Settings();
    if (!latestVersion.empty() && SortsBefore(settings.InstalledVersion, latestVersion)) {
        m_view.MarkInstall();
        const std::string question = settings.InstalledVersion.empty()
                                         ? "Ready to install #" + latestVersion + "\nContinue?"
                                         : "There is a newer version of Zorvane. \nInstalled #" +
                                               settings.InstalledVersion + ". Latest #" + latestVersion +
                                               "\nDo you wish to install?";
        if (m_prompter.Ask(kInstallQuestionId, question, {PromptButton::Yes, PromptButton::No}) ==
            PromptButton::Yes) {
            m_view.OpenReleaseWindow();
            if (m_view.EndRequested())
                return Ending::Terminated;
            m_view.QueueStartupCheck();
            return Ending::Requeued;
        }
    }

    // The marker is looked for in the program folder, wherever the installer was started.
    if (!latestVersion.empty() &&
        !Exists(m_session.ProgramFolder() / InstallationLayout::kCompletionMarker)) {
        m_view.MarkInstall();
        m_view.SetMessage("select Zorvane version to (complete) install");
        m_session.SetWaitMode();
    }

    if (Exists(m_session.ProgramPath(
            InstallationLayout::InXampp(paths::ExecutableName(InstallationLayout::kConfigTool))))) {
        if (NewModulesFound()) {
            m_view.MarkIncremental();
            if (m_prompter.Ask(kUpdatesQuestionId,
                               "There are incremental updates of Zorvane. \nDo you wish to review?",
                               {PromptButton::Yes, PromptButton::No}) == PromptButton::Yes) {
                m_view.OpenModuleWindow();
                if (m_view.EndRequested())
                    return Ending::Terminated;
                m_view.QueueStartupCheck();
                return Ending::Requeued;
            }
        }
    } else {
        m_view.SetMessage("Please verify updates");
    }
    return std::nullopt;
}

} // namespace zorvane

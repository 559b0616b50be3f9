#include "CheckCommands.h"

#include "ExitStatus.h"

#include "install/ReleaseCatalogue.h"
#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "startup/StartupCheck.h"

#include <iostream>

namespace zorvane::cli {

namespace {

const char* ColourName(LightColour colour)
{
    switch (colour) {
    case LightColour::Green:
        return "passed";
    case LightColour::Red:
        return "failed";
    default:
        return "not checked";
    }
}

class ConsoleStartupView : public StartupView
{
public:
    ConsoleStartupView(InstallerSession& session, TDM& dm, const CheckActions& actions)
        : m_session(session), m_dm(dm), m_actions(actions)
    {}

    void Repaint() override {}
    void SetLight(Light light, LightColour colour) override
    {
        m_lights[static_cast<size_t>(light)] = colour;
        static const char* const names[] = {"connection", "installer", "account"};
        std::cout << names[static_cast<size_t>(light)] << '\t' << ColourName(colour) << std::endl;
    }
    LightColour GetLight(Light light) const override { return m_lights[static_cast<size_t>(light)]; }
    void SetDisableVersionCheck(bool checked) override { m_versionCheckDisabled = checked; }
    bool DisableVersionCheck() const override { return m_versionCheckDisabled; }
    void SetAccountPanel(const std::string& text) override { std::cout << text << std::endl; }
    void SetMessage(const std::string& text) override { std::cout << text << std::endl; }
    void MarkInstall() override {}
    void MarkIncremental() override {}
    void EnableActions(bool) override {}
    void ShowLogon() override
    {
        std::cerr << "No account: log on with \"zorvane-cli logon EMAIL\"" << std::endl;
    }
    std::string LatestRelease() override
    {
        const auto listing = ReleaseCatalogue::LoadReleaseCatalogue(
            m_session.Settings(), m_session.BetaMode(), m_session.PreReleases().Active, m_dm);
        return listing && !listing->Rows.empty() ? listing->Rows.front().Id : std::string();
    }
    bool NewModulesFound() override { return m_actions.NewModulesFound && m_actions.NewModulesFound(); }
    void OpenReleaseWindow() override
    {
        m_status = m_actions.InstallLatest ? m_actions.InstallLatest() : kRefused;
    }
    void OpenModuleWindow() override
    {
        m_status = m_actions.UpdateModules ? m_actions.UpdateModules() : kRefused;
    }
    void RunLaunch() override { m_status = m_actions.Launch ? m_actions.Launch() : kRefused; }
    void QueueStartupCheck() override { m_queued = true; }
    void Terminate() override { m_status = kRefused; }

    bool TakeQueued()
    {
        const bool queued = m_queued;
        m_queued = false;
        return queued;
    }
    int Status() const { return m_status; }

private:
    InstallerSession& m_session;
    TDM& m_dm;
    const CheckActions& m_actions;
    LightColour m_lights[3] = {LightColour::Grey, LightColour::Grey, LightColour::Grey};
    bool m_versionCheckDisabled = false;
    bool m_queued = false;
    int m_status = kDone;
};

} // namespace

int RunCheck(InstallerSession& session, TDM& dm, Prompter& prompter, const CheckActions& actions)
{
    ConsoleStartupView view(session, dm, actions);
    // A run that used another window queues one more; a few rounds are plenty without a user.
    for (int round = 0; round < 3; ++round) {
        const auto ending = StartupCheck(session, dm, prompter, view).Run();
        switch (ending) {
        case StartupCheck::Ending::Terminated:
            return kRefused;
        case StartupCheck::Ending::Launched:
            return view.Status();
        case StartupCheck::Ending::WaitingForUser:
            return StartupCheck::AllLightsGreen(view) ? kDone : kRefused;
        case StartupCheck::Ending::Requeued:
            if (view.Status() != kDone || !view.TakeQueued())
                return view.Status();
            break;
        }
    }
    return view.Status();
}

} // namespace zorvane::cli

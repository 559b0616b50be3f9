#include "CheckCommands.h"

#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "InstallCommands.h"
#include "LaunchCommands.h"
#include "ModuleCommands.h"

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

class ConsoleStartupView : public StartupView, public CatalogueReport
{
public:
    explicit ConsoleStartupView(CommandContext& context) : m_context(context) {}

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
    void SetStatus(const std::string& text) override { std::cout << text << std::endl; }
    void MarkInstall() override {}
    void MarkIncremental() override {}
    void EnableActions(bool) override {}
    void ShowLogon() override
    {
        std::cerr << "No account: log on with \"zorvane-cli logon EMAIL\"" << std::endl;
    }
    void ShowCatalogueLine(const std::string& line) override { LogOutput() << line << std::endl; }
    // As "modules" says it; the check goes on either way.
    void ShowModuleLoad(const ModuleCatalogue::Loaded& loaded) override
    {
        ReportModuleLoad(m_context, loaded);
    }
    // The command ends with the error.
    bool ShowQuestionFailure(const std::string&) override { return false; }
    // Where the window would open another window, the command of that window runs.
    void OpenReleaseWindow() override { m_status = InstallRelease(m_context, {}); }
    void OpenModuleWindow() override { m_status = UpdateModules(m_context, {}); }
    void RunLaunch() override { m_status = cli::RunLaunch(m_context, {}); }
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
    CommandContext& m_context;
    LightColour m_lights[3] = {LightColour::Grey, LightColour::Grey, LightColour::Grey};
    bool m_versionCheckDisabled = false;
    bool m_queued = false;
    int m_status = kDone;
};

} // namespace

int RunCheck(CommandContext& context, const CommandArgs&)
{
    ConsoleStartupView view(context);
    // A run that used another window queues one more; a few rounds are plenty without a user.
    for (int round = 0; round < 3; ++round) {
        const auto ending = StartupCheck(context.Session, context.Dm, context.Prompter, view, &view).Run();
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

/*
 * Runs the start-up check on a console. ConsoleStartupView receives the check's callbacks, prints
 * most of them as they come and keeps the lights, messages, newest release and status; where the
 * check would open a window, it runs the matching command at once and stores its exit status.
 * CheckRounds repeats the check while a round queued another and nothing failed. One view serves
 * all rounds, so its state carries over, and RunCheck builds the JSON document from it after the
 * last one.
 */
#include "CheckCommands.h"

#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "InstallCommands.h"
#include "JsonOutput.h"
#include "LaunchCommands.h"
#include "ModuleCommands.h"

#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "startup/StartupCheck.h"

#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zorvane::cli {

namespace {

// Used for both the printed light lines and the JSON document; Grey, the starting colour, falls to
// the default and reads "not checked".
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
        // The numeric value of Light indexes m_lights and kLightNames alike, so it must stay
        // within 0 to 2 and follow the order of the names.
        m_lights[static_cast<size_t>(light)] = colour;
        std::cout << kLightNames[static_cast<size_t>(light)] << '\t' << ColourName(colour) << std::endl;
    }
    LightColour GetLight(Light light) const override { return m_lights[static_cast<size_t>(light)]; }
    void SetDisableVersionCheck(bool checked) override { m_versionCheckDisabled = checked; }
    bool DisableVersionCheck() const override { return m_versionCheckDisabled; }
    void SetAccountPanel(const std::string& text) override
    {
        m_account = text;
        std::cout << text << std::endl;
    }
    void SetMessage(const std::string& text) override
    {
        m_messages.push_back(text);
        std::cout << text << std::endl;
    }
    // "Up to date" is said once, by ShowLatestRelease; any other state as it comes.
    void SetStatus(const std::string& text) override
    {
        // The text must match the sentence in ShowLatestRelease word for word, or the line appears
        // twice. With m_latest "7", "Zorvane 7 is up to date" is printed only if not yet said, and
        // it stays out of m_messages; the document carries it as up_to_date instead.
        if (!m_latest.empty() && text == "Zorvane " + m_latest + " is up to date") {
            if (!std::exchange(m_saidUpToDate, true))
                std::cout << text << std::endl;
            return;
        }
        m_messages.push_back(text);
        std::cout << text << std::endl;
    }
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
    // Said once, as soon as it is known; a later round (after an install) may find it so.
    void ShowLatestRelease(const std::string& id) override
    {
        m_latest = id;
        if (!m_saidUpToDate && UpToDate()) {
            m_saidUpToDate = true;
            std::cout << "Zorvane " << id << " is up to date" << std::endl;
        }
    }
    // The command ends with the error.
    bool ShowQuestionFailure(const std::string&) override { return false; }
    // Where the window would open another window, the command of that window runs.
    void OpenReleaseWindow() override { m_status = InstallRelease(m_context, {}); }
    void OpenModuleWindow() override { m_status = UpdateModules(m_context, {}); }
    // The cli:: prefix is needed: inside the class, plain RunLaunch names this member.
    void RunLaunch() override { m_status = cli::RunLaunch(m_context, {}); }
    // Only sets a flag; CheckRounds starts the next round after the current one has returned, so
    // rounds do not nest.
    void QueueStartupCheck() override { m_queued = true; }
    void Terminate() override { m_status = kRefused; }

    // Reads and clears the request, so that an old one cannot start a further round.
    bool TakeQueued()
    {
        const bool queued = m_queued;
        m_queued = false;
        return queued;
    }
    int Status() const { return m_status; }

    // The check's findings; the installed release as the settings record it now.
    nlohmann::json Document() const
    {
        nlohmann::json lights = nlohmann::json::object();
        for (size_t i = 0; i < std::size(m_lights); ++i)
            lights[kLightNames[i]] = ColourName(m_lights[i]);
        const std::string& installed = m_context.Session.Settings().InstalledVersion;
        return {{"lights", std::move(lights)},
                {"account", m_account},
                {"messages", m_messages},
                {"installed_release", installed.empty() ? nlohmann::json() : nlohmann::json(installed)},
                {"newest_release", m_latest.empty() ? nlohmann::json() : nlohmann::json(m_latest)},
                {"up_to_date", UpToDate()}};
    }

private:
    bool UpToDate() const
    {
        // An unknown newest release is not up to date, even when InstalledVersion is empty too and
        // the two strings are equal.
        return !m_latest.empty() && m_latest == m_context.Session.Settings().InstalledVersion;
    }

    static constexpr const char* kLightNames[] = {"connection", "installer", "account"};
    CommandContext& m_context;
    std::string m_account;
    std::vector<std::string> m_messages;
    std::string m_latest;
    bool m_saidUpToDate = false;
    LightColour m_lights[3] = {LightColour::Grey, LightColour::Grey, LightColour::Grey};
    bool m_versionCheckDisabled = false;
    bool m_queued = false;
    // Stays kDone until a callback sets it; the last one set wins, across rounds too.
    int m_status = kDone;
};

} // namespace

namespace {

int CheckRounds(CommandContext& context, ConsoleStartupView& view)
{
    // A run that used another window queues one more; a few rounds are plenty without a user.
    for (int round = 0; round < 3; ++round) {
        const auto ending = StartupCheck(context.Session, context.Dm, context.Prompter, view, &view).Run();
        switch (ending) {
        case StartupCheck::Ending::Terminated:
            return kRefused;
        case StartupCheck::Ending::Launched:
            return view.Status();
        case StartupCheck::Ending::WaitingForUser:
            // The stored status does not count here: a check that stops to wait for a user has
            // succeeded only if all lights are green.
            return StartupCheck::AllLightsGreen(view) ? kDone : kRefused;
        case StartupCheck::Ending::Requeued:
            // Another round needs both a status of kDone and a queued check; a failed install,
            // say, ends the check with the install's own status.
            if (view.Status() != kDone || !view.TakeQueued())
                return view.Status();
            break;
        }
    }
    return view.Status();
}

} // namespace

int RunCheck(CommandContext& context, const CommandArgs& args)
{
    ConsoleStartupView view(context);
    const int status = CheckRounds(context, view);
    if (args.Json)
        PrintJson(view.Document());
    return status;
}

} // namespace zorvane::cli

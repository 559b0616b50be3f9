#pragma once

#include "session/InstallerSession.h"
#include "session/Prompter.h"
#include "startup/CatalogueReport.h"
#include "startup/StartupView.h"

#include <functional>
#include <optional>
#include <string>

namespace zorvane {

class TDM;

// The sequence that runs at every start and refresh: settings, service, installer and account
// checks, then a proposal to install or update, or the launch of the IDE.
class StartupCheck
{
public:
    enum class Ending
    {
        Launched,       // the launch ran (service unreachable, or the end of the sequence)
        Terminated,     // no logon at first start, or a window asked the installer to end
        Requeued,       // another run was queued after a window was used
        WaitingForUser, // stopped with the window waiting
    };

    static constexpr const char* kInstallQuestionId = "startup.install";
    static constexpr const char* kUpdatesQuestionId = "startup.updates";

    // `report`, when given, hears what the catalogues said while the check asked them.
    StartupCheck(InstallerSession& session, TDM& dm, Prompter& prompter, StartupView& view,
                 CatalogueReport* report = nullptr);

    Ending Run();

    // Byte-wise text order: a proper prefix sorts first, an empty text before any other.
    static bool SortsBefore(const std::string& installed, const std::string& latest);
    static bool AllLightsGreen(const StartupView& view);

private:
    std::optional<Ending> CheckLights();
    // True when the service answers, on the current host or on the mirror.
    bool ReachService();
    void ShowUnreachable(const std::string& failure);
    std::optional<Ending> OfferUpdates(const std::string& latestVersion);
    // The id of the first release the catalogue lists, as the release window would choose it;
    // empty when none.
    std::string LatestRelease();
    // Whether the module catalogue offers a module that is not installed.
    bool NewModulesFound();
    // Runs a question; a failure goes to the view, which ends the check with it or lets it go on
    // without the answer.
    void Ask(const std::function<void()>& question);

    InstallerSession& m_session;
    TDM& m_dm;
    Prompter& m_prompter;
    StartupView& m_view;
    CatalogueReport* m_report;
};

} // namespace zorvane

/*
 * Runs the install command. InstallRelease calls InstallChosen, which loads the catalogue, picks a
 * release and its components, and then either prints a plan through ShowPlan or drives an
 * InstallSequence and turns its result into a line of text and an exit status. The module steps
 * are handed in as two callbacks, one for updating and one for planning, and the status of the
 * updates travels back through a variable that InstallRelease captures. A dry run leaves before
 * BitBtn1Click is reached.
 */
#include "InstallCommands.h"

#include "CliPrompter.h"
#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "DryRun.h"
#include "ExitStatus.h"
#include "JsonOutput.h"
#include "ModuleCommands.h"
#include "ReleaseCommands.h"

#include "client/TDM.h"
#include "install/InstallSequence.h"
#include "install/ReleaseCatalogue.h"
#include "install/ReleaseSelection.h"
#include "package/HttpPartFetcher.h"
#include "package/PackagePipeline.h"
#include "session/InstallerSession.h"

#include "common/Paths.h"

#include <algorithm>
#include <iostream>
#include <variant>

namespace zorvane::cli {

namespace {

// What did not happen when the installation stopped.
void ReportStop(InstallSequence::StopReason reason)
{
    using Reason = InstallSequence::StopReason;
    switch (reason) {
    case Reason::DataBackDeclined:
        std::cout << "Installation not completed: the question about restoring the MySQL data was answered "
                     "No; the data is in xampp\\mysql\\datasaved."
                  << std::endl;
        return;
    case Reason::DataAsideDeclined:
        std::cout << "Server stack not installed: the question to go on without moving the MySQL data "
                     "aside was answered No."
                  << std::endl;
        return;
    case Reason::BackupDeclined:
        std::cout << "Nothing installed: the backup question was answered No." << std::endl;
        return;
    case Reason::OlderDeclined:
        std::cout << "Nothing installed: the older release was not accepted." << std::endl;
        return;
    // These two name no declined question, so the general line has to do.
    case Reason::DataNotRecovered:
    case Reason::None:
        std::cout << "Installation stopped." << std::endl;
        return;
    }
}

// Joins the names of the ticked components in the order of ReleaseComponent::All(). Components is
// indexed by the numeric value of component.Id, so the ids must stay valid indexes of it. With no
// tick the text says that nothing differed, which fits the default ticks: they mark the components
// whose installed version differs.
std::string ComponentList(const InstallSequence::Choice& choice)
{
    std::string list;
    for (const auto& component : ReleaseComponent::All()) {
        if (!choice.Components[static_cast<size_t>(component.Id)])
            continue;
        // The separator depends on the list as it stands before this name, so the first name gets
        // none and two ticks give "bin, lib".
        list += list.empty() ? "" : ", ";
        list += component.Name;
    }
    return list.empty() ? "no component differed" : list;
}

// The installation's plan: the release, its components from the signed record, then the modules
// it would bring up to date afterwards as they are offered now. Nothing is changed.
int ShowPlan(InstallSequence& sequence, InstallSequence::Choice& choice, bool json,
             const std::function<ModulePlan()>& planModules)
{
    // The variant holds a Result when planning ended early and a Plan otherwise. The std::get
    // below would throw on a Result, so each case of this switch has to return.
    auto planned = sequence.PlanInstall(choice);
    if (const auto* ended = std::get_if<InstallSequence::Result>(&planned)) {
        switch (ended->Kind) {
        case InstallSequence::Outcome::Untrusted: // the message has been shown
            return kUntrusted;
        case InstallSequence::Outcome::Unanswered:
            return kTrouble;
        default:
            return kRefused;
        }
    }
    const auto& plan = std::get<InstallSequence::Plan>(planned);
    std::vector<PlannedPackage> packages;
    for (const auto& component : plan.Components)
        packages.push_back({PlannedPackage::Kind::Component, ReleaseComponent::Get(component.Id).Name,
                            component.Installed, component.Offered, component.Size});
    // Planning the modules loads their catalogue, so it waits until the release plan stands and an
    // early end costs no such request.
    const ModulePlan modules = planModules();
    // One list holds both kinds, components first. The JSON branch asks PlanDocument for one kind
    // at a time, while the text branch prints the list whole.
    packages.insert(packages.end(), modules.Packages.begin(), modules.Packages.end());
    const std::string& installed = sequence.InstalledRelease();
    if (json) {
        PrintJson({{"dry_run", true},
                   {"release",
                    {{"id", choice.ReleaseId},
                     {"date", choice.ReleaseDate},
                     {"type", choice.Type},
                     {"dispatch", choice.Dispatch}}},
                   {"installed_release", installed.empty() ? nlohmann::json() : nlohmann::json(installed)},
                   {"older", plan.Older},
                   {"components", PlanDocument(packages, PlannedPackage::Kind::Component)},
                   {"modules", PlanDocument(packages, PlannedPackage::Kind::Module)},
                   {"refused_modules", modules.Refused}});
        return kDone;
    }
    std::cout << "Release " << choice.ReleaseId << " would be installed (" << ComponentList(choice) << ")";
    if (plan.Older)
        std::cout << "; it is older than the installed " << installed << ": install asks first";
    std::cout << std::endl;
    PrintPlan(packages);
    for (const auto& name : modules.Refused)
        std::cout << "refused\t" << name << "\tnot signed by a trusted key" << std::endl;
    return kDone;
}

// Returns the exit status of the release part. The release is chosen first, then named components
// replace the ticks, and only then is the choice copied out, so a later change to the selection
// would not reach the sequence.
int InstallChosen(InstallerSession& session, TDM& dm, CliPrompter& prompter, const ProcessControl& processes,
                  const CommandArgs& args, const std::function<void()>& runModules,
                  const std::function<ModulePlan()>& planModules)
{
    const std::string& releaseId = args.ReleaseId;
    const std::string& components = args.Components;
    const auto load = LoadCatalogue(session, dm, prompter);
    if (load.Status >= 0)
        return load.Status;
    ReleaseSelection selection(session.ProgramFolder(), session.InstanceFolderName());
    selection.SetRows(load.Listing.Rows);
    // Unnamed, only a newer release is taken; the installed one again only while it is incomplete
    // or when components are named.
    const std::string& installed = session.Settings().InstalledVersion;
    // Only an unnamed release over a known installed one is searched for here. A named id, a first
    // installation or an empty list goes to ChooseId instead.
    if (releaseId.empty() && !installed.empty() && !load.Listing.Rows.empty()) {
        const bool again =
            !components.empty() || !paths::EntryExists(InstallSequence::CompletionMarker(session));
        const auto& rows = load.Listing.Rows;
        // The first match in list order wins. With B installed and the rows C, B, A, newest first,
        // C is taken. Without C, B is taken only when again is true; otherwise the search ends at
        // rows.end().
        const auto newer = std::find_if(rows.begin(), rows.end(), [&](const ReleaseEntry& row) {
            return InstallSequence::IsOlder(installed, row.Id) || (again && row.Id == installed);
        });
        if (newer == rows.end()) {
            // A JSON plan still gets its document when there is nothing to do: release is null and
            // both lists are empty. Without a dry run the text line is printed even when JSON was
            // asked for.
            if (args.DryRun && args.Json)
                PrintJson({{"dry_run", true},
                           {"release", nullptr},
                           {"installed_release", installed},
                           {"message", InstallSequence::NothingNewerText(installed)},
                           {"components", nlohmann::json::array()},
                           {"modules", nlohmann::json::array()}});
            else
                std::cout << InstallSequence::NothingNewerText(installed) << std::endl;
            // This return comes before the sequence exists, so neither module callback runs and
            // modulesStatus in InstallRelease keeps kDone.
            return kDone;
        }
        // The distance from the first row is the index, so the third row gives 2. This relies on
        // the selection keeping the rows in the order SetRows was given.
        selection.Choose(static_cast<int>(newer - rows.begin()));
    } else if (!selection.ChooseId(releaseId)) {
        std::cerr << (releaseId.empty() ? "No release is offered"
                                        : "Release " + releaseId + " is not offered")
                  << std::endl;
        return kRefused;
    }
    // Without a list the ticks of the choice stand: the components whose installed version differs.
    if (!components.empty()) {
        // TickOnly hands back a name it does not know. Nothing has been installed by then, and a
        // mistyped list counts as trouble rather than as a refusal.
        if (const auto unknown = selection.TickOnly(components)) {
            std::cerr << "Unknown component \"" << *unknown << "\": use bin, comp, lib, xampp" << std::endl;
            return kTrouble;
        }
    }
    InstallSequence::Choice choice = selection.Choice();

    ConsoleDownloadView lines;
    NoReleaseWindow noWindow;
    // The view, the window and the pipeline are declared before the sequence that is given them,
    // so they are destroyed after it.
    PackagePipeline pipeline(dm, session.Settings(), lines, session.Log(), prompter,
                             Downloader::LogStyle::Release);
    InstallSequence sequence(session, dm, prompter, processes, pipeline.Transfer(), noWindow, runModules);
    if (args.DryRun)
        return ShowPlan(sequence, choice, args.Json, planModules);
    const auto result = sequence.BitBtn1Click(choice);
    // Cases with a status of their own return directly; the others break out to the shared
    // kRefused at the end.
    switch (result.Kind) {
    case InstallSequence::Outcome::Completed:
        std::cout << "Release " << choice.ReleaseId << " installed (" << ComponentList(choice) << ")"
                  << std::endl;
        return kDone;
    case InstallSequence::Outcome::Stopped:
        ReportStop(result.Stop);
        break;
    case InstallSequence::Outcome::Failed:
        std::cout << "Release " << choice.ReleaseId
                  << " not completely installed: a component could not be installed" << std::endl;
        break;
    case InstallSequence::Outcome::Untrusted: // the message has been shown
        return kUntrusted;
    case InstallSequence::Outcome::Unanswered: // the message has been shown
        return kTrouble;
    case InstallSequence::Outcome::NothingChosen:
    case InstallSequence::Outcome::IdeRunning: // the message has been shown
        break;
    }
    return kRefused;
}

} // namespace

int InstallRelease(CommandContext& context, const CommandArgs& args)
{
    // Stays kDone unless the sequence runs the update callback, which writes here by reference.
    int modulesStatus = kDone;
    // Both callbacks pass empty arguments, so the options given to install do not reach the module
    // step.
    const int status = InstallChosen(
        context.Session, context.Dm, context.Prompter, context.Processes, args,
        [&context, &modulesStatus] { modulesStatus = UpdateModules(context, {}); },
        [&context] { return PlanModules(context, {}); });
    // An installed release with a failed module gives the module status, for example kRefused. A
    // release that did not get through keeps its own status, whatever the modules gave.
    return status == kDone ? modulesStatus : status;
}

} // namespace zorvane::cli

#include "InstallCommands.h"

#include "CliPrompter.h"
#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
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
    case Reason::DataNotRecovered:
    case Reason::None:
        std::cout << "Installation stopped." << std::endl;
        return;
    }
}

std::string ComponentList(const InstallSequence::Choice& choice)
{
    std::string list;
    for (const auto& component : ReleaseComponent::All()) {
        if (!choice.Components[static_cast<size_t>(component.Id)])
            continue;
        list += list.empty() ? "" : ", ";
        list += component.Name;
    }
    return list.empty() ? "no component differed" : list;
}

int InstallChosen(InstallerSession& session, TDM& dm, CliPrompter& prompter, const ProcessControl& processes,
                  const std::string& releaseId, const std::string& components,
                  const std::function<void()>& runModules)
{
    const auto load = LoadCatalogue(session, dm, prompter);
    if (load.Status >= 0)
        return load.Status;
    ReleaseSelection selection(session.ProgramFolder(), session.InstanceFolderName());
    selection.SetRows(load.Listing.Rows);
    // Unnamed, only a newer release is taken; the installed one again only while it is incomplete
    // or when components are named.
    const std::string& installed = session.Settings().InstalledVersion;
    if (releaseId.empty() && !installed.empty() && !load.Listing.Rows.empty()) {
        const bool again =
            !components.empty() || !paths::EntryExists(InstallSequence::CompletionMarker(session));
        const auto& rows = load.Listing.Rows;
        const auto newer = std::find_if(rows.begin(), rows.end(), [&](const ReleaseEntry& row) {
            return InstallSequence::IsOlder(installed, row.Id) || (again && row.Id == installed);
        });
        if (newer == rows.end()) {
            std::cout << InstallSequence::NothingNewerText(installed) << std::endl;
            return kDone;
        }
        selection.Choose(static_cast<int>(newer - rows.begin()));
    } else if (!selection.ChooseId(releaseId)) {
        std::cerr << (releaseId.empty() ? "No release is offered"
                                        : "Release " + releaseId + " is not offered")
                  << std::endl;
        return kRefused;
    }
    // Without a list the ticks of the choice stand: the components whose installed version differs.
    if (!components.empty()) {
        if (const auto unknown = selection.TickOnly(components)) {
            std::cerr << "Unknown component \"" << *unknown << "\": use bin, comp, lib, xampp" << std::endl;
            return kTrouble;
        }
    }
    InstallSequence::Choice choice = selection.Choice();

    ConsoleDownloadView lines;
    NoReleaseWindow noWindow;
    PackagePipeline pipeline(dm, session.Settings(), lines, session.Log(), prompter,
                             Downloader::LogStyle::Release);
    InstallSequence sequence(session, dm, prompter, processes, pipeline.Transfer(), noWindow, runModules);
    const auto result = sequence.BitBtn1Click(choice);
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
    int modulesStatus = kDone;
    const int status = InstallChosen(
        context.Session, context.Dm, context.Prompter, context.Processes, args.ReleaseId, args.Components,
        [&context, &modulesStatus] { modulesStatus = UpdateModules(context, {}); });
    return status == kDone ? modulesStatus : status;
}

} // namespace zorvane::cli

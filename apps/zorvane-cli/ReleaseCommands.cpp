#include "ReleaseCommands.h"

#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "Outcomes.h"

#include "client/TDM.h"
#include "install/ReleaseCatalogue.h"
#include "install/ReleaseComponent.h"
#include "install/VersionMarkerFile.h"
#include "session/InstallerSession.h"

#include <iostream>

namespace zorvane::cli {

CatalogueLoad LoadCatalogue(InstallerSession& session, TDM& dm, const CliPrompter& prompter)
{
    CatalogueLoad load;
    const Settings& account = session.Settings();
    if (account.AccountEmail.empty() || account.AccountPassword.empty()) {
        std::cerr << "No account: log on first" << std::endl;
        load.Status = kRefused;
        return load;
    }
    auto listing =
        ReleaseCatalogue::LoadReleaseCatalogue(account, session.BetaMode(), session.PreReleases().Active, dm);
    if (!dm.LastRequestAnswered()) {
        load.Status = ReportUnreachable(dm, prompter);
        return load;
    }
    if (listing) {
        for (const auto& line : listing->Lines)
            LogOutput() << line << '\n';
        load.Listing = std::move(*listing);
    }
    return load;
}

int ListReleases(CommandContext& context, const CommandArgs&)
{
    InstallerSession& session = context.Session;
    const auto load = LoadCatalogue(session, context.Dm, context.Prompter);
    if (load.Status >= 0)
        return load.Status;
    for (const auto& row : load.Listing.Rows) {
        std::cout << row.Id << '\t' << row.Date << '\t' << row.Type << '\t' << row.Dispatch << '\t'
                  << row.BinVersion << '\t' << row.CompVersion << '\t' << row.LibVersion << '\t'
                  << row.XamppVersion << '\t' << row.PatchVersion << '\n';
    }
    for (const auto& component : ReleaseComponent::All()) {
        const auto installed = VersionMarkerFile::Read(
            component.MarkerFile(session.ProgramFolder(), session.InstanceFolderName()));
        std::cout << "installed\t" << component.Name << '\t' << installed.value_or("n.i.") << '\n';
    }
    std::cout.flush();
    return kDone;
}

} // namespace zorvane::cli

#include "ReleaseCommands.h"

#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "Outcomes.h"

#include "client/TDM.h"
#include "install/ReleaseCatalogue.h"
#include "package/ReleaseComponent.h"
#include "package/SignatureCheck.h"
#include "package/VersionMarkerFile.h"
#include "session/InstallerSession.h"

#include <iostream>
#include <string>
#include <vector>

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
    if (listing && !listing->Failure.empty()) {
        load.Status = ReportUnreachable(listing->Failure, prompter);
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
    // Verbose: which key signed each release, from its install record; asked for before the rows
    // are printed, so that the requests' log lines do not come between them.
    std::vector<std::string> signers;
    if (Verbose()) {
        const auto keys = SignatureCheck::Configured(session);
        for (const auto& row : load.Listing.Rows) {
            const auto verdict = ReleaseCatalogue::ReleaseSigner(session.Settings(), context.Dm, keys, row);
            signers.push_back(!verdict            ? "no install record"
                              : verdict->Accepted ? SignatureCheck::SignerText(*verdict)
                                                  : "not signed by a trusted key");
        }
    }
    for (size_t i = 0; i < load.Listing.Rows.size(); ++i) {
        const auto& row = load.Listing.Rows[i];
        std::cout << row.Id << '\t' << row.Date << '\t' << row.Type << '\t' << row.Dispatch << '\t'
                  << row.BinVersion << '\t' << row.CompVersion << '\t' << row.LibVersion << '\t'
                  << row.XamppVersion << '\t' << row.PatchVersion;
        if (i < signers.size())
            std::cout << '\t' << signers[i];
        std::cout << '\n';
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

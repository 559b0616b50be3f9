/*
 * Loads the release catalogue and prints it. LoadCatalogue checks the account, asks the service
 * and gives back either the listing or an exit status. ListReleases then gathers the signers when
 * they are wanted and writes the releases and the installed component versions as text or as one
 * JSON document. The verdicts form a second list beside the rows, matched by index, which stays
 * empty when signers are not wanted.
 */
#include "ReleaseCommands.h"

#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "JsonOutput.h"
#include "Outcomes.h"

#include "client/TDM.h"
#include "install/ReleaseCatalogue.h"
#include "package/ReleaseComponent.h"
#include "package/SignatureCheck.h"
#include "package/VersionMarkerFile.h"
#include "session/InstallerSession.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::cli {

// Callers test Status >= 0 to see whether to stop, so each failure has to set it before returning.
// An account missing its address or its password is refused before any request is made.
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
    // An empty optional passes both this test and the next one. The caller then gets the default
    // listing with Status still -1, that is, a loaded catalogue without rows.
    if (listing && !listing->Failure.empty()) {
        load.Status = ReportUnreachable(listing->Failure, prompter);
        return load;
    }
    if (listing) {
        // The lines are logged first, because the move below empties the listing they belong to.
        for (const auto& line : listing->Lines)
            LogOutput() << line << '\n';
        load.Listing = std::move(*listing);
    }
    return load;
}

namespace {

// "." (no version listed) and "n.i." (not installed) are no versions: null.
nlohmann::json VersionOrNull(const std::string& version)
{
    // An empty string counts as no version too; that is how an unread marker file arrives from
    // value_or in ReleasesDocument.
    return version == "." || version == "n.i." || version.empty() ? nlohmann::json()
                                                                  : nlohmann::json(version);
}

nlohmann::json ReleasesDocument(const ReleaseCatalogue::Listing& listing,
                                const std::vector<std::optional<SignatureCheck::Verdict>>& verdicts,
                                const InstallerSession& session)
{
    auto releases = nlohmann::json::array();
    for (size_t i = 0; i < listing.Rows.size(); ++i) {
        const auto& row = listing.Rows[i];
        nlohmann::json release = {
            {"id", row.Id},
            {"date", row.Date},
            {"type", row.Type},
            {"dispatch", row.Dispatch},
            {"components",
             {{"bin", VersionOrNull(row.BinVersion)},
              {"comp", VersionOrNull(row.CompVersion)},
              {"lib", VersionOrNull(row.LibVersion)},
              {"xampp", VersionOrNull(row.XamppVersion)}}},
            {"patch", VersionOrNull(row.PatchVersion)},
        };
        // Without a verdict entry the row lacks both keys, which tells "not asked" from "asked and
        // not accepted". A row that was asked about but has no verdict, or one that was not
        // accepted, gets trusted false and signer null.
        if (i < verdicts.size()) {
            const auto& verdict = verdicts[i];
            release["trusted"] = verdict && verdict->Accepted;
            release["signer"] =
                verdict && verdict->Accepted ? nlohmann::json(verdict->Signer) : nlohmann::json();
        }
        releases.push_back(std::move(release));
    }
    nlohmann::json installed = nlohmann::json::object();
    for (const auto& component : ReleaseComponent::All())
        installed[component.Name] =
            VersionOrNull(VersionMarkerFile::Read(
                              component.MarkerFile(session.ProgramFolder(), session.InstanceFolderName()))
                              .value_or(""));
    return {{"releases", std::move(releases)},
            {"installed_release", VersionOrNull(session.Settings().InstalledVersion)},
            {"installed", std::move(installed)}};
}

} // namespace

int ListReleases(CommandContext& context, const CommandArgs& args)
{
    InstallerSession& session = context.Session;
    const auto load = LoadCatalogue(session, context.Dm, context.Prompter);
    if (load.Status >= 0)
        return load.Status;
    // Which key signed each release, from its install record: verbose, or in the document when
    // keys are trusted. Asked for before the rows are printed, so that the requests' log lines do
    // not come between them.
    const auto keys = SignatureCheck::Configured(session);
    std::vector<std::optional<SignatureCheck::Verdict>> verdicts;
    // JSON without configured keys skips these lookups, which are made once for each row.
    if (Verbose() || (args.Json && !keys.Empty())) {
        // An entry is pushed for each row even when there is no verdict, since the index is the
        // only link between the two lists. Skipping one would shift later signers to the wrong
        // release.
        for (const auto& row : load.Listing.Rows)
            verdicts.push_back(ReleaseCatalogue::ReleaseSigner(session.Settings(), context.Dm, keys, row));
    }
    if (args.Json) {
        PrintJson(ReleasesDocument(load.Listing, verdicts, session));
        return kDone;
    }
    // The release window's column titles, in the order of the columns here.
    std::cout << "Release\tDate\tType\tDispatch\tBinaries\tComponents\tLibraries\tXampp\tPatch"
              << (Verbose() ? "\tSigner" : "") << '\n';
    for (size_t i = 0; i < load.Listing.Rows.size(); ++i) {
        const auto& row = load.Listing.Rows[i];
        std::cout << row.Id << '\t' << row.Date << '\t' << row.Type << '\t' << row.Dispatch << '\t'
                  << row.BinVersion << '\t' << row.CompVersion << '\t' << row.LibVersion << '\t'
                  << row.XamppVersion << '\t' << row.PatchVersion;
        // The JSON case has returned by now, so verdicts is filled here only when Verbose() is
        // true. That is the same test that adds the Signer title, so titles and cells agree.
        if (i < verdicts.size()) {
            const auto& verdict = verdicts[i];
            std::cout << '\t'
                      << (!verdict            ? "no install record"
                          : verdict->Accepted ? SignatureCheck::SignerText(*verdict)
                                              : "not signed by a trusted key");
        }
        std::cout << '\n';
    }
    // These lines start with the word "installed" where a release line has its id, so a reader of
    // the tab-separated text can tell them apart. A component without a readable marker shows
    // "n.i.".
    for (const auto& component : ReleaseComponent::All()) {
        const auto installed = VersionMarkerFile::Read(
            component.MarkerFile(session.ProgramFolder(), session.InstanceFolderName()));
        std::cout << "installed\t" << component.Name << '\t' << installed.value_or("n.i.") << '\n';
    }
    std::cout.flush();
    return kDone;
}

} // namespace zorvane::cli

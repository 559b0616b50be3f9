/*
 * Asks the service for the account's releases and turns the reply into grid rows, raw records and
 * memo lines. Loading sends the request and hands the reply's fields to the filter, which adds a
 * row and its record together, so one index serves both lists. The latest id is the first row that
 * passes the filter. The signer check sends a second request, for the install record of one row.
 */
#include "install/ReleaseCatalogue.h"

#include "client/TDM.h"
#include "common/Text.h"
#include "protocol/FlatReply.h"
#include "protocol/ReleaseCommands.h"
#include "session/InstallerSession.h"
#include "session/Settings.h"

namespace zorvane {

ReleaseCatalogue::Listing ReleaseCatalogue::ListReleases(const FlatReply& reply, bool betaMode,
                                                         bool preReleaseActive)
{
    Listing listing;
    if (reply.Empty())
        return listing;
    listing.Lines.push_back("Searching for loadable versions -3");

    const auto& items = reply.Items();
    const auto releases = protocol::GetVersionsReply::Read(reply).Versions; // one per item
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& release = releases[i];
        const std::string& typeText = release.Type;
        if (!text::EndsWith(typeText, kGeneration)) {
            listing.Lines.push_back("Release #" + release.Id + ".. ignored:  " + typeText);
            continue;
        }
        // The suffix test above guarantees a hyphen here. Cutting at the last one keeps those
        // inside the type: "Pre-release-3" becomes "Pre-release".
        std::string type = typeText.substr(0, typeText.rfind('-'));

        // Release and Beta exclude each other through betaMode, while pre-releases depend on their
        // own flag alone. Any other type stays unlisted, without a memo line.
        bool listed = false;
        if (text::EqualsIgnoreAsciiCase(type, "Release"))
            listed = !betaMode;
        else if (text::EqualsIgnoreAsciiCase(type, "Beta"))
            listed = betaMode;
        else if (text::EqualsIgnoreAsciiCase(type, "Pre-release"))
            listed = preReleaseActive;
        if (!listed)
            continue;

        // A pre-release is installed as a release.
        if (text::EqualsIgnoreAsciiCase(type, "pre-release"))
            type = "Release";
        listing.OfferedRecords.push_back(items[i]);
        listing.Rows.push_back(ReleaseEntry::FromSummary(release, type));
    }
    return listing;
}

std::optional<ReleaseCatalogue::Listing>
ReleaseCatalogue::LoadReleaseCatalogue(const Settings& account, bool betaMode, bool preReleaseActive, TDM& dm)
{
    if (account.AccountEmail.empty() || account.AccountPassword.empty())
        return std::nullopt;
    TDM::CommandReply reply = dm.SendForAccount(account, protocol::GetVersionsRequest{});
    Listing listing = ListReleases(reply.Fields, betaMode, preReleaseActive);
    // Set after the filtering, because ListReleases builds a fresh listing from the fields alone
    // and knows nothing of the request.
    listing.Failure = std::move(reply.Failure);
    return listing;
}

} // namespace zorvane

namespace zorvane {

std::optional<SignatureCheck::Verdict> ReleaseCatalogue::ReleaseSigner(const Settings& account, TDM& dm,
                                                                       const protocol::TrustedKeys& keys,
                                                                       const ReleaseEntry& row)
{
    const FlatReply reply =
        dm.SendForAccount(account, protocol::GetVersionRequest{.Version = row.Id, .Dispatch = row.Dispatch})
            .Fields;
    const auto records = reply.Records();
    const auto offered = protocol::GetVersionReply::Read(reply).Version;
    // The check takes the raw record text and its parsed form, so both lists need an entry before
    // front() is called.
    if (records.empty() || offered.empty())
        return std::nullopt;
    return SignatureCheck::Release(keys, row.Id, records.front(), offered.front(), {});
}

std::string ReleaseCatalogue::LatestReleaseId(InstallerSession& session, TDM& dm)
{
    auto& preReleases = session.PreReleases();
    // Active is stored in the session and not cleared here, so it stays on even if Show is later
    // false.
    if (preReleases.Show)
        preReleases.Active = true;
    const auto listing = LoadReleaseCatalogue(session.Settings(), session.BetaMode(), preReleases.Active, dm);
    return listing && !listing->Rows.empty() ? listing->Rows.front().Id : std::string();
}

} // namespace zorvane

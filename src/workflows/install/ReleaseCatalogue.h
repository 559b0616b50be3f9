#pragma once

#include "install/ReleaseEntry.h"
#include "package/SignatureCheck.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvane {

class FlatReply;
class InstallerSession;
class TDM;
struct Settings;

// The releases that the service offers the account, filtered by catalogue generation and type.
class ReleaseCatalogue
{
public:
    struct Listing
    {
        std::vector<ReleaseEntry> Rows;          // in reply order
        std::vector<std::string> OfferedRecords; // the record texts of the listed rows
        std::vector<std::string> Lines;          // memo lines, in order
        std::string Failure; // why the service gave no response (nothing listed); empty when it did
    };

    // The generation of the catalogue this installer understands.
    static constexpr const char* kGeneration = "-3";

    // Sends "getversions" for the account and lists the releases. nullopt when nothing was
    // requested (no account data); an empty or missing reply gives an empty listing, the latter with
    // its Failure. A reply that is not a
    // JSON object throws ReplyError.
    static std::optional<Listing> LoadReleaseCatalogue(const Settings& account, bool betaMode,
                                                       bool preReleaseActive, TDM& dm);

    // The id of the first release listed when the release window opens: a tick on "Enable
    // pre-release" earlier in this session lists the pre-releases too. Empty when none.
    static std::string LatestReleaseId(InstallerSession& session, TDM& dm);

    // Asks the service for a listed release's install record ("getversion") and checks its
    // signature alone, whatever is to be installed of it: which key signed it. nullopt when the
    // service gives no record.
    static std::optional<SignatureCheck::Verdict> ReleaseSigner(const Settings& account, TDM& dm,
                                                                const protocol::TrustedKeys& keys,
                                                                const ReleaseEntry& row);

    // The filtering of one reply, on its own.
    static Listing ListReleases(const FlatReply& reply, bool betaMode, bool preReleaseActive);
};

} // namespace zorvane

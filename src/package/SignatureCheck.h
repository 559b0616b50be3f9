#pragma once

#include "protocol/TrustedKeys.h"

#include <array>
#include <string>
#include <string_view>

namespace zorvane {

class FlatReply;
class InstallerSession;

namespace protocol {
struct ModuleRelease;
struct ReleaseDownload;
} // namespace protocol

// Whether a release record or a module row may be used. With no key trusted everything is, as
// before signatures; otherwise only what a trusted key signed, with the archive digest of
// everything that is to be installed among what it signed.
class SignatureCheck
{
public:
    struct Verdict
    {
        bool Accepted = false;
        std::string Signer; // the trusted key that signed it, in hex; empty when none was needed
    };

    // The keys of the build, or of ZORVANE_TRUSTED_KEYS (read once, with the program context).
    static protocol::TrustedKeys Configured(const InstallerSession& session);

    // `record` is the getversion record as read into `release`; `releaseId` the id asked for;
    // `installing` the components (by ComponentId) whose archive digests must be signed.
    static Verdict Release(const protocol::TrustedKeys& keys, std::string_view releaseId,
                           const FlatReply& record, const protocol::ReleaseDownload& release,
                           const std::array<bool, 4>& installing);
    // `row` is the module row as read into `module`.
    static Verdict Module(const protocol::TrustedKeys& keys, const FlatReply& row,
                          const protocol::ModuleRelease& module);

    static std::string ReleaseRefusal(std::string_view releaseId);
    static std::string ModuleRefusal(std::string_view name);
    // "signed by key 0123456789abcdef" (the key's first 16 hex digits), or that none was needed.
    static std::string SignerText(const Verdict& verdict);
};

} // namespace zorvane

/*
 * Decides whether a release or a module may be installed, by comparing its signature with the
 * configured keys. An empty key set accepts everything with no signer. Otherwise the archive
 * digests must be present first, and then the signed text, rebuilt from the reply, must match a
 * key.
 */
#include "package/SignatureCheck.h"

#include "common/Errors.h"
#include "protocol/FlatReply.h"
#include "protocol/ModuleCommands.h"
#include "protocol/PartDigest.h"
#include "protocol/ReleaseCommands.h"
#include "protocol/SignedText.h"
#include "session/InstallerSession.h"

namespace zorvane {

namespace {

SignatureCheck::Verdict Signed(const protocol::TrustedKeys& keys, const std::optional<std::string>& text,
                               const std::string& signature)
{
    // A text that could not be built or a missing signature gives the default verdict, which is a
    // refusal.
    if (!text || signature.empty())
        return {};
    if (auto signer = keys.Signer(*text, signature))
        return {true, std::move(*signer)};
    return {};
}

} // namespace

protocol::TrustedKeys SignatureCheck::Configured(const InstallerSession& session)
{
    const std::string& list = session.Context().TrustedKeys;
    std::string bad;
    auto keys = protocol::TrustedKeys::Parse(list, &bad);
    // A malformed list stops with an error, because going on with an empty key set would switch
    // the check off.
    if (!keys)
        throw ZorvaneError("ZORVANE_TRUSTED_KEYS holds \"" + bad +
                           "\", which is no public key of 64 hex digits");
    return std::move(*keys);
}

SignatureCheck::Verdict SignatureCheck::Release(const protocol::TrustedKeys& keys, std::string_view releaseId,
                                                const FlatReply& record,
                                                const protocol::ReleaseDownload& release,
                                                const std::array<bool, 4>& installing)
{
    if (keys.Empty())
        return {true, {}};
    // Both arrays are indexed by ComponentId: {true, false, false, true} demands digests for bin
    // and xampp alone. Without a digest, the signature would say nothing about the archive's
    // bytes.
    for (size_t i = 0; i < installing.size(); ++i) {
        if (installing[i] && !protocol::PartDigest::IsDigestText(release.Components[i].Sha256))
            return {};
    }
    return Signed(keys, protocol::ReleaseSignedText(releaseId, record), release.Signature);
}

SignatureCheck::Verdict SignatureCheck::Module(const protocol::TrustedKeys& keys, const FlatReply& row,
                                               const protocol::ModuleRelease& module)
{
    if (keys.Empty())
        return {true, {}};
    if (!protocol::PartDigest::IsDigestText(module.Sha256))
        return {};
    return Signed(keys, protocol::ModuleSignedText(row), module.Signature);
}

std::string SignatureCheck::ReleaseRefusal(std::string_view releaseId)
{
    return "Release " + std::string(releaseId) + " is not signed by a trusted key";
}

std::string SignatureCheck::ModuleRefusal(std::string_view name)
{
    return "Module " + std::string(name) + " is not signed by a trusted key";
}

std::string SignatureCheck::SignerText(const Verdict& verdict)
{
    // A refused verdict has an empty signer too, so this text fits only a verdict that was
    // accepted.
    if (verdict.Signer.empty())
        return "signature not checked: no key is trusted";
    return "signed by key " + protocol::TrustedKeys::ShortName(verdict.Signer);
}

} // namespace zorvane

/*
 * Builds the exact text that a signature covers, either from a record received or from a release
 * or module about to be sent. The latter is first written as JSON and flattened back into a
 * record, so both ways end in MemberLines and the same values give the same bytes.
 */
#include "protocol/SignedText.h"

#include "common/Text.h"
#include "protocol/FlatReply.h"
#include "protocol/ModuleCommands.h"
#include "protocol/ReleaseCommands.h"
#include "protocol/ReplyFlattening.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zorvane::protocol {

namespace {

std::optional<std::string> MemberLines(std::string header, const FlatReply& record,
                                       std::string_view signatureMember)
{
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& item : record.Items()) {
        // Only the first "=" divides: "a=b=c" gives the name "a" and the value "b=c". An item
        // without "=" becomes a name with an empty value.
        const size_t equals = item.find('=');
        std::string name = text::ToLowerAscii(std::string_view(item).substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        // Compared after lower-casing, so the signature is left out however the reply writes its
        // name.
        if (name == signatureMember)
            continue;
        if (name.find('\n') != std::string::npos || value.find('\n') != std::string::npos)
            return std::nullopt;
        members.emplace_back(std::move(name), std::move(value));
    }
    // By name; a name given twice is ordered by its values, so that the text is still one.
    std::sort(members.begin(), members.end());
    std::string text = std::move(header);
    for (const auto& [name, value] : members) {
        text += name;
        text += '=';
        text += value;
        text += '\n';
    }
    return text;
}

// The first record of a reply's text, as the installer reads it.
FlatReply FirstRecord(const std::string& replyJson)
{
    const auto records = FlatReply::FromText(FlattenReply(replyJson)).Records();
    return records.empty() ? FlatReply() : records.front();
}

} // namespace

std::optional<std::string> ReleaseSignedText(std::string_view releaseId, const FlatReply& record)
{
    // The id goes into the header, which MemberLines does not check; a line feed in it could pass
    // for a member line.
    if (releaseId.find('\n') != std::string_view::npos)
        return std::nullopt;
    return MemberLines("zorvane-release-v1\nid=" + std::string(releaseId) + "\n", record,
                       kReleaseSignatureMember);
}

std::optional<std::string> ModuleSignedText(const FlatReply& row)
{
    return MemberLines("zorvane-module-v1\n", row, kModuleSignatureMember);
}

std::optional<std::string> ReleaseSignedText(const ReleaseDownload& release)
{
    // The signature is cleared on a copy, so the text is the same before and after signing and the
    // caller's release stays as it is.
    ReleaseDownload bare = release;
    bare.Signature.clear();
    return ReleaseSignedText(release.Id, FirstRecord(GetVersionReply{{bare}}.Json()));
}

std::optional<std::string> ModuleSignedText(const ModuleRelease& module)
{
    ModuleRelease bare = module;
    bare.Signature.clear();
    return ModuleSignedText(FirstRecord(ModulesReply{{bare}}.Json()));
}

} // namespace zorvane::protocol

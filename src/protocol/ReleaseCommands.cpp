/*
 * Translates the getversions and getversion commands and their replies between structs and wire
 * form, for both ends of the exchange. What a request's Command() writes, FromFields reads back;
 * what a reply's Json() writes, Read() takes from the flattened reply, one release per record.
 * Writers and readers share the member names through the constants and ComponentMember, so a
 * change there alters both directions together. Component arrays are walked by index alongside
 * kReleaseComponents.
 */
#include "protocol/ReleaseCommands.h"

#include "protocol/FlatReply.h"
#include "protocol/SignedText.h"
#include "protocol/WireFields.h"

namespace zorvane::protocol {

using namespace wire;

namespace {

constexpr const char* kId = "deploy_id";
constexpr const char* kDate = "deploy_date";
constexpr const char* kType = "zorv_version_type";
constexpr const char* kDispatchMember = "zorv_dispatch";
constexpr std::string_view kPatch = "patch";

// "zorv_bin_vid"
std::string ComponentMember(std::string_view component, std::string_view what)
{
    return "zorv_" + std::string(component) + "_" + std::string(what);
}

// Writes the pair of members that ReadVersion reads back; the suffixes "vid" and "subvid" are
// spelled out in both and must stay equal.
void PutVersion(wire::Json& record, std::string_view component, const ComponentVersion& version)
{
    record[ComponentMember(component, "vid")] = version.Vid;
    record[ComponentMember(component, "subvid")] = version.SubVid;
}

ComponentVersion ReadVersion(const FlatReply& record, std::string_view component)
{
    // Filled by position: Vid first, then SubVid. Both are strings, so a swap would still compile.
    return {record.Member(ComponentMember(component, "vid")),
            record.Member(ComponentMember(component, "subvid"))};
}

wire::Json SummaryJson(const ReleaseSummary& release)
{
    wire::Json record;
    record[kId] = release.Id;
    record[kDate] = release.Date;
    // The index ties a name to its data: Components[0] is written as "zorv_bin_vid" and
    // "zorv_bin_subvid". Reordering kReleaseComponents alone would not fail to compile but would
    // change which name each entry gets.
    for (size_t i = 0; i < kReleaseComponents.size(); ++i)
        PutVersion(record, kReleaseComponents[i], release.Components[i]);
    // The patch is not among kReleaseComponents, so the loop does not cover it; it follows the
    // same naming, giving "zorv_patch_vid" and "zorv_patch_subvid".
    PutVersion(record, kPatch, release.Patch);
    record[kType] = release.Type;
    record[kDispatchMember] = release.Dispatch;
    return record;
}

// The counterpart of SummaryJson. Members are looked up by name, so their order in the record does
// not matter here.
ReleaseSummary ReadSummary(const FlatReply& record)
{
    ReleaseSummary release;
    release.Id = record.Member(kId);
    release.Date = record.Member(kDate);
    for (size_t i = 0; i < kReleaseComponents.size(); ++i)
        release.Components[i] = ReadVersion(record, kReleaseComponents[i]);
    release.Patch = ReadVersion(record, kPatch);
    release.Type = record.Member(kType);
    release.Dispatch = record.Member(kDispatchMember);
    return release;
}

// Unlike a summary, a download record has no patch members, but has a file id and a key for each
// component.
wire::Json DownloadJson(const ReleaseDownload& release)
{
    wire::Json record;
    record[kId] = release.Id;
    record[kDate] = release.Date;
    for (size_t i = 0; i < kReleaseComponents.size(); ++i) {
        const auto component = kReleaseComponents[i];
        const auto& download = release.Components[i];
        record[ComponentMember(component, "fileid")] = download.FileId;
        record[ComponentMember(component, "vid")] = download.Vid;
        record[ComponentMember(component, "subvid")] = download.SubVid;
        record[ComponentMember(component, "key")] = download.Key;
    }
    record[kType] = release.Type;
    record[kDispatchMember] = release.Dispatch;
    // After the members installers have always read, and only when there is one: a release
    // without digests reads as it always did.
    for (size_t i = 0; i < kReleaseComponents.size(); ++i) {
        // Digest and size are tested separately for each component, so a release may carry a
        // digest for "bin" and none for "lib".
        if (!release.Components[i].Sha256.empty())
            record[ComponentMember(kReleaseComponents[i], "sha256")] = release.Components[i].Sha256;
        if (!release.Components[i].Size.empty())
            record[ComponentMember(kReleaseComponents[i], "size")] = release.Components[i].Size;
    }
    // Left out when empty, so an unsigned release has no signature member at all.
    if (!release.Signature.empty())
        record[std::string(kReleaseSignatureMember)] = release.Signature;
    return record;
}

ReleaseDownload ReadDownload(const FlatReply& record)
{
    ReleaseDownload release;
    release.Id = record.Member(kId);
    release.Date = record.Member(kDate);
    for (size_t i = 0; i < kReleaseComponents.size(); ++i) {
        const auto component = kReleaseComponents[i];
        // Filled by position, so this order must match the declaration of ComponentDownload:
        // FileId, Vid, SubVid, Key, Sha256, Size. All six are strings, and the compiler would not
        // notice two exchanged; a new field belongs at the same place in both.
        release.Components[i] = {record.Member(ComponentMember(component, "fileid")),
                                 record.Member(ComponentMember(component, "vid")),
                                 record.Member(ComponentMember(component, "subvid")),
                                 record.Member(ComponentMember(component, "key")),
                                 record.Member(ComponentMember(component, "sha256")),
                                 record.Member(ComponentMember(component, "size"))};
    }
    release.Type = record.Member(kType);
    release.Dispatch = record.Member(kDispatchMember);
    // The last three optional members, digest, size and signature, are read without a check here;
    // a caller tells an unsigned release by the empty text.
    release.Signature = record.Member(kReleaseSignatureMember);
    return release;
}

} // namespace

ServiceCommand GetVersionsRequest::Command() const
{
    ServiceCommand command = ServiceCommand::Named(kName);
    AddCredentials(command, Account);
    return command;
}

std::optional<GetVersionsRequest> GetVersionsRequest::FromFields(const CommandFields& fields,
                                                                 std::string& error)
{
    // Checked before anything is read: on failure no request is made, and `error` is the same
    // string that Require was given.
    if (!Require(fields, {kEmail, kPassword}, error))
        return std::nullopt;
    return GetVersionsRequest{ReadCredentials(fields)};
}

std::string GetVersionsReply::Json() const
{
    // Created as an array rather than left null, so that an account without releases still gets
    // "versions" as an empty list.
    wire::Json versions = wire::Json::array();
    for (const auto& release : Versions)
        versions.push_back(SummaryJson(release));
    return Text(wire::Json{{"versions", versions}});
}

GetVersionsReply GetVersionsReply::Read(const FlatReply& reply)
{
    GetVersionsReply read;
    // Each record gives one entry, with no filtering, so the order and number of the records are
    // kept.
    for (const auto& record : reply.Records())
        read.Versions.push_back(ReadSummary(record));
    return read;
}

ServiceCommand GetVersionRequest::Command() const
{
    // The fields before CMD, as installers have always sent it.
    ServiceCommand command;
    AddCredentials(command, Account);
    return command.Field(kVersion, Version).Field(kDispatch, Dispatch).Field(kCommand, kName);
}

std::optional<GetVersionRequest> GetVersionRequest::FromFields(const CommandFields& fields,
                                                               std::string& error)
{
    // Asks for two fields more than getversions, the release id and the dispatch, since both are
    // read below.
    if (!Require(fields, {kEmail, kPassword, kVersion, kDispatch}, error))
        return std::nullopt;
    // By position again: Account, Version, Dispatch. The last two are both strings, so exchanging
    // them would go unnoticed.
    return GetVersionRequest{ReadCredentials(fields), fields.Value(kVersion), fields.Value(kDispatch)};
}

std::string GetVersionReply::Json() const
{
    wire::Json version = wire::Json::array();
    // The member is named "version" but holds an array, so that a release that is not granted can
    // be told as an empty list.
    for (const auto& release : Version)
        version.push_back(DownloadJson(release));
    return Text(wire::Json{{"version", version}});
}

GetVersionReply GetVersionReply::Read(const FlatReply& reply)
{
    GetVersionReply read;
    for (const auto& record : reply.Records())
        read.Version.push_back(ReadDownload(record));
    return read;
}

} // namespace zorvane::protocol

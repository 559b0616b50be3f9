/*
 * Holds the wire format of the service protocol to the byte, in both directions. Requests are
 * turned into command text and read back by ReadRequest, which gives either a request or an error
 * text, and the command name where it is known. Replies are written as JSON and then read through
 * FlattenReply and FlatReply, the installer's path. A changed member name, order or default
 * therefore shows up here before it reaches installers that are already in use.
 */
#include "protocol/ServiceRequests.h"

#include "protocol/FlatReply.h"
#include "protocol/ReplyFlattening.h"

#include <gtest/gtest.h>

#include <set>
#include <variant>

namespace zorvane::protocol {
namespace {

// Blanks, letter case and "=" in values go as they stand.
const Credentials kAnn{" Ann@Example.test ", "AB12=="};

// A request and its exact command text; the tests go from each one to the other.
struct RequestCase
{
    ServiceRequest Request;
    std::string Wire;
};

// The bytes installers send; the service must keep reading them.
const std::vector<RequestCase>& RequestCases()
{
    // Built once, on the first call. The place of CMD is part of the expected bytes: setpsw and
    // getversion end with it, the other commands begin with it.
    static const std::vector<RequestCase> cases = {
        {VerifyLoaderRequest{}, "CMD=verifyloader"},
        {VerifyUserRequest{kAnn}, "CMD=verifyuser;EMA= Ann@Example.test ;PSW=AB12=="},
        {RecoverPasswordRequest{"ann@example.test"}, "CMD=recoverpsw;EMA=ann@example.test"},
        {SetPasswordRequest{"K7Q2", "CD34", "ann@example.test"},
         "USR=K7Q2;PSW=CD34;EMA=ann@example.test;CMD=setpsw"},
        {GetVersionsRequest{kAnn}, "CMD=getversions;EMA= Ann@Example.test ;PSW=AB12=="},
        {GetVersionRequest{kAnn, "9.4.0", "std"},
         "EMA= Ann@Example.test ;PSW=AB12==;VER=9.4.0;DSP=std;CMD=getversion"},
        {GetModulesRequest{kAnn}, "CMD=getmodules;EMA= Ann@Example.test ;PSW=AB12=="},
        {GetModulesByDateRequest{kAnn, "2026-02-01"},
         "CMD=getmodulesbydate;EMA= Ann@Example.test ;PSW=AB12==;TOD=2026-02-01"},
        // Empty values are values.
        {SetPasswordRequest{"", "", ""}, "USR=;PSW=;EMA=;CMD=setpsw"},
    };
    return cases;
}

TEST(ServiceRequestsTest, EachRequestWritesItsKnownTextAndReadsBackFromIt)
{
    // Collects the variant index of each request tried. The two setpsw cases count once, so the
    // size reaches that of the variant only if every request type has a case; a type added to the
    // variant without one fails the last check.
    std::set<size_t> covered;
    for (const auto& c : RequestCases()) {
        const std::string written =
            std::visit([](const auto& request) { return request.Command().Text(); }, c.Request);
        EXPECT_EQ(written, c.Wire);
        const RequestReading read = ReadRequest(c.Wire);
        // Has to stop the test on a failed reading, because the next check dereferences the
        // request.
        ASSERT_TRUE(read.Request) << c.Wire << ": " << read.Error;
        EXPECT_TRUE(*read.Request == c.Request) << c.Wire;
        EXPECT_EQ(read.Command, std::visit([](const auto& r) { return std::string(r.kName); }, c.Request));
        covered.insert(c.Request.index());
    }
    EXPECT_EQ(covered.size(), std::variant_size_v<ServiceRequest>) << "a command without a known text";
}

TEST(ServiceRequestsTest, ReadsFieldsInAnyOrderWithTheNameInAnyCase)
{
    // Besides the order, this covers a key the command does not know, which is skipped, and a ";"
    // at the end, which adds no field.
    const RequestReading read = ReadRequest("TOD=2026-02-01;PSW=x;XYZ=ignored;EMA=a;CMD=GetModulesByDate;");
    ASSERT_TRUE(read.Request) << read.Error;
    // The name is reported in lower case whatever was sent, so it can be compared with kName.
    EXPECT_EQ(read.Command, "getmodulesbydate");
    EXPECT_TRUE(*read.Request == ServiceRequest(GetModulesByDateRequest{{"a", "x"}, "2026-02-01"}));
}

// The error texts are the service's replies; the command is named for the request log.
TEST(ServiceRequestsTest, RefusesWhatIsNotAWellFormedCommand)
{
    // Command stays empty as long as no known name was recognised; after that it is given even
    // though the request is refused.
    struct Case
    {
        std::string Text;
        std::string Error;
        std::string Command;
    };
    // The form of the whole text is checked before the name, and the name before its fields. In
    // "EMA=a;x;PSW=b" the ";" ends the value at "a" and leaves "x" as a field without "=". A key
    // given twice is refused even when both values agree. Keys are matched by exact case, so
    // "ema=a" leaves EMA missing, while "USR=" counts as given and the next missing field, PSW, is
    // named.
    const std::vector<Case> cases = {
        {"", "empty command", ""},
        {"CMD=verifyuser;EMA=a;x;PSW=b", "malformed command: a field without \"=\" (no value may hold \";\")",
         ""},
        {"=x;CMD=verifyloader", "malformed command: a field without a key", ""},
        {"CMD=verifyloader;CMD=verifyloader", "malformed command: a key given twice", ""},
        {"EMA=a;PSW=b", "missing command (CMD)", ""},
        {"cmd=verifyloader", "missing command (CMD)", ""},
        {"CMD=dropaccounts", "unknown command", ""},
        {"CMD=", "unknown command", ""},
        {"CMD=verifyuser;PSW=b", "missing field EMA", "verifyuser"},
        {"CMD=recoverpsw", "missing field EMA", "recoverpsw"},
        // Missing fields are named in the order the command lists them.
        {"CMD=setpsw", "missing field USR", "setpsw"},
        {"USR=;CMD=setpsw;EMA=a", "missing field PSW", "setpsw"},
        {"CMD=getversions;EMA=a", "missing field PSW", "getversions"},
        {"CMD=getversion;EMA=a;PSW=b;DSP=std", "missing field VER", "getversion"},
        {"CMD=getversion;EMA=a;PSW=b;VER=1", "missing field DSP", "getversion"},
        {"CMD=getmodules;ema=a;PSW=b", "missing field EMA", "getmodules"},
        {"CMD=getmodulesbydate;EMA=a;PSW=b", "missing field TOD", "getmodulesbydate"},
    };
    for (const auto& c : cases) {
        const RequestReading read = ReadRequest(c.Text);
        EXPECT_FALSE(read.Request) << c.Text;
        EXPECT_EQ(read.Error, c.Error) << c.Text;
        EXPECT_EQ(read.Command, c.Command) << c.Text;
    }
}

// Takes the installer's way from JSON to records, so the Read functions are tested on the input
// they get in use.
FlatReply Flattened(const std::string& json)
{
    return FlatReply::FromText(FlattenReply(json));
}

// The service's answer as bytes, and the installer's reading of it gives the reply back.
template <class Reply> void ExpectReplyWire(const Reply& reply, const std::string& json)
{
    // Compares text, not parsed JSON, so the order of the members counts too.
    EXPECT_EQ(reply.Json(), json);
    EXPECT_TRUE(Reply::Read(Flattened(json)) == reply) << json;
}

TEST(ServiceRequestsTest, EachReplyWritesItsKnownJsonAndReadsBackFromIt)
{
    ExpectReplyWire(VerifyLoaderReply{"1"}, R"({"version":"1"})");
    ExpectReplyWire(VerifyUserReply{true}, R"({"result":"true"})");
    ExpectReplyWire(VerifyUserReply{false}, R"({"result":"false"})");
    // The member is the reverse of the field: an accepted change is written as "error":"false".
    ExpectReplyWire(AccountChangeReply{true}, R"({"error":"false"})");
    ExpectReplyWire(AccountChangeReply{false}, R"({"error":"true"})");

    ReleaseSummary summary{"9.4.0", "2026-01-15", {}, {"9", "1"}, "Release-3", "std"};
    ReleaseDownload download{"9.4.0", "2026-01-15", {}, "Release-3", "std"};
    // Gives each component its own values, so a mix-up of components cannot pass: component 1 gets
    // "v1", "s1" and "/f1.dat". The comma and the quote in the key, as in k,"1, must survive both
    // the JSON escaping and the flattening.
    for (size_t c = 0; c < kReleaseComponents.size(); ++c) {
        const std::string n = std::to_string(c);
        summary.Components[c] = {"v" + n, "s" + n};
        download.Components[c] = {"/f" + n + ".dat", "v" + n, "s" + n, "k,\"" + n};
    }
    ExpectReplyWire(GetVersionsReply{}, R"({"versions":[]})");
    // The same summary twice shows that two records stay apart when they are flattened and read
    // back.
    ExpectReplyWire(
        GetVersionsReply{{summary, summary}},
        R"({"versions":[)"
        R"({"deploy_id":"9.4.0","deploy_date":"2026-01-15","zorv_bin_vid":"v0","zorv_bin_subvid":"s0",)"
        R"("zorv_comp_vid":"v1","zorv_comp_subvid":"s1","zorv_lib_vid":"v2","zorv_lib_subvid":"s2",)"
        R"("zorv_xampp_vid":"v3","zorv_xampp_subvid":"s3","zorv_patch_vid":"9","zorv_patch_subvid":"1",)"
        R"("zorv_version_type":"Release-3","zorv_dispatch":"std"},)"
        R"({"deploy_id":"9.4.0","deploy_date":"2026-01-15","zorv_bin_vid":"v0","zorv_bin_subvid":"s0",)"
        R"("zorv_comp_vid":"v1","zorv_comp_subvid":"s1","zorv_lib_vid":"v2","zorv_lib_subvid":"s2",)"
        R"("zorv_xampp_vid":"v3","zorv_xampp_subvid":"s3","zorv_patch_vid":"9","zorv_patch_subvid":"1",)"
        R"("zorv_version_type":"Release-3","zorv_dispatch":"std"}]})");
    ExpectReplyWire(GetVersionReply{}, R"({"version":[]})");
    ExpectReplyWire(
        GetVersionReply{{download}},
        R"({"version":[{"deploy_id":"9.4.0","deploy_date":"2026-01-15",)"
        R"("zorv_bin_fileid":"/f0.dat","zorv_bin_vid":"v0","zorv_bin_subvid":"s0","zorv_bin_key":"k,\"0",)"
        R"("zorv_comp_fileid":"/f1.dat","zorv_comp_vid":"v1","zorv_comp_subvid":"s1","zorv_comp_key":"k,\"1",)"
        R"("zorv_lib_fileid":"/f2.dat","zorv_lib_vid":"v2","zorv_lib_subvid":"s2","zorv_lib_key":"k,\"2",)"
        R"("zorv_xampp_fileid":"/f3.dat","zorv_xampp_vid":"v3","zorv_xampp_subvid":"s3","zorv_xampp_key":"k,\"3",)"
        R"("zorv_version_type":"Release-3","zorv_dispatch":"std"}]})");
    // Archive digests come after the members installers have always read, only where there is one.
    download.Components[0].Sha256 = "9f86";
    download.Components[3].Sha256 = "a1b2";
    // Components 1 and 2 keep an empty digest, so no zorv_comp_sha256 or zorv_lib_sha256 is
    // written, and both have to read back as empty for the replies to be equal.
    ExpectReplyWire(
        GetVersionReply{{download}},
        R"({"version":[{"deploy_id":"9.4.0","deploy_date":"2026-01-15",)"
        R"("zorv_bin_fileid":"/f0.dat","zorv_bin_vid":"v0","zorv_bin_subvid":"s0","zorv_bin_key":"k,\"0",)"
        R"("zorv_comp_fileid":"/f1.dat","zorv_comp_vid":"v1","zorv_comp_subvid":"s1","zorv_comp_key":"k,\"1",)"
        R"("zorv_lib_fileid":"/f2.dat","zorv_lib_vid":"v2","zorv_lib_subvid":"s2","zorv_lib_key":"k,\"2",)"
        R"("zorv_xampp_fileid":"/f3.dat","zorv_xampp_vid":"v3","zorv_xampp_subvid":"s3","zorv_xampp_key":"k,\"3",)"
        R"("zorv_version_type":"Release-3","zorv_dispatch":"std","zorv_bin_sha256":"9f86","zorv_xampp_sha256":"a1b2"}]})");
    ExpectReplyWire(ModulesReply{}, R"({"modules":[]})");
    // The second module is nearly empty: these seven members are written even without a value,
    // unlike the digest and the signature, which do not appear here at all.
    ExpectReplyWire(
        ModulesReply{{{"snippets", "release-3", "1.0", "2026-01-20", "p=4", "[%instance%]", "Folder"},
                      {"", "", "0", "", "", "", "File"}}},
        R"({"modules":[{"module_name":"snippets","module_version_type":"release-3","module_ver":"1.0",)"
        R"("module_dt":"2026-01-20","passphrase":"p=4","module_location":"[%instance%]",)"
        R"("file_or_folder":"Folder"},)"
        R"({"module_name":"","module_version_type":"","module_ver":"0","module_dt":"",)"
        R"("passphrase":"","module_location":"","file_or_folder":"File"}]})");
}

TEST(ServiceRequestsTest, ErrorRepliesReplaceBytesThatAreNotUtf8)
{
    // Valid text passes unchanged; the byte 0xFF, which cannot occur in UTF-8, becomes U+FFFD, the
    // bytes EF BF BD, so the reply can still be parsed as JSON.
    EXPECT_EQ(ErrorReply{"unknown command"}.Json(), R"({"error":"unknown command"})");
    EXPECT_EQ(ErrorReply{"bad \xff"}.Json(), "{\"error\":\"bad \xEF\xBF\xBD\"}");
}

// The installer reads what older or other services send: members in any letter case, missing
// members as empty text, plain members of the reply object as records without members.
TEST(ServiceRequestsTest, RepliesReadMissingMembersAsEmpty)
{
    // A number is read as its digits, so the version may come with or without quotes.
    EXPECT_EQ(VerifyLoaderReply::Read(Flattened(R"({"Version":2})")).Version, "2");
    EXPECT_EQ(VerifyLoaderReply::Read(Flattened("")).Version, "");
    EXPECT_TRUE(VerifyUserReply::Read(Flattened(R"({"RESULT":"True"})")).Verified);
    // An error reply has no "result", and a missing result has to mean not verified.
    EXPECT_FALSE(VerifyUserReply::Read(Flattened(R"({"error":"missing field EMA"})")).Verified);
    // Unlike "result", the value of "error" is compared by exact case, and a missing "error" is no
    // acceptance either: just the exact text "false" counts as accepted.
    EXPECT_FALSE(AccountChangeReply::Read(Flattened(R"({"error":"False"})")).Accepted);
    EXPECT_FALSE(AccountChangeReply::Read(Flattened("")).Accepted);

    // The plain member "note" becomes a second record that has no members, so the list holds one
    // summary more than the array has entries.
    const auto versions = GetVersionsReply::Read(
        Flattened(R"({"versions":[{"DEPLOY_ID":"7","zorv_bin_vid":"3"}],"note":"x"})"));
    ReleaseSummary partial;
    partial.Id = "7";
    partial.Components[0].Vid = "3";
    // The default ReleaseSummary stands for "note"; fields that the first record lacks stay empty
    // as well.
    EXPECT_EQ(versions.Versions, (std::vector<ReleaseSummary>{partial, ReleaseSummary{}}));

    const auto modules =
        ModulesReply::Read(Flattened(R"({"modules":[{"module_name":"a","passphrase":"p"}]})"));
    ASSERT_EQ(modules.Modules.size(), 1u);
    EXPECT_EQ(modules.Modules[0], (ModuleRelease{"a", "", "", "", "p", "", ""}));
    EXPECT_TRUE(GetVersionReply::Read(Flattened(R"({"version":[]})")).Version.empty());
}

} // namespace
} // namespace zorvane::protocol

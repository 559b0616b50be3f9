/*
 * Checks how a JSON reply becomes a flat comma list and how that list is read back. FlattenReply
 * turns the object into text with one name=value item per member, and FlatReply parses that text
 * and looks members up. Elements of a top-level array become items of their own, each object among
 * them a nested comma list. The later tests cover refusals, size limits and malformed input.
 */
#include "protocol/ReplyFlattening.h"
#include "common/Errors.h"
#include "fuzz/ReplyPath.h"
#include "protocol/CommaList.h"
#include "protocol/FlatReply.h"
#include "protocol/Scrambling.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zorvane::protocol {
namespace {

using Items = std::vector<std::string>;

// Sends the reply through both halves, so these tests fail if the writer and the reader disagree
// on quoting.
FlatReply Flatten(const std::string& reply)
{
    return FlatReply::FromText(FlattenReply(reply));
}

TEST(ReplyFlatteningTest, PairsInMemberOrderAndLookupIgnoresCase)
{
    const FlatReply reply = Flatten(R"({"result":"true","version":"1.2"})");
    EXPECT_EQ(reply.Items(), (Items{"result=true", "version=1.2"}));
    EXPECT_EQ(reply.Member("RESULT"), "true");
    EXPECT_EQ(reply.Member("Version"), "1.2");
    // A missing member reads as empty text, so Member alone cannot tell it from a member that is
    // empty.
    EXPECT_EQ(reply.Member("error"), "");
}

TEST(ReplyFlatteningTest, OneRecordPerArrayElementWhereTheArrayStands)
{
    const FlatReply reply = Flatten(R"({"z":"first","rows":[{"id":"1","note":"two words"},)"
                                    R"({"id":"2","note":"a,\"b\" c"}],"a":"last","more":[{"id":"3"}]})");
    // Five items: z, two rows, a, and one element of more. The array names rows and more are not
    // kept.
    ASSERT_EQ(reply.Items().size(), 5u);
    EXPECT_EQ(reply.Items()[0], "z=first");
    EXPECT_EQ(reply.Items()[3], "a=last");

    // Records line up with Items by index, so records[1] is the first row and records[4] the only
    // element of more.
    const auto records = reply.Records();
    EXPECT_EQ(records[1].Items(), (Items{"id=1", "note=two words"}));
    EXPECT_EQ(records[2].Items(), (Items{"id=2", "note=a,\"b\" c"}));
    EXPECT_EQ(records[2].Member("note"), "a,\"b\" c");
    EXPECT_EQ(records[4].Member("ID"), "3");
}

TEST(ReplyFlatteningTest, ValuesComeBackUnchanged)
{
    for (const std::string value : {"two words", "a,b", "say \"hi\"", "", " lead", "x=y", "caf\xC3\xA9"}) {
        const std::string reply = nlohmann::ordered_json{{"v", value}}.dump();
        EXPECT_EQ(Flatten(reply).Member("v"), value) << reply;
        // The braces build {"rows":[{"v":...}]}, so the value is quoted twice: within its record
        // and again in the outer list.
        const std::string inRecord = nlohmann::ordered_json{{"rows", {{{"v", value}}}}}.dump();
        EXPECT_EQ(Flatten(inRecord).Records().at(0).Member("v"), value) << inRecord;
    }
}

TEST(ReplyFlatteningTest, TextFormOfOtherValues)
{
    const FlatReply reply = Flatten(R"({"i":3,"f":1.5,"t":true,"n":null,"o":{"k":[1,"x"]},)"
                                    R"("rows":[7,"s",{"inner":[1,2],"obj":{"k":"v"},"nul":null}]})");
    // Null becomes empty text. Objects and arrays that are not spread into records stay as JSON
    // text, and the last element is a list inside the list, hence the call to WriteCommaList.
    EXPECT_EQ(reply.Items(), (Items{"i=3", "f=1.5", "t=true", "n=", R"(o={"k":[1,"x"]})", "7", "s",
                                    WriteCommaList({"inner=[1,2]", R"(obj={"k":"v"})", "nul="})}));
}

TEST(ReplyFlatteningTest, EmptyTextGivesNothingToRead)
{
    // Empty text is accepted and gives the same result as an empty object, whereas text of blanks
    // alone is refused as not JSON.
    EXPECT_EQ(FlattenReply(""), "");
    EXPECT_TRUE(Flatten("").Empty());
    EXPECT_EQ(Flatten("").Member("result"), "");
    EXPECT_EQ(FlattenReply("{}"), "");
}

TEST(ReplyFlatteningTest, RefusesWhatIsNotAJsonObject)
{
    // A reply that is just a JSON string is taken as the server's refusal, and its text must reach
    // the error message.
    const struct
    {
        std::string reply;
        std::string message;
    } cases[] = {
        {"<html>Server error</html>", "not JSON"},
        {R"({"result":"tr)", "not JSON"},
        {"   ", "not JSON"},
        {"{\"a\":\"\xFF\"}", "not JSON"}, // invalid UTF-8
        {"{} {}", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {"\"too many attempts, wait 15 s\"", "refused the request: too many attempts, wait 15 s"},
        {"42", "not a JSON object"},
        {"null", "not a JSON object"},
        {std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
    };
    // Only ReplyError is caught, so any other exception type fails the test.
    for (const auto& c : cases) {
        try {
            FlattenReply(c.reply);
            ADD_FAILURE() << "accepted " << c.reply;
        } catch (const ReplyError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ReplyFlatteningTest, LimitsLeaveRoomForRealReplies)
{
    std::string nested = R"({"rows":[{"deep":)";
    // The outer object, the array and the row take three levels, so these brackets bring the total
    // to kMaxReplyNesting - 1, just inside the limit.
    for (int i = 0; i < kMaxReplyNesting - 4; ++i)
        nested += "[";
    nested += "1";
    for (int i = 0; i < kMaxReplyNesting - 4; ++i)
        nested += "]";
    nested += "}]}";
    EXPECT_NO_THROW(FlattenReply(nested));

    nlohmann::ordered_json wide;
    // Exactly the limit must pass; the single member added afterwards must be refused.
    for (std::size_t i = 0; i < kMaxMembersPerObject; ++i)
        wide[std::string("m").append(std::to_string(i))] = i; // not "m" + ...: GCC 12 -Wrestrict at -O3
    EXPECT_EQ(Flatten(wide.dump()).Items().size(), kMaxMembersPerObject);
    wide["one-more"] = 0;
    EXPECT_THROW(FlattenReply(wide.dump()), ReplyError);
}

TEST(ReplyFlatteningTest, NastyBodiesNeverCrash)
{
    // Nesting this deep could use up the stack of a parser that recurses without a limit.
    const std::string deep = std::string(200000, '[');
    // The inputs mix broken UTF-8, cut-off JSON, huge numbers and a NUL inside a string. Two go
    // through ScrambleText first, so bad content is also tried in scrambled form.
    const std::string inputs[] = {
        "",
        "\xFF\xFE\x00\x01",
        "{\"a\":\"\xC3\x28\"}",
        "{\"\xED\xA0\x80\":1}",
        R"({"a":"\ud800"})",
        "{\"rows\":[{\"a\":" + deep,
        deep,
        ScrambleText("{\"rows\":[" + deep),
        R"({"result":"true")",
        R"({"n":1e999999})",
        R"({"n":-123456789012345678901234567890})",
        std::string("{\"a\":\"x\0y\"}", 12),
        "\"\"\"\"\",,,\",\r\n\t",
        ScrambleText("{\"a\":\"\xFF\"}"),
    };
    for (const auto& input : inputs)
        EXPECT_TRUE(test::ExerciseReplyPath(input));
}

} // namespace
} // namespace zorvane::protocol

/*
 * Pins down what DownloadIndex::Parse makes of a part index, and that it agrees with PartDigest,
 * which produces the index lines. Two table-driven tests feed Parse raw text: one compares the
 * parts it returns, the other checks that bad text gives an error and no parts. The last test goes
 * the whole way round, from bytes through PartDigest and IndexLine back into Parse.
 */
#include "package/DownloadIndex.h"
#include "protocol/PartDigest.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

using protocol::PartDigest;

const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"; // "abc"
// What FinishHex gives when no bytes were fed; the last test relies on this to see that a finished
// digest has been reset.
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Works on its own copy, so the shared kAbc stays lower case. The cast to unsigned char matters
// because std::toupper is undefined for negative char values.
std::string Upper(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(DownloadIndexTest, ReadsNamesWithAndWithoutDigests)
{
    using Parts = std::vector<std::pair<std::string, std::string>>; // name, digest
    struct Case
    {
        const char* What;
        std::string Text;
        Parts Expected;
    } cases[] = {
        {"names only, as older services wrote them",
         "bin.001\r\nbin.002\r\n",
         {{"bin.001", ""}, {"bin.002", ""}}},
        {"names only, LF and no final line end", "bin.001\nbin.002", {{"bin.001", ""}, {"bin.002", ""}}},
        {"names only, trailing blanks", "bin.001 \t\r\n", {{"bin.001", ""}}},
        {"an empty line is a part",
         "bin.001\r\n\r\nbin.003\r\n",
         {{"bin.001", ""}, {"", ""}, {"bin.003", ""}}},
        {"digests",
         "bin.001 " + kAbc + "\r\nbin.002 " + kEmpty + "\r\n",
         {{"bin.001", kAbc}, {"bin.002", kEmpty}}},
        {"an upper-case digest is read in lower case",
         "bin.001 " + Upper(kAbc) + "\r\n",
         {{"bin.001", kAbc}}},
        {"the digest follows the last space", "my bin.001 " + kAbc + "  \r\n", {{"my bin.001", kAbc}}},
    };
    for (const auto& c : cases) {
        const auto index = DownloadIndex::Parse(c.Text);
        ASSERT_TRUE(index.Ok) << c.What << ": " << index.Error;
        Parts parts;
        for (const auto& part : index.Parts)
            parts.emplace_back(part.Name, part.Sha256);
        // Compares count, order, names and digests in one go; a part without a digest must carry
        // an empty string.
        EXPECT_EQ(parts, c.Expected) << c.What;
    }
}

// A space makes a line claim a digest: "my bin.002" fails because "bin.002" is taken for one,
// while a bare "bin.002" fails only because other lines carry digests.
TEST(DownloadIndexTest, RefusesWhatIsNotAnIndex)
{
    struct Case
    {
        const char* What;
        // The binary case passes its length, 7 + 1 + 2 = 10, since a plain literal would end at
        // the NUL and leave the valid index "bin.001".
        std::string Text;
        std::string Error; // how it begins; empty: any reason
    } cases[] = {
        {"empty", "", "it lists no parts"},
        {"binary", std::string("bin.001\0\r\n", 10), "it is not text"},
        {"a digest one digit short", "bin.001 " + kAbc.substr(1) + "\r\n",
         "line 1 has \"" + kAbc.substr(1) + "\" where a SHA-256 digest of 64 hex digits belongs"},
        {"a digest one digit long", "bin.001 " + kAbc + "0\r\n", ""},
        {"a digest that is not hex", "bin.001 " + kAbc.substr(0, 63) + "g\r\n", ""},
        {"a name with a space and no digest", "bin.001\r\nmy bin.002\r\n", "line 2 has \"bin.002\" where"},
        {"a line without its digest among others", "bin.001 " + kAbc + "\r\nbin.002\r\nbin.003 " + kAbc,
         "only 2 of its 3 lines carry a SHA-256 digest"},
    };
    for (const auto& c : cases) {
        const auto index = DownloadIndex::Parse(c.Text);
        EXPECT_FALSE(index.Ok) << c.What;
        // Holds even when earlier lines were good, so a caller never gets a partial list.
        EXPECT_TRUE(index.Parts.empty()) << c.What;
        EXPECT_FALSE(index.Error.empty()) << c.What;
        if (!c.Error.empty()) {
            // rfind from position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(index.Error.rfind(c.Error, 0), 0u) << c.What << ": " << index.Error;
        }
    }
}

// What the service writes is what the installer reads, and the digest is SHA-256.
TEST(DownloadIndexTest, APublishedLineReadsBack)
{
    // Fed in two pieces to show that the digest does not depend on how the bytes are split.
    PartDigest digest;
    digest.Update(std::span(reinterpret_cast<const std::uint8_t*>("ab"), 2));
    digest.Update(std::span(reinterpret_cast<const std::uint8_t*>("c"), 1));
    const std::string abc = digest.FinishHex();
    EXPECT_EQ(abc, kAbc);
    EXPECT_EQ(digest.FinishHex(), kEmpty); // starts afresh

    const auto index = DownloadIndex::Parse(PartDigest::IndexLine("comp.001", abc) + "\r\n");
    ASSERT_TRUE(index.Ok) << index.Error;
    EXPECT_EQ(index.Parts.at(0).Name, "comp.001");
    EXPECT_EQ(index.Parts.at(0).Sha256, kAbc);
}

} // namespace
} // namespace zorvane

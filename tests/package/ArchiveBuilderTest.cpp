#include "package/ArchiveBuilder.h"
#include "protocol/PackageCipher.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using protocol::PackageCipher;

std::string Enciphered(const std::string& plain)
{
    const auto bytes = PackageCipher::Transform(
        "k_3", PackageCipher::Direction::Encipher,
        std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    return {bytes.begin(), bytes.end()};
}

// The chaining runs on across the parts wherever they are cut: inside a block, on a block
// boundary, in empty parts, with the short final block alone in the last part, across the slices
// the threads share out (a mebibyte each), on one thread and on several.
TEST(ArchiveBuilderTest, PartsCutAnywhereDecipherAsOneStream)
{
    constexpr std::size_t kMiB = 1 << 20;
    std::string plain(3 * kMiB + 4096 + 7, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 31 % 251);
    const std::string cipher = Enciphered(plain);
    const struct
    {
        const char* What;
        std::vector<std::size_t> Sizes; // of each part but the last, which takes the rest
    } cases[] = {
        {"one part", {}},
        {"a single byte first", {1}},
        {"cut inside blocks", {15, 1, 17, 1000, kMiB - 3, 5}},
        {"cut on block and slice boundaries", {16, 32, kMiB - 48, kMiB, 2048}},
        {"empty parts between", {0, 100, 0, 0, kMiB, 0}},
        {"the short final block alone", {3 * kMiB + 4096}},
        {"an empty last part", {3 * kMiB + 4096 + 7}},
    };
    for (const unsigned threads : {1u, 3u}) {
        for (const auto& c : cases) {
            test::TempFolder folder;
            std::vector<fs::path> parts;
            std::size_t at = 0;
            for (std::size_t i = 0; i <= c.Sizes.size(); ++i) {
                const std::size_t size = i < c.Sizes.size() ? c.Sizes[i] : cipher.size() - at;
                parts.push_back(folder.Write("bin." + std::to_string(100 + i), cipher.substr(at, size)));
                at += size;
            }
            const auto archive = folder.Path() / "bin.zip.partial";
            ArchiveBuilder builder(archive, "k_3", threads);
            for (const auto& part : parts)
                builder.Add(part);
            const auto outcome = builder.Finish({});
            ASSERT_TRUE(outcome.Ok()) << c.What << ", threads " << threads;
            EXPECT_TRUE(test::ReadFile(archive) == plain) << c.What << ", threads " << threads;
        }
    }
    // Shorter than one block: only the final partial block.
    for (const std::string& shortPlain : {std::string(), std::string("zip")}) {
        test::TempFolder folder;
        const auto archive = folder.Path() / "bin.zip.partial";
        ArchiveBuilder builder(archive, "k_3", 2);
        builder.Add(folder.Write("bin.001", Enciphered(shortPlain)));
        ASSERT_TRUE(builder.Finish({}).Ok());
        EXPECT_EQ(test::ReadFile(archive), shortPlain);
    }
}

// Whatever stops the builder before its archive is whole, no temporary file stays behind, and
// what the caller put in its place is left alone.
TEST(ArchiveBuilderTest, AnUnfinishedArchiveIsDeleted)
{
    using Failure = ArchiveBuilder::Failure;
    const std::string cipher = Enciphered(std::string(3 * 1500000, 'z'));
    const struct
    {
        const char* What;
        bool Blocked;     // a folder where the temporary file goes
        bool MissingPart; // the second of three parts is not there
        bool Finished;    // Finish is called at all
        Failure Expected;
    } cases[] = {
        {"a part missing", false, true, true, Failure::Missing},
        {"the temporary file cannot be made", true, false, true, Failure::Create},
        {"given up before the end", false, false, false, Failure::None},
    };
    // The parts are large enough to keep several threads busy when the builder is given up.
    for (const auto& c : cases) {
        test::TempFolder folder;
        const auto archive = folder.Path() / "bin.zip.partial";
        if (c.Blocked)
            fs::create_directories(archive);
        std::vector<fs::path> parts;
        for (unsigned i = 0; i < 3; ++i) {
            parts.push_back(folder.Path() / ("bin.00" + std::to_string(i + 1)));
            if (!(c.MissingPart && i == 1))
                folder.Write(parts.back().filename().string(), cipher.substr(i * 1500000, 1500000));
        }
        {
            ArchiveBuilder builder(archive, "k_3", 3);
            for (const auto& part : parts)
                builder.Add(part);
            if (c.Finished) {
                const auto outcome = builder.Finish({});
                EXPECT_EQ(outcome.What, c.Expected) << c.What;
                if (c.Expected == Failure::Missing) {
                    EXPECT_EQ(outcome.File, parts[1]) << c.What;
                }
            }
        }
        EXPECT_EQ(fs::exists(archive), c.Blocked) << c.What;
        EXPECT_EQ(fs::is_directory(archive), c.Blocked) << c.What;
    }
}

// A full disk: the write fails, the builder says so and leaves no file of its own behind.
TEST(ArchiveBuilderTest, AFullDiskIsAWriteFailure)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    test::TempFolder folder;
    const auto archive = folder.Path() / "bin.zip.partial";
    fs::create_symlink("/dev/full", archive);
    {
        ArchiveBuilder builder(archive, "k_3", 2);
        builder.Add(folder.Write("bin.001", Enciphered(std::string(3 << 20, 'f'))));
        const auto outcome = builder.Finish({});
        EXPECT_EQ(outcome.What, ArchiveBuilder::Failure::Write);
        EXPECT_EQ(outcome.File, archive);
        // The system's reason comes along, so that the caller can name it.
        EXPECT_EQ(outcome.Error, std::errc::no_space_on_device);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(archive)));
}

// The system refuses a thread part way through starting them: the ones that started are stopped
// and joined (a joinable thread left behind would end the program), and Finish says why.
TEST(ArchiveBuilderTest, AThreadThatCannotStartIsAFailureNotAnEnd)
{
    for (const int refused : {1, 3, 4}) {
        test::TempFolder folder;
        const auto archive = folder.Path() / "bin.zip.partial";
        int started = 0;
        const ArchiveBuilder::ThreadStart start = [&](std::function<void()> body) {
            if (++started == refused)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        };
        {
            ArchiveBuilder builder(archive, "k_3", 3, start);
            builder.Add(folder.Write("bin.001", Enciphered("some data")));
            const auto outcome = builder.Finish({});
            EXPECT_EQ(outcome.What, ArchiveBuilder::Failure::Threads) << refused;
            EXPECT_EQ(outcome.Error, std::errc::resource_unavailable_try_again) << refused;
        }
        EXPECT_FALSE(fs::exists(archive)) << refused;
    }
}

} // namespace
} // namespace zorvane

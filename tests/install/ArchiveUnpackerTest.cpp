/*
 * Builds small zip archives, unpacks them with ArchiveUnpacker::UnpackArchive and checks both the
 * result and the files on disk. Failure takes two forms: an archive with a hostile entry comes
 * back with Ok false and an Error text, while a file that cannot be read as an archive raises
 * ArchiveError. The target lies inside a temporary folder, so that a file written beside or above
 * it can be looked for.
 */
#include "install/ArchiveUnpacker.h"
#include "common/Errors.h"
#include "support/TempFolder.h"
#include "support/ZipBuilder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

TEST(ArchiveUnpackerTest, ExtractsFilesAndFoldersAndReportsEachEntry)
{
    test::TempFolder folder;
    const auto zip = folder.Path() / "a.zip";
    test::ZipBuilder()
        .Folder("sub/")
        .File("sub/x.txt", "hello")
        .File("top.txt", "")
        .File("win\\style.txt", "w")
        .Write(zip);
    // The archive's top.txt is empty, so this text is gone afterwards only if the old file is
    // truncated.
    folder.Write("out/top.txt", "old content is replaced");

    int steps = 0;
    const auto result = ArchiveUnpacker::UnpackArchive(zip, folder.Path() / "out", [&] { ++steps; });
    EXPECT_TRUE(result.Ok) << result.Error;
    // The folder entry counts too: sub/ and three files make four.
    EXPECT_EQ(result.Entries, 4);
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(test::ReadFile(folder.Path() / "out/sub/x.txt"), "hello");
    EXPECT_EQ(test::ReadFile(folder.Path() / "out/top.txt"), "");
    EXPECT_EQ(test::ReadFile(folder.Path() / "out/win/style.txt"), "w");
}

TEST(ArchiveUnpackerTest, HostileEntriesNeverLeaveTheTargetFolder)
{
    struct Case
    {
        const char* What;
        test::ZipBuilder Zip;
    };
    std::vector<Case> cases;
    cases.push_back({"dot-dot", test::ZipBuilder().File("ok.txt", "1").File("../escaped.txt", "x")});
    cases.push_back({"nested dot-dot", test::ZipBuilder().File("a/../../escaped.txt", "x")});
    cases.push_back({"backslash dot-dot", test::ZipBuilder().File("..\\escaped.txt", "x")});
    cases.push_back({"absolute", test::ZipBuilder().File("/tmp/escaped-zorvane.txt", "x")});
    cases.push_back({"drive", test::ZipBuilder().File("C:/escaped.txt", "x")});
    cases.push_back({"symlink out then write through it",
                     test::ZipBuilder().Symlink("link", "..").File("link/escaped.txt", "x")});

    for (auto& c : cases) {
        test::TempFolder folder;
        const auto zip = folder.Path() / "evil.zip";
        c.Zip.Write(zip);
        // Two levels down, so that a climb out of the target still ends in the temporary folder:
        // out/a/../../escaped.txt is inside/escaped.txt.
        const auto out = folder.Path() / "inside" / "out";
        std::filesystem::create_directories(out);
        const auto result = ArchiveUnpacker::UnpackArchive(zip, out);
        EXPECT_FALSE(result.Ok) << c.What;
        EXPECT_FALSE(result.Error.empty()) << c.What;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "inside" / "escaped.txt")) << c.What;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "escaped.txt")) << c.What;
        EXPECT_FALSE(std::filesystem::exists("/tmp/escaped-zorvane.txt")) << c.What;
        // The link must not stay either, even with nothing written through it.
        EXPECT_FALSE(std::filesystem::is_symlink(out / "link")) << c.What;
    }
}

TEST(ArchiveUnpackerTest, UnreadableArchivesRaise)
{
    test::TempFolder folder;
    folder.Write("empty.zip", "");
    folder.Write("text.zip", "this is not a zip archive at all");
    // missing.zip is not written above, so a path that cannot be opened must raise as well.
    for (const char* name : {"empty.zip", "text.zip", "missing.zip"})
        EXPECT_THROW(ArchiveUnpacker::UnpackArchive(folder.Path() / name, folder.Path() / "out"),
                     ArchiveError)
            << name;
}

} // namespace
} // namespace zorvane

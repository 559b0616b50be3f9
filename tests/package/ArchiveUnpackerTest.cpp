#include "package/ArchiveUnpacker.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "support/PackageServer.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"
#include "support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <span>
#include <string_view>
#include <thread>

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Kind = PackageOutcome::Kind;
using Names = std::vector<std::string>;

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// The archive's bytes handed over `chunk` at a time, as the downloader hands its deciphered parts,
// then moved into place.
struct Streamed
{
    PackageOutcome Result;
    bool CannotStream = false;
};
Streamed StreamArchive(const fs::path& zip, const fs::path& out, ArchiveLimits limits, std::size_t chunk)
{
    ArchiveUnpacker unpacker(zip, out, limits);
    if (auto begun = unpacker.BeginStream(); !begun.Ok())
        return {begun, false};
    const std::string bytes = test::ReadFile(zip);
    unpacker.SetSizeBound(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const auto piece = std::string_view(bytes).substr(at, chunk);
        if (!unpacker.Feed(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size())))
            break;
    }
    auto ended = unpacker.EndStream();
    if (!ended.Ok())
        return {ended, unpacker.CannotStream()};
    return {unpacker.Install(), false};
}

// As the downloader goes: what cannot stream is read whole by its directory.
PackageOutcome StreamOrWhole(const fs::path& zip, const fs::path& out, ArchiveLimits limits)
{
    const auto streamed = StreamArchive(zip, out, limits, 4096);
    if (!streamed.CannotStream)
        return streamed.Result;
    return ArchiveUnpacker::UnpackArchive(zip, out, {}, limits);
}

// One reader, or the archive cut into stretches read side by side (3 for 5 entries; 4 for more
// entries than that): the same files, and the progress told of every entry on the caller's thread.
TEST(ArchiveUnpackerTest, ExtractsFilesAndFoldersAndReportsEachEntry)
{
    for (const unsigned threads : {1u, 3u}) {
        test::TempFolder folder;
        const auto zip = folder.Path() / "a.zip";
        test::ZipBuilder()
            .Folder("sub/")
            .File("sub/x.txt", "hello")
            .File("top.txt", "")
            .File("win\\style.txt", "w")
            .Program("tool", "#!/bin/sh\n")
            .Write(zip);
        folder.Write("out/top.txt", "old content is replaced");

        int steps = 0;
        const auto caller = std::this_thread::get_id();
        bool elsewhere = false;
        const auto result =
            ArchiveUnpacker::UnpackArchive(zip, folder.Path() / "out",
                                           [&] {
                                               ++steps;
                                               elsewhere = elsewhere || std::this_thread::get_id() != caller;
                                           },
                                           {100, 1 << 30, threads});
        EXPECT_TRUE(result.Ok()) << result.Text;
        EXPECT_EQ(steps, 5);
        EXPECT_FALSE(elsewhere);
        // The mode comes from the archive's directory, whichever reader took the entry.
        const auto mode = [&](const char* name) {
            return fs::status(folder.Path() / "out" / name).permissions();
        };
        EXPECT_NE(mode("tool") & fs::perms::owner_exec, fs::perms::none) << threads;
        EXPECT_EQ(mode("top.txt") & fs::perms::owner_exec, fs::perms::none) << threads;
        EXPECT_EQ(test::ReadFile(folder.Path() / "out/sub/x.txt"), "hello");
        EXPECT_EQ(test::ReadFile(folder.Path() / "out/top.txt"), "");
        EXPECT_EQ(test::ReadFile(folder.Path() / "out/win/style.txt"), "w");
        EXPECT_EQ(test::Listing(folder.Path() / "out"),
                  (Names{"sub/", "sub/x.txt", "tool", "top.txt", "win/", "win/style.txt"}));
    }
    test::TempFolder folder;
    const auto zip = folder.Path() / "many.zip";
    test::ZipBuilder many;
    for (int i = 0; i < 40; ++i)
        many.File("f" + std::to_string(i),
                  std::string(static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26)));
    many.Write(zip);
    const auto result = ArchiveUnpacker::UnpackArchive(zip, folder.Path() / "out", {}, {100000, 1 << 30, 4});
    ASSERT_TRUE(result.Ok()) << result.Text;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(test::ReadFile(folder.Path() / "out" / ("f" + std::to_string(i))),
                  std::string(static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26)));
    }
}

// The same archive as a stream, in pieces of one byte, of a few bytes and whole: every header,
// descriptor and block boundary falls somewhere inside a piece once.
TEST(ArchiveUnpackerTest, UnpacksAnArchiveAsItsBytesArrive)
{
    for (const std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
        test::TempFolder folder;
        const auto zip = folder.Path() / "a.zip";
        test::ZipBuilder()
            .Folder("sub/")
            .File("sub/x.txt", "hello")
            .File("top.txt", "")
            .File("big.txt", std::string(300000, 'b') + std::string(5000, 'c'))
            .Program("tool", "#!/bin/sh\n")
            .Write(zip);
        folder.Write("out/top.txt", "old content is replaced");
        const auto streamed = StreamArchive(zip, folder.Path() / "out", {1000000, 1 << 30}, chunk);
        ASSERT_TRUE(streamed.Result.Ok()) << chunk << ": " << streamed.Result.Text;
        EXPECT_EQ(test::ReadFile(folder.Path() / "out/sub/x.txt"), "hello");
        EXPECT_EQ(test::ReadFile(folder.Path() / "out/top.txt"), "");
        EXPECT_EQ(test::ReadFile(folder.Path() / "out/big.txt"),
                  std::string(300000, 'b') + std::string(5000, 'c'));
        EXPECT_NE(fs::status(folder.Path() / "out/tool").permissions() & fs::perms::owner_exec,
                  fs::perms::none);
        EXPECT_EQ(test::Listing(folder.Path() / "out"),
                  (Names{"big.txt", "sub/", "sub/x.txt", "tool", "top.txt"}));
    }
}

// A central directory that disagrees with what came before it, and an archive that can be read
// only by its directory: nothing is moved into place; the second is handed to the other reader.
TEST(ArchiveUnpackerTest, AStreamIsCheckedAgainstItsCentralDirectory)
{
    const std::string zip = test::ZipBytes({{"a.txt", "first"}, {"d.txt", std::string(2000, 'd')}});
    const auto changed = [&](const std::function<void(test::ZipLayout&)>& change) {
        auto layout = test::SplitZip(zip);
        change(layout);
        return test::JoinZip(layout);
    };
    const auto patch = [](std::string& record, std::size_t at, std::uint32_t delta) {
        record[at] = static_cast<char>(record[at] + delta);
    };
    struct Case
    {
        const char* What;
        std::string Bytes;
        bool CannotStream = false;
    } cases[] = {
        {"another name", changed([&](auto& l) { patch(l.Records[1], 46, 1); })},
        {"another size", changed([&](auto& l) { patch(l.Records[1], 24, 1); })},
        {"another packed size", changed([&](auto& l) { patch(l.Records[1], 20, 1); })},
        {"another CRC", changed([&](auto& l) { patch(l.Records[1], 16, 1); })},
        {"an entry more", changed([&](auto& l) { l.Records.push_back(l.Records[1]); })},
        {"an entry less", changed([&](auto& l) { l.Records.pop_back(); })},
        {"bytes between the entries and the directory", changed([&](auto& l) { l.Entries += "PK"; })},
        {"stored entries with their sizes after the data",
         test::StoredAfterDataZip({{"a.txt", "first"}, {"d.txt", "second"}}), true},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const auto archive = folder.Path() / "p.zip";
        WriteBytes(archive, c.Bytes);
        folder.Write("out/a.txt", "the user's");
        const auto streamed = StreamArchive(archive, folder.Path() / "out", {}, 5);
        EXPECT_FALSE(streamed.Result.Ok()) << c.What;
        EXPECT_EQ(streamed.CannotStream, c.CannotStream) << c.What << ": " << streamed.Result.Text;
        if (!c.CannotStream) {
            EXPECT_EQ(streamed.Result.Result, Kind::Damaged) << c.What << ": " << streamed.Result.Text;
        }
        EXPECT_EQ(test::Listing(folder.Path() / "out"), Names{"a.txt"}) << c.What;
        EXPECT_EQ(test::ReadFile(folder.Path() / "out/a.txt"), "the user's") << c.What;
        if (c.CannotStream) {
            const auto whole = ArchiveUnpacker::UnpackArchive(archive, folder.Path() / "out");
            ASSERT_TRUE(whole.Ok()) << c.What << ": " << whole.Text;
            EXPECT_EQ(test::ReadFile(folder.Path() / "out/d.txt"), "second");
        }
    }
}

// The stream's unpacker hands the staging folder to the reader that takes over: when it goes, it
// does not take the other's staged files with it.
TEST(ArchiveUnpackerTest, TheStreamLeavesTheStagingFolderToTheReaderThatTakesOver)
{
    test::TempFolder folder;
    const auto archive = folder.Path() / "p.zip";
    WriteBytes(archive, test::StoredAfterDataZip({{"a.txt", "first"}, {"d.txt", "second"}}));
    const auto out = folder.Path() / "out";
    auto stream = std::make_unique<ArchiveUnpacker>(archive, out);
    ASSERT_TRUE(stream->BeginStream().Ok());
    const std::string bytes = test::ReadFile(archive);
    stream->Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_FALSE(stream->EndStream().Ok());
    ASSERT_TRUE(stream->CannotStream());
    stream->GiveUpStaging();

    ArchiveUnpacker whole(archive, out);
    ASSERT_TRUE(whole.Verify().Ok());
    stream.reset();
    const auto installed = whole.Install();
    ASSERT_TRUE(installed.Ok()) << installed.Text;
    EXPECT_EQ(test::Listing(out), (Names{"a.txt", "d.txt"}));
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
        const auto out = folder.Path() / "inside" / "out";
        std::filesystem::create_directories(out);
        const auto result = ArchiveUnpacker::UnpackArchive(zip, out);
        EXPECT_FALSE(result.Ok()) << c.What;
        EXPECT_EQ(result.Result, Kind::Refused) << c.What;
        EXPECT_FALSE(result.Text.empty()) << c.What;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "inside" / "escaped.txt")) << c.What;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "escaped.txt")) << c.What;
        EXPECT_FALSE(std::filesystem::exists("/tmp/escaped-zorvane.txt")) << c.What;
        EXPECT_EQ(test::Listing(out), Names{}) << c.What;
    }
}

// Every refusal and every kind of damage leaves the output folder exactly as it was: what the
// archive holds before the bad entry is not extracted either.
TEST(ArchiveUnpackerTest, ARefusedOrDamagedArchiveExtractsNothing)
{
    const std::string text(3000, 't');
    struct Case
    {
        const char* What;
        std::function<void(const fs::path& zip)> Make;
        Kind Expected;
        ArchiveLimits Limits = {};
    } cases[] = {
        {"a flipped byte in stored data (bad CRC)",
         [&](const fs::path& zip) {
             test::ZipBuilder()
                 .Stored()
                 .File("good.txt", "good")
                 .File("data.txt", "0123456789abcdef")
                 .Write(zip);
             test::ReplaceInFile(zip, "0123456789abcdef", "0123456789abcdeF");
         },
         Kind::Damaged},
        {"a wrong CRC on deflated data",
         [&](const fs::path& zip) {
             test::ZipBuilder().File("good.txt", "good").File("data.txt", text).Write(zip);
             test::PatchZipEntry(zip, "data.txt", test::ZipField::Crc, 0x12345678);
         },
         Kind::Damaged},
        {"a stored entry of the wrong size",
         [&](const fs::path& zip) {
             test::ZipBuilder().Stored().File("good.txt", "good").File("data.txt", "0123456789").Write(zip);
             test::PatchZipEntry(zip, "data.txt", test::ZipField::Size, 11);
         },
         Kind::Damaged},
        {"a deflated entry of the wrong size",
         [&](const fs::path& zip) {
             test::ZipBuilder().File("good.txt", "good").File("data.txt", text).Write(zip);
             test::PatchZipEntry(zip, "data.txt", test::ZipField::Size, 2999);
         },
         Kind::Damaged},
        {"a FIFO after good entries",
         [](const fs::path& zip) { test::ZipBuilder().File("good.txt", "good").Fifo("pipe").Write(zip); },
         Kind::Refused},
        {"a NUL in a name",
         [](const fs::path& zip) {
             test::ZipBuilder().File("good.txt", "good").File("evil#.txt", "x").Write(zip);
             test::ReplaceInFile(zip, "evil#.txt", std::string("evil\0.txt", 9));
         },
         Kind::Refused},
        {"a line break in a name",
         [](const fs::path& zip) {
             test::ZipBuilder().File("good.txt", "good").File("a\nb.txt", "x").Write(zip);
         },
         Kind::Refused},
        {"an empty archive", [](const fs::path& zip) { test::ZipBuilder().Write(zip); }, Kind::Refused},
        {"a bomb over the ratio",
         [](const fs::path& zip) {
             test::ZipBuilder().File("good.txt", "good").File("zeros", std::string(200000, '\0')).Write(zip);
         },
         Kind::Refused, ArchiveLimits{100, 1 << 30}},
        {"a bomb over the total",
         [](const fs::path& zip) {
             test::ZipBuilder().File("good.txt", "good").File("big", std::string(5000, 'b')).Write(zip);
         },
         Kind::Refused, ArchiveLimits{100, 4096}},
        {"the same file twice",
         [](const fs::path& zip) { test::ZipBuilder().File("a.txt", "1").File("a.txt", "2").Write(zip); },
         Kind::Refused},
        {"the staging folder's name",
         [](const fs::path& zip) { test::ZipBuilder().File(".zorvane-unpacking/x", "1").Write(zip); },
         Kind::Refused},
        {"not a ZIP archive", [](const fs::path& zip) { WriteBytes(zip, "plain text"); }, Kind::Damaged},
        {"an empty file", [](const fs::path& zip) { WriteBytes(zip, ""); }, Kind::Damaged},
        {"cut short",
         [](const fs::path& zip) {
             test::ZipBuilder().File("good.txt", "good").Write(zip);
             fs::resize_file(zip, fs::file_size(zip) - 10);
         },
         Kind::Damaged},
        {"missing", [](const fs::path&) {}, Kind::IoFailed},
    };

    // The damage sits in the second entry: with several threads, in the second stretch. Threads 0
    // stands for the reader of the stream.
    for (const unsigned threads : {1u, 3u, 0u}) {
        for (const auto& c : cases) {
            test::TempFolder folder;
            const auto zip = folder.Path() / "p.zip";
            c.Make(zip);
            if (threads == 0 && !fs::exists(zip))
                continue; // a stream is never missing
            folder.Write("out/good.txt", "the user's");
            ArchiveLimits limits = c.Limits;
            limits.Threads = threads;
            const auto result = threads == 0
                                    ? StreamOrWhole(zip, folder.Path() / "out", limits)
                                    : ArchiveUnpacker::UnpackArchive(zip, folder.Path() / "out", {}, limits);
            const std::string what = std::string(c.What) + ", threads " + std::to_string(threads);
            EXPECT_FALSE(result.Ok()) << what;
            EXPECT_EQ(result.Result, c.Expected) << what << ": " << result.Text;
            EXPECT_FALSE(result.Text.empty()) << what;
            EXPECT_EQ(test::Listing(folder.Path() / "out"), Names{"good.txt"}) << what;
            EXPECT_EQ(test::ReadFile(folder.Path() / "out/good.txt"), "the user's") << what;
        }
    }
}

TEST(ArchiveUnpackerTest, LinksOnDiskAreNeverWrittenThrough)
{
    test::TempFolder folder;
    const auto zip = folder.Path() / "p.zip";
    test::ZipBuilder().File("good.txt", "good").File("linked/x.txt", "x").Write(zip);
    const auto elsewhere = folder.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    const auto out = folder.Path() / "out";
    fs::create_directories(out);
    fs::create_directory_symlink(elsewhere, out / "linked");

    const auto result = ArchiveUnpacker::UnpackArchive(zip, out);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.Result, Kind::Refused);
    EXPECT_EQ(test::Listing(elsewhere), Names{});
    EXPECT_EQ(test::Listing(out), Names{"linked"});

    // A link as the output folder itself is the user's way to the installation: followed.
    fs::create_directory_symlink(elsewhere, folder.Path() / "via-link");
    test::ZipBuilder().File("good.txt", "good").Write(zip);
    ASSERT_TRUE(ArchiveUnpacker::UnpackArchive(zip, folder.Path() / "via-link").Ok());
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "via-link"));
    EXPECT_EQ(test::ReadFile(elsewhere / "good.txt"), "good");
}

// A failure while the files are moved into place takes back what was moved, and the files it
// replaced come back.
TEST(ArchiveUnpackerTest, AFailureWhileInstallingTakesEverythingBack)
{
    test::TempFolder folder;
    const auto zip = folder.Path() / "p.zip";
    test::ZipBuilder().File("a.txt", "new a").File("new/b.txt", "new b").File("z/c.txt", "new c").Write(zip);
    const auto out = folder.Path() / "out";
    folder.Write("out/a.txt", "old a");

    ArchiveUnpacker unpacker(zip, out);
    ASSERT_TRUE(unpacker.Verify().Ok());
    EXPECT_EQ(test::Listing(out), (Names{".zorvane-unpacking/", ".zorvane-unpacking/0",
                                         ".zorvane-unpacking/1", ".zorvane-unpacking/2", "a.txt"}));
    // Something gets in the way of the last file after the archive was verified.
    folder.Write("out/z", "a file where the folder should go");

    const auto result = unpacker.Install();
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(test::Listing(out), (Names{"a.txt", "z"}));
    EXPECT_EQ(test::ReadFile(out / "a.txt"), "old a");
}

// The file a replaced one was kept aside for cannot go back to its place: it is kept beside it
// or, failing that, in the staging folder, which then stays and stops the next unpacking until
// the user has seen to it. Never deleted with the staging folder.
TEST(ArchiveUnpackerTest, AReplacedFileThatCannotBePutBackIsKept)
{
    for (const bool besideToo : {false, true}) {
        test::TempFolder folder;
        const auto zip = folder.Path() / "p.zip";
        test::ZipBuilder().File("a.txt", "new a").File("b.txt", "new b").Write(zip);
        const auto out = folder.Path() / "out";
        folder.Write("out/a.txt", "old a");

        ArchiveUnpacker unpacker(zip, out);
        const auto original = out / "a.txt";
        unpacker.SetRename([&](const fs::path& from, const fs::path& to) {
            const auto refused = std::make_error_code(std::errc::permission_denied);
            // b.txt cannot be placed, so everything is taken back; a.txt's original cannot go back.
            if (to == out / "b.txt")
                return refused;
            if (from.parent_path().filename() == ArchiveUnpacker::kStagingFolder &&
                from.filename().string().starts_with("old-") && (to == original || besideToo))
                return refused;
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec;
        });
        ASSERT_TRUE(unpacker.Verify().Ok());
        const auto result = unpacker.Install();
        EXPECT_FALSE(result.Ok());
        EXPECT_FALSE(fs::exists(out / "b.txt"));
        if (!besideToo) {
            EXPECT_EQ(test::ReadFile(out / "a.txt.zorvane-kept"), "old a");
            EXPECT_NE(result.Text.find("a.txt.zorvane-kept"), std::string::npos) << result.Text;
            continue;
        }
        const auto kept = out / ArchiveUnpacker::kStagingFolder / "old-1";
        EXPECT_NE(result.Text.find(kept.string()), std::string::npos) << result.Text;
        EXPECT_EQ(test::ReadFile(kept), "old a");
        // The next unpacking leaves it alone and says why.
        const auto next = ArchiveUnpacker::UnpackArchive(zip, out);
        EXPECT_FALSE(next.Ok());
        EXPECT_EQ(next.Result, Kind::IoFailed);
        EXPECT_EQ(test::ReadFile(kept), "old a");
    }
}

// Room for the unpacked files is asked for before anything is written; the message says how much.
TEST(ArchiveUnpackerTest, ADiskTooSmallIsToldBeforeAnythingIsWritten)
{
    test::TempFolder folder;
    const auto zip = folder.Path() / "p.zip";
    test::ZipBuilder().File("big.bin", std::string(3 << 20, 'b')).Write(zip);
    folder.Write("out/keep.txt", "kept");
    ArchiveLimits limits;
    limits.MaxRatio = 1 << 20;
    limits.FreeSpace = [](const fs::path&) { return std::optional<std::uint64_t>(1 << 20); };
    const auto result = ArchiveUnpacker::UnpackArchive(zip, folder.Path() / "out", {}, limits);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.Result, Kind::IoFailed);
    EXPECT_EQ(result.Text,
              "Not enough space in " + (folder.Path() / "out").string() + ": 3072 KiB needed, 1024 KiB free");
    EXPECT_EQ(test::Listing(folder.Path() / "out"), Names{"keep.txt"});
    // Large figures in MiB, what is needed rounded up and what is free down.
    EXPECT_EQ(DiskError::Describe(
                  "/d", std::make_error_code(std::errc::no_space_on_device), (std::uint64_t(212) << 20) + 1,
                  [](const fs::path&) { return std::optional<std::uint64_t>((40 << 20) + 5); }),
              "Not enough space in /d: 213 MiB needed, 40 MiB free");
}

// The disk gives out in the middle of a streamed entry (a file size limit of 1 MiB stands in for
// a full disk: EFBIG reads as no space). The message names the room the archive needs, what was
// unpacked and what is still to come (about 3.1 MiB of data that does not pack), not the bytes
// written when it failed (about 1.1 MiB).
TEST(ArchiveUnpackerTest, ADiskThatFillsWhileStreamingNamesTheRoomNeeded)
{
    test::TempFolder folder;
    const auto zip = folder.Path() / "p.zip";
    std::string noise(3 << 20, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1664525 + 1013904223;
        c = static_cast<char>(state >> 24);
    }
    test::ZipBuilder().File("small.txt", std::string(100 << 10, 's')).File("noise.bin", noise).Write(zip);
    const auto out = folder.Path() / "out";
    ArchiveLimits limits;
    limits.FreeSpace = [](const fs::path&) { return std::optional<std::uint64_t>(std::uint64_t(40) << 20); };

    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto signalBefore = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = StreamArchive(zip, out, limits, 64 << 10).Result;
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, signalBefore);

    EXPECT_EQ(result.Result, Kind::IoFailed);
    const std::string head = "Not enough space in " + out.string() + ": ";
    ASSERT_TRUE(result.Text.starts_with(head) && result.Text.ends_with(" KiB needed, 40 MiB free"))
        << result.Text;
    const auto needed = std::stoull(result.Text.substr(head.size()));
    EXPECT_GE(needed, 3100U) << result.Text;
    EXPECT_LE(needed, 3300U) << result.Text;
    EXPECT_EQ(test::Listing(out), Names{});
}

// A link or junction named like the staging folder is removed as a link: what it points to stays.
TEST(ArchiveUnpackerTest, AStagingFolderThatIsALinkIsNeverFollowed)
{
    test::TempFolder folder;
    const auto zip = folder.Path() / "p.zip";
    test::ZipBuilder().File("a.txt", "a").Write(zip);
    folder.Write("target/precious.txt", "mine");
    fs::create_directories(folder.Path() / "out");
    fs::create_directory_symlink(folder.Path() / "target",
                                 folder.Path() / "out" / ArchiveUnpacker::kStagingFolder);
    ASSERT_TRUE(ArchiveUnpacker::UnpackArchive(zip, folder.Path() / "out").Ok());
    EXPECT_EQ(test::ReadFile(folder.Path() / "target/precious.txt"), "mine");
    EXPECT_EQ(test::Listing(folder.Path() / "out"), Names{"a.txt"});
}

TEST(ArchiveUnpackerTest, AStagingFolderLeftByAnInterruptedRunIsCleared)
{
    test::TempFolder folder;
    const auto zip = folder.Path() / "p.zip";
    test::ZipBuilder().File("a.txt", "a").Write(zip);
    folder.Write("out/.zorvane-unpacking/7", "cut off");
    ASSERT_TRUE(ArchiveUnpacker::UnpackArchive(zip, folder.Path() / "out").Ok());
    EXPECT_EQ(test::Listing(folder.Path() / "out"), Names{"a.txt"});
}

// A file to be replaced is held by another program (as Windows reports it): the user is asked,
// and Cancel leaves every file as it was; Retry once the program let go installs everything.
TEST(ArchiveUnpackerTest, AFileInUseIsAskedAboutAndNothingIsHalfReplaced)
{
    for (const auto answer : {PromptButton::Cancel, PromptButton::Retry}) {
        test::TempFolder folder;
        const auto zip = folder.Path() / "p.zip";
        test::ZipBuilder().File("a.txt", "new a").File("b.txt", "new b").Write(zip);
        const auto out = folder.Path() / "out";
        folder.Write("out/a.txt", "old a");
        folder.Write("out/b.txt", "old b");

        test::ScriptedPrompter prompter;
        prompter.Answer(FileInUse::kQuestionId, answer);
        bool held = true;
        FileInUse inUse(
            prompter, [&](std::chrono::milliseconds) {},
            [](const fs::path&) {
                return std::vector<platform::FileHolder>{{7, "zorvaneserver.exe"}};
            });
        ArchiveUnpacker unpacker(zip, out);
        unpacker.SetFileInUse(&inUse);
        unpacker.SetRename([&](const fs::path& from, const fs::path& to) {
            if (from == out / "b.txt" && held)
                return std::error_code(EBUSY, std::generic_category());
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec;
        });
        ASSERT_TRUE(unpacker.Verify().Ok());
        // The user closes the program while the question is up.
        if (answer == PromptButton::Retry)
            prompter.SetOnQuestion([&] { held = false; });
        const auto result = unpacker.Install();

        EXPECT_EQ(prompter.Count(FileInUse::kQuestionId), 1);
        if (answer == PromptButton::Cancel) {
            EXPECT_FALSE(result.Ok());
            EXPECT_NE(result.Text.find("in use by zorvaneserver.exe (process 7)"), std::string::npos)
                << result.Text;
            EXPECT_EQ(test::ReadFile(out / "a.txt"), "old a");
            EXPECT_EQ(test::ReadFile(out / "b.txt"), "old b");
        } else {
            EXPECT_TRUE(result.Ok()) << result.Text;
            EXPECT_EQ(test::ReadFile(out / "a.txt"), "new a");
            EXPECT_EQ(test::ReadFile(out / "b.txt"), "new b");
        }
        EXPECT_EQ(test::Listing(out), (Names{"a.txt", "b.txt"}));
    }
}

// A stop (the command line's pump throws) while the move into place waits for a file in use, in a
// pause between the retries or while the question is up: the whole package is taken back, every
// original byte for byte, no new file or folder stays, the staging folder goes, and the stop goes on.
TEST(ArchiveUnpackerTest, AStopWhileAFileIsInUseTakesThePackageBack)
{
    for (const bool duringQuestion : {false, true}) {
        SCOPED_TRACE(duringQuestion ? "during the question" : "during a retry");
        test::TempFolder folder;
        const auto zip = folder.Path() / "p.zip";
        test::ZipBuilder()
            .File("a.txt", "new a")
            .File("new/c.txt", "new c")
            .File("b.bin", "new b")
            .File("d.txt", "new d")
            .Write(zip);
        const auto out = folder.Path() / "out";
        const std::string originalA("old a\0\xff\r\n", 9);
        const std::string originalB(70000, '\x7f');
        folder.Write("out/a.txt", originalA);
        folder.Write("out/b.bin", originalB);
        folder.Write("out/d.txt", "old d");

        test::ScriptedPrompter prompter;
        int waits = 0;
        FileInUse inUse(
            prompter,
            [&](std::chrono::milliseconds) {
                if (++waits == 2 && !duringQuestion)
                    throw StopRequestedError();
            },
            [](const fs::path&) { return std::vector<platform::FileHolder>{}; });
        if (duringQuestion)
            prompter.SetOnQuestion([] { throw StopRequestedError(); });
        ArchiveUnpacker unpacker(zip, out);
        unpacker.SetFileInUse(&inUse);
        unpacker.SetRename([&](const fs::path& from, const fs::path& to) {
            if (from == out / "b.bin")
                return std::error_code(EBUSY, std::generic_category());
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec;
        });
        ASSERT_TRUE(unpacker.Verify().Ok());
        EXPECT_THROW(unpacker.Install(), StopRequestedError);

        EXPECT_EQ(prompter.Count(FileInUse::kQuestionId), duringQuestion ? 1 : 0);
        EXPECT_EQ(test::ReadFile(out / "a.txt"), originalA);
        EXPECT_EQ(test::ReadFile(out / "b.bin"), originalB);
        EXPECT_EQ(test::ReadFile(out / "d.txt"), "old d");
        EXPECT_EQ(test::Listing(out), (Names{"a.txt", "b.bin", "d.txt"}));
    }
}

// Entry names keep every character: UTF-8 names as they are, other names without the UTF-8 flag
// in the format's code page 437; a name that claims UTF-8 and is not is refused. The same by both
// readers.
TEST(ArchiveUnpackerTest, EntryNamesAreReadInTheirOwnEncoding)
{
    const auto unpack = [](bool stream, const fs::path& zip, const fs::path& out) {
        return stream ? StreamArchive(zip, out, {}, 3).Result : ArchiveUnpacker::UnpackArchive(zip, out);
    };
    for (const bool stream : {false, true}) {
        test::TempFolder folder;
        const auto zip = folder.Path() / "p.zip";
        test::ZipBuilder()
            .File("J\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80.txt", "utf8")
            .File("Xber.txt", "cp437")
            .Write(zip);
        // The ASCII name has no UTF-8 flag; 0x81 is "u" with two dots in code page 437.
        test::ReplaceInFile(zip, "Xber.txt",
                            "\x81"
                            "ber.txt");
        const auto out = folder.Path() / "out";
        const auto result = unpack(stream, zip, out);
        ASSERT_TRUE(result.Ok()) << stream << ": " << result.Text;
        EXPECT_EQ(
            test::ReadFile(out / paths::FromUtf8("J\xC3\xBCrgen") /
                           paths::FromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80.txt")),
            "utf8")
            << stream;
        EXPECT_EQ(test::ReadFile(out / paths::FromUtf8("\xC3\xBC"
                                                       "ber.txt")),
                  "cp437")
            << stream;

        // A name whose flag says UTF-8 but whose bytes are not.
        const auto bad = folder.Path() / "bad.zip";
        test::ZipBuilder().Utf8Names().File("\xC3\xA4.txt", "x").Write(bad);
        test::ReplaceInFile(bad, "\xC3\xA4.txt", "\xC3\x28.txt");
        const auto refused = unpack(stream, bad, folder.Path() / "out2");
        EXPECT_FALSE(refused.Ok()) << stream;
        EXPECT_EQ(refused.Result, Kind::Refused) << stream << ": " << refused.Text;
        EXPECT_FALSE(fs::exists(folder.Path() / "out2" / "\xC3\x28.txt")) << stream;
    }
}

} // namespace
} // namespace zorvane

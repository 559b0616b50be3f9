#pragma once

#include "package/DiskError.h"
#include "package/PackageOutcome.h"
#include "session/FileInUse.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

struct archive;
struct archive_entry;

namespace zorvane {

struct ZipDirectory;

// What an archive may unpack to: at most `MaxRatio` times its own size, and `MaxTotalBytes`.
struct ArchiveLimits
{
    std::uint64_t MaxRatio = 100;
    std::uint64_t MaxTotalBytes = std::uint64_t(16) << 30;
    // How many stretches of the archive are read at once: 0 for one per processor (up to 4) once
    // the archive is large enough to be worth it; any other number splits even a small one.
    unsigned Threads = 0;
    // The room the output folder has: the unpacked size must fit before anything is written.
    DiskError::FreeSpace FreeSpace = DiskError::SystemFreeSpace;
};

// Extracts a ZIP archive below a folder, all or nothing. The archive comes as a stream of bytes
// (BeginStream, Feed, EndStream): each entry is unpacked into the staging folder as it arrives,
// its CRC, its size and the limits checked as the bytes come, and the central directory, last,
// must list exactly what was unpacked. Or the archive is whole on disk: Verify() checks every entry (names,
// types, declared sizes, links already on disk) before anything is written, then reads the whole archive,
// each entry's CRC and size checked, into a hidden staging folder inside the output folder; a
// large archive is read in stretches of consecutive entries on several threads at once.
// Install() then moves the files into place; if that fails, or an exception (a stop) leaves a
// wait for a file in use, what it moved is taken back before the exception goes on. Nothing
// lands outside the output folder, nothing is written through a link, no link is created; links
// on the way to the output folder itself are the user's and are followed.
class ArchiveUnpacker
{
public:
    // Called after every entry read, so that the window can advance its progress bar and stay alive.
    using Progress = std::function<void()>;

    ArchiveUnpacker(std::filesystem::path archive, std::filesystem::path outputFolder,
                    ArchiveLimits limits = {});
    ~ArchiveUnpacker(); // removes the staging folder
    ArchiveUnpacker(const ArchiveUnpacker&) = delete;
    ArchiveUnpacker& operator=(const ArchiveUnpacker&) = delete;

    PackageOutcome Verify(const Progress& progress = {});
    PackageOutcome Install(); // only after a successful Verify() or EndStream()

    // The staging folder is made ready for a stream.
    PackageOutcome BeginStream();
    // The next bytes of the archive, in order, all from one thread. False once the archive is
    // refused or cannot stream: EndStream tells which.
    bool Feed(std::span<const std::uint8_t> bytes);
    // The most the archive can weigh, for its ratio while its bytes come; 0 while not known.
    void SetSizeBound(std::uint64_t bytes) { m_sizeBound = bytes; }
    // The last byte has come: the central directory is compared with what was unpacked.
    PackageOutcome EndStream();
    // The archive cannot be read as a stream: it must be whole on disk for Verify().
    bool CannotStream() const { return m_cannotStream; }
    // The staging folder is removed now and left alone afterwards, so that another unpacker of
    // the same archive can use it.
    void GiveUpStaging();
    // Entries unpacked from the stream so far; read from any thread.
    std::size_t StreamedEntries() const { return m_streamed.load(); }

    // Verify() and Install() in one.
    static PackageOutcome UnpackArchive(const std::filesystem::path& archive,
                                        const std::filesystem::path& outputFolder,
                                        const Progress& progress = {}, ArchiveLimits limits = {});

    // The entry name as a relative native path, or empty when it would leave the target folder.
    static std::filesystem::path SafeEntryPath(const std::string& entryName);

    // The folder below the output folder that holds an unpacking in progress; entries may not use it.
    static constexpr const char* kStagingFolder = ".zorvane-unpacking";
    // A replaced file waits in the staging folder under this prefix until every file is in place.
    static constexpr const char* kKeptPrefix = "old-";

    // Renames a file; tests make it fail.
    using RenameFile =
        std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
    void SetRename(RenameFile rename) { m_rename = std::move(rename); }
    // Retries, then asks, when a file to be replaced is held open by another program.
    void SetFileInUse(FileInUse* inUse) { m_inUse = inUse; }

private:
    struct Planned
    {
        std::filesystem::path Relative;
        bool Folder = false;
        std::filesystem::path Staged; // files only
        std::int64_t MTime = 0;
        bool Executable = false;
    };

    // Consecutive entries, read by one reader.
    struct Stretch
    {
        std::size_t First = 0;
        std::size_t Count = 0;
        bool Last = false; // it also makes sure that no entry follows
    };
    // How a stretch ended: its failure, or that it gave up because an earlier stretch failed.
    struct StretchEnd
    {
        PackageOutcome Outcome;
        bool Stopped = false;
        bool Failed() const { return !Outcome.Ok(); }
    };
    struct Shared;
    class StreamSink;
    // What Install() has done so far, to be taken back on a failure.
    struct Placement
    {
        std::vector<std::filesystem::path> CreatedFolders;
        std::vector<std::filesystem::path> Placed;
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>>
            Saved; // (kept aside, original place)
    };
    // Every file into place, each replaced one kept aside in `done` until the last is placed.
    PackageOutcome Place(Placement& done);
    PackageOutcome Undo(Placement& done, PackageOutcome::Kind kind, std::string error);
    std::string MakeFolders(const std::filesystem::path& relative, Placement& done) const;

    PackageOutcome Fail(PackageOutcome::Kind kind, std::string error);
    // Why an entry's name is refused, or empty; the path it unpacks to in `relative`.
    static void SetStagedAttributes(const Planned& planned);
    static std::string NameProblem(const std::string& name, std::filesystem::path& relative);
    // The staging folder, new and empty, with `room` bytes to spare in the output folder.
    PackageOutcome PrepareStaging(std::uint64_t room);
    PackageOutcome StreamFailure();
    PackageOutcome CheckStreamedAgainstDirectory();
    std::uint64_t StreamLimit() const;
    PackageOutcome CheckDirectory();
    PackageOutcome ReadDirectory(ZipDirectory& directory);
    PackageOutcome JudgeEntries(const ZipDirectory& directory);
    PackageOutcome ReadEntries(const Progress& progress);
    std::vector<Stretch> PlanStretches() const;
    void ReadSideBySide(const std::vector<Stretch>& stretches, std::vector<StretchEnd>& failures,
                        Shared& shared, const Progress& progress);
    StretchEnd ReadStretch(std::size_t number, const Stretch& stretch, Shared& shared,
                           const std::function<void()>& entryRead);
    StretchEnd ReadEntry(std::size_t number, Shared& shared, archive* reader, archive_entry* entry,
                         std::size_t index);
    StretchEnd StageData(std::size_t number, Shared& shared, archive* reader, const std::string& name,
                         const std::filesystem::path& staged, std::uint64_t& written);
    static StretchEnd FailStretch(std::size_t number, Shared& shared, PackageOutcome::Kind kind,
                                  std::string error);
    static bool GivesUp(std::size_t number, const Shared& shared);
    std::string LinkOnTheWay(const std::filesystem::path& relative, bool folder) const;
    void RemoveStaging();
    bool HoldsKeptFiles() const;
    std::error_code Rename(const std::filesystem::path& from, const std::filesystem::path& to);

    std::filesystem::path m_archive;
    std::filesystem::path m_output;
    std::filesystem::path m_staging;
    ArchiveLimits m_limits;
    std::uint64_t m_archiveSize = 0;
    std::uint64_t m_maxTotal = 0;
    std::uint64_t m_unpackedTotal = 0; // what the directory declares
    std::size_t m_directoryEntries = 0;
    // The entries' names as UTF-8, in the order of their local headers.
    std::vector<std::string> m_entryNames;
    std::vector<std::uint64_t> m_weights; // packed and unpacked size of each entry
    std::vector<Planned> m_entries;
    bool m_verified = false;
    bool m_keepStaging = false; // it holds a file that could not be put back
    bool m_stagingGivenUp = false;
    RenameFile m_rename;
    FileInUse* m_inUse = nullptr;
    std::unique_ptr<StreamSink> m_streamSink;
    std::atomic<std::uint64_t> m_sizeBound{0};
    std::atomic<std::size_t> m_streamed{0};
    bool m_cannotStream = false;
};

} // namespace zorvane

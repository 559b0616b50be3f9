#pragma once

#include "package/ArchiveBuilder.h"
#include "package/ArchiveUnpacker.h"
#include "package/DiskError.h"
#include "package/DownloadFiles.h"
#include "package/DownloadIndex.h"
#include "package/DownloadView.h"
#include "package/PackageOutcome.h"
#include "package/PartFetcher.h"
#include "session/EventLog.h"
#include "session/Prompter.h"
#include "session/Settings.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvane {

// Brings one package from the download area and installs it: index part and data parts (reusing
// parts already on disk), deciphered one after the other into a ZIP archive, verified and unpacked. Release
// components and module packages go through the same steps (InstallPackage). The release window
// and the module window each own one, with their own received-byte counter.
class Downloader
{
public:
    // How the log file names the local file: the release window writes "==>  ", the module
    // window " to ".
    enum class LogStyle
    {
        Release,
        Module,
    };

    using Wait = std::function<void(std::chrono::milliseconds)>;

    // One package: where its parts are (the address of any part: the part number is replaced),
    // its files on disk, its key text and the folder it unpacks into.
    struct Package
    {
        std::string Address;
        DownloadFiles Files;
        std::string KeyText;
        std::filesystem::path Target;
        std::string ArchiveSha256; // lower-case hex; empty: the archive's own checks only
        // The deciphered archive's size as the service signed it; the parts weigh exactly as
        // much. Without it a package may weigh Settings::MaxPackageBytes at most.
        std::optional<std::uint64_t> ArchiveSize;
    };

    // The settings are read as each package starts (how many parts at once), so that a change to
    // them counts from the next package on.
    Downloader(DownloadView& view, EventLog& log, const Settings& settings, Prompter& prompter,
               PartFetcher& fetcher, LogStyle style);
    Downloader(DownloadView&, EventLog&, const Settings&&, Prompter&, PartFetcher&, LogStyle) = delete;

    // The memo and bars the work is shown in; the install sequence writes its own lines there.
    DownloadView& View() const { return m_view; }

    // A release component into target folder T.
    // With `archiveSha256` (hex, from getversion) the deciphered archive must match it.
    PackageOutcome InstallComponent(const std::string& serviceBase, const std::string& componentName,
                                    std::string fileId, const std::string& version,
                                    const std::string& subVersion, const std::string& key,
                                    const std::filesystem::path& targetFolder,
                                    const std::string& archiveSha256 = {},
                                    std::optional<std::uint64_t> archiveSize = std::nullopt);
    // The same as a success flag (after its own line or box).
    bool DownloadComponent(const std::string& serviceBase, const std::string& componentName,
                           const std::string& fileId, const std::string& version,
                           const std::string& subVersion, const std::string& key,
                           const std::filesystem::path& targetFolder, const std::string& archiveSha256 = {})
    {
        return InstallComponent(serviceBase, componentName, fileId, version, subVersion, key, targetFolder,
                                archiveSha256)
            .Installed();
    }

    // The steps shared by components and modules, from the parts to the installed files. After a
    // damaged or refused package its download files are deleted, so the next attempt fetches it
    // again; after a failed download the whole parts stay for the next attempt.
    PackageOutcome InstallPackage(const Package& package);

    void ShowDownloadError();

    // Called once for each package, just before its first file is moved into place: what must
    // change only when the installation really changes waits for it.
    void SetBeforePlacing(std::function<void()> beforePlacing) { m_beforePlacing = std::move(beforePlacing); }

    // T + the last path element of the file id, doubled backslashes made single.
    static std::filesystem::path LocalDownloadFile(const std::filesystem::path& targetFolder,
                                                   const std::string& fileId);

    std::uint64_t ReceivedBytes() const { return m_received; }
    void ResetReceivedBytes();

    // Pauses between attempts; tests may shorten them. The default keeps the window alive.
    void SetWait(Wait wait) { m_wait = std::move(wait); }
    // How many data parts are fetched at once (Settings::DownloadConnections); 1 fetches them one
    // after the other.
    unsigned Connections() const { return std::max(1U, m_settings.DownloadConnections); }
    // What an archive may unpack to; tests make it small.
    void SetArchiveLimits(ArchiveLimits limits) { m_limits = std::move(limits); }
    // How the unpackers move files into place; tests make a file busy.
    void SetRename(ArchiveUnpacker::RenameFile rename) { m_rename = std::move(rename); }
    // How much room a folder has; tests make it small.
    void SetFreeSpace(DiskError::FreeSpace freeSpace)
    {
        m_freeSpace = freeSpace;
        m_limits.FreeSpace = std::move(freeSpace);
    }

    static constexpr const char* kFileIoErrorId = "file-io-error";
    static constexpr const char* kCreateFolderId = "create-folder";
    static constexpr const char* kDownloadErrorId = "download-error";

private:
    class PartLines;
    struct PartJob
    {
        std::string Address;
        std::filesystem::path File;
        std::string Sha256;   // from the index; empty when it gives none
        std::size_t Slot = 0; // its place in the order of the lines
    };

    // Why a run of parts stopped at one of them.
    struct PartFailure
    {
        std::size_t Slot = 0;     // the part's place in the order of the lines
        bool Damaged = false;     // it arrived damaged on every attempt
        bool Overran = false;     // it ran past what the package may weigh
        PartFetcher::Result Last; // the last answer for it
        std::string LocalFailure; // the disk failed, not the network: why, in words
    };

    // Nothing when every part came; else the part that could not be fetched, whose lines and
    // those before it are shown then.
    std::optional<PartFailure> FetchParts(const std::vector<PartJob>& jobs, unsigned atOnce,
                                          PartLines& lines);
    PartFetcher::Next AfterAttempt(const PartJob& job, int attempt, const PartFetcher::Result& result,
                                   PartLines& lines, PartFailure& failure);
    bool IsDamaged(const PartJob& job, const PartFetcher::Result& result);
    bool KeepPart(const PartJob& job, const PartFetcher::Result& result, PartLines& lines);
    PackageOutcome ReadIndex(const std::filesystem::path& indexFile, std::vector<DownloadIndex::Part>& parts);
    std::vector<PartJob> PartsToFetch(const std::string& address, const DownloadFiles& files,
                                      const std::vector<DownloadIndex::Part>& indexParts, PartLines& lines);
    // Every part on disk (fetching the missing ones), each handed to the builder as soon as it and
    // those before it are there. The data parts come over up to Connections() at once; what the
    // view and the log show stays in part order. The parts stay on disk.
    PackageOutcome DownloadParts(const std::string& address, const DownloadFiles& files,
                                 ArchiveBuilder& builder, ArchiveUnpacker& unpacker);
    // Up to three attempts; with a SHA-256 digest (lower-case hex) a part that does not match it is
    // deleted and counts as a failed attempt.
    std::optional<PartFailure> DownloadFile(const std::string& address, const std::filesystem::path& partFile,
                                            const std::string& sha256 = {});
    // Whether a whole part matches its digest from the index (no digest: always).
    bool VerifyPart(const std::filesystem::path& partFile, const std::string& sha256);
    // Whether a file matches a digest (no digest: never).
    bool FileMatches(const std::filesystem::path& file, const std::string& sha256);
    // Deciphers the joined file an earlier version left into the archive: written under a
    // temporary name, synced, renamed, so that the archive on disk is always whole. The source stays.
    PackageOutcome DecipherIntoArchive(const std::filesystem::path& source, const DownloadFiles& files,
                                       const std::string& keyText, const std::string& archiveSha256 = {});
    PackageOutcome StreamPackage(const Package& package);
    PackageOutcome BuildArchiveFile(const Package& package);
    PackageOutcome Unpacked(const Package& package, const PackageOutcome& verified,
                            ArchiveUnpacker& unpacker);
    PackageOutcome BuildFailure(const ArchiveBuilder::Outcome& built, const DownloadFiles& files,
                                const std::filesystem::path& partial);
    void Pump();
    void ShowUnpacked(); // the entries unpacked from the stream, on the bar
    void Pause(std::chrono::milliseconds duration);
    void LogToFile(const std::string& line);
    PackageOutcome RunPipeline(const Package& package);
    PackageOutcome Unpack(const Package& package);
    PackageOutcome Discard(const DownloadFiles& files, PackageOutcome outcome);
    PackageOutcome FinishArchive(ArchiveBuilder& builder, const DownloadFiles& files, bool sync,
                                 const std::string& archiveSha256);
    // The lack of space for the parts still to come and the archive, when a part's size is known.
    std::optional<std::string> RoomForTheRest(const DownloadFiles& files, unsigned count);
    PackageOutcome GiveUpDamagedPart(const DownloadFiles& files, const std::filesystem::path& partFile);

    DownloadView& m_view;
    EventLog& m_log;
    const Settings& m_settings;
    Prompter& m_prompter;
    PartFetcher& m_fetcher;
    LogStyle m_style;
    std::uint64_t m_received = 0;
    // The package under way: its expected size from the lengths of the parts that have come
    // (all but the last part have one length).
    struct PackageTally
    {
        std::uint64_t Start = 0; // m_received when its parts began
        std::size_t Parts = 0;   // to fetch in this run
        std::size_t Done = 0;
        std::uint64_t DoneBytes = 0;
        std::uint64_t LargestPart = 0;
        std::uint64_t Expected() const { return DoneBytes + (Parts - Done) * LargestPart; }
    };
    PackageTally m_package;
    void NotePartArrived(const std::filesystem::path& part);
    Wait m_wait;
    ArchiveLimits m_limits;
    std::function<std::optional<std::string>()> m_roomCheck; // once, after the first part
    std::function<void()> m_beforePlacing;
    ArchiveUnpacker::RenameFile m_rename;
    // What the package under way may weigh in all its data parts, and why ("signed" or the setting).
    std::uint64_t m_byteBudget = PartFetcher::kNoLimit;
    bool m_budgetSigned = false;
    std::uint64_t m_bytesOnDisk = 0; // of parts kept from an earlier run
    std::optional<std::string> OverBudget() const;
    std::string BudgetText() const;
    PackageOutcome GiveUpOverrunPart(const DownloadFiles& files, unsigned part);
    DiskError::FreeSpace m_freeSpace = DiskError::SystemFreeSpace;
    const ArchiveUnpacker* m_streaming = nullptr; // the package unpacking as it arrives
    std::size_t m_unpackSteps = 0;                // of its entries shown
};

} // namespace zorvane

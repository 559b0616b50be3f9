#include "package/Downloader.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "package/ArchiveBuilder.h"
#include "package/DiskError.h"
#include "package/DownloadIndex.h"
#include "platform/SyncToDisk.h"
#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"
#include "protocol/PartDigest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace zorvane {

using protocol::PackageNaming;
namespace fs = std::filesystem;

namespace {

bool IsFile(const fs::path& file)
{
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

} // namespace

Downloader::Downloader(DownloadView& view, EventLog& log, const Settings& settings, Prompter& prompter,
                       PartFetcher& fetcher, LogStyle style)
    : m_view(view), m_log(log), m_settings(settings), m_prompter(prompter), m_fetcher(fetcher), m_style(style)
{}

void Downloader::ResetReceivedBytes()
{
    m_received = 0;
    m_view.SetReceivedBytes(m_received);
}

void Downloader::Pause(std::chrono::milliseconds duration)
{
    if (m_wait) {
        m_wait(duration);
        return;
    }
    // Short slices so the window keeps repainting while we wait.
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        m_view.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

fs::path Downloader::LocalDownloadFile(const fs::path& targetFolder, const std::string& fileId)
{
    const std::string name = text::ReplaceAll(PackageNaming::LastPathElement(fileId), "\\\\", "\\");
    return targetFolder / paths::FromUtf8(name);
}

PackageOutcome Downloader::InstallComponent(const std::string& serviceBase, const std::string& componentName,
                                            std::string fileId, const std::string& version,
                                            const std::string& subVersion, const std::string& key,
                                            const fs::path& targetFolder, const std::string& archiveSha256,
                                            std::optional<std::uint64_t> archiveSize)
{
    if (fileId.empty())
        return PackageOutcome::DownloadFailed("the service gave no file id");
    if (!archiveSha256.empty() && !protocol::PartDigest::IsDigestText(archiveSha256)) {
        std::string line = "Refused archive digest \"" + archiveSha256.substr(0, 80) +
                           "\" from the service: it is not a SHA-256 digest in hex";
        m_view.ShowLine(line);
        return PackageOutcome::Refused(std::move(line));
    }
    if (fileId.front() == '/')
        fileId.erase(0, 1);
    // Without an extension the part names would cut at an earlier "."; with ".zip" the archive
    // would overwrite the download.
    if (!PackageNaming::IsAcceptableFileId(fileId)) {
        std::string line = "Refused file id \"" + fileId + "\": it needs an extension other than .zip";
        m_view.ShowLine(line);
        return PackageOutcome::Refused(std::move(line));
    }

    const std::string address =
        PackageNaming::ComponentAddress(serviceBase, componentName, version, subVersion, fileId);
    const auto downloadFile = LocalDownloadFile(targetFolder, fileId);

    const std::string folderText = paths::WithoutTrailingSeparator(paths::ToUtf8(targetFolder));
    m_log.LogLine("md 4", folderText);
    m_log.CreateFolder(folderText);
    std::error_code ec;
    if (!fs::is_directory(targetFolder, ec)) {
        std::string text = "Could not create " + paths::WithTrailingSeparator(targetFolder) +
                           ". Please run the installer with sufficient rights.";
        m_prompter.Inform(kCreateFolderId, text);
        return PackageOutcome::IoFailed(std::move(text));
    }

    return InstallPackage({address, DownloadFiles::ForComponent(downloadFile),
                           protocol::PackageCipher::KeyText(key, version), downloadFile.parent_path(),
                           text::ToLowerAscii(archiveSha256), archiveSize});
}

PackageOutcome Downloader::Discard(const DownloadFiles& files, PackageOutcome outcome)
{
    m_view.ShowLine(outcome.Text);
    // What is on disk is not the package: fetch all of it next time rather than skip it for ever.
    files.Remove();
    return outcome;
}

void Downloader::LogToFile(const std::string& line)
{
    try {
        m_log.LogToFile(line);
    } catch (const IoError& error) {
        // The log file is a record, not a step of the download.
        m_view.ShowLine(error.what());
    }
}

PackageOutcome Downloader::InstallPackage(const Package& package)
{
    try {
        return RunPipeline(package);
    } catch (const IoError& error) {
        m_view.ShowLine(error.what());
        return PackageOutcome::IoFailed(error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        m_view.ShowLine(error.what());
        return PackageOutcome::IoFailed(error.what());
    }
}

PackageOutcome Downloader::RunPipeline(const Package& package)
{
    const DownloadFiles& files = package.Files;
    m_budgetSigned = package.ArchiveSize.has_value();
    m_byteBudget = package.ArchiveSize.value_or(m_settings.MaxPackageBytes);
    // An archive without its index part was made whole before a kill, or is somebody else's
    // file of that name: it is used only when it is the archive the service names. An earlier
    // version left a joined file instead: deciphered as the parts would be, under the same rule.
    const bool indexOnDisk = IsFile(files.Index());
    const bool archiveAlone = !indexOnDisk && IsFile(files.Archive());
    const bool joinedAlone = !indexOnDisk && !archiveAlone && IsFile(files.Joined());
    if ((archiveAlone || joinedAlone) && package.ArchiveSha256.empty()) {
        m_view.ShowLine(paths::ToUtf8(archiveAlone ? files.Archive() : files.Joined()) +
                        " has no index part and the service named no digest to check it by: fetched "
                        "again");
        files.Remove();
    } else if (archiveAlone && !FileMatches(files.Archive(), package.ArchiveSha256)) {
        m_view.ShowLine(paths::ToUtf8(files.Archive()) +
                        " does not match the archive's SHA-256 digest: fetched again");
        files.Remove();
    } else if (archiveAlone) {
        m_view.ShowLine(paths::ToUtf8(files.Archive()) + " skipped");
    } else if (joinedAlone) {
        m_view.ShowLine(paths::ToUtf8(files.Joined()) + " skipped");
        PackageOutcome deciphered =
            DecipherIntoArchive(files.Joined(), files, package.KeyText, package.ArchiveSha256);
        if (!deciphered.Installed())
            return deciphered;
        DownloadFiles::RemoveFile(files.Joined());
    }
    if (!IsFile(files.Archive()) || IsFile(files.Index())) {
        // Beside its index part an archive is always made again from the parts: the old one goes
        // first, so that a retry after a failed unpack needs no room for two.
        DownloadFiles::RemoveFile(files.Archive());
        return StreamPackage(package);
    }
    Pause(std::chrono::milliseconds(500));

    m_view.ShowLine("Verifying download " + paths::ToUtf8(files.Download()));
    m_view.ShowLine("Unpacking from the whole archive " + paths::ToUtf8(files.Archive()));
    return Unpack(package);
}

// The parts are fetched, deciphered in order and unpacked into the staging folder as they arrive;
// nothing is moved into place before the central directory has come and matched what was unpacked.
PackageOutcome Downloader::StreamPackage(const Package& package)
{
    const DownloadFiles& files = package.Files;
    ArchiveUnpacker unpacker(files.Archive(), package.Target, m_limits);
    if (m_rename)
        unpacker.SetRename(m_rename);
    FileInUse inUse(m_prompter, [this](std::chrono::milliseconds pause) { Pause(pause); });
    unpacker.SetFileInUse(&inUse);
    if (PackageOutcome begun = unpacker.BeginStream(); !begun.Ok()) {
        m_view.ShowLine("Extraction failed: " + begun.Text);
        return begun;
    }
    // The entries are inflated on the builder's thread, beside the fetch on this one and the
    // deciphering on the builder's workers.
    ArchiveBuilder builder([&unpacker](std::span<const std::uint8_t> bytes) { return unpacker.Feed(bytes); },
                           package.KeyText);
    struct Shown
    {
        Downloader& Owner;
        ~Shown() { Owner.m_streaming = nullptr; }
    } shown{*this};
    m_streaming = &unpacker;
    m_unpackSteps = 0;

    if (PackageOutcome fetched = DownloadParts(package.Address, files, builder, unpacker);
        !fetched.Installed())
        return fetched;
    m_view.ShowLine("merging... ");
    const auto built = builder.Finish([this] { Pump(); });
    if (PackageOutcome failed = BuildFailure(built, files, {}); !failed.Installed())
        return failed;
    if (!package.ArchiveSha256.empty() && built.Sha256 != package.ArchiveSha256)
        return Discard(files, PackageOutcome::Damaged(paths::ToUtf8(files.Download()) +
                                                      " does not match the archive's SHA-256 digest"));
    Pause(std::chrono::milliseconds(500));

    m_view.ShowLine("Verifying download " + paths::ToUtf8(files.Download()));
    m_view.SetBusy(false);
    const auto streamed = unpacker.EndStream();
    ShowUnpacked();
    if (unpacker.CannotStream()) {
        // The reader by the directory stages into the same folder; whatever it keeps there is its own.
        unpacker.GiveUpStaging();
        m_view.ShowLine("Unpacking from the whole archive " + paths::ToUtf8(files.Archive()) + " (" +
                        streamed.Text + ")");
        if (PackageOutcome whole = BuildArchiveFile(package); !whole.Installed())
            return whole;
        return Unpack(package);
    }
    if (!streamed.Ok())
        return Unpacked(package, streamed, unpacker);
    m_view.ShowLine("Unpacked while downloading, every entry checked against the central directory");
    return Unpacked(package, streamed, unpacker);
}

// The parts, all on disk by now, deciphered into the archive file for the reader that needs all of it.
PackageOutcome Downloader::BuildArchiveFile(const Package& package)
{
    const DownloadFiles& files = package.Files;
    std::vector<DownloadIndex::Part> indexParts;
    if (PackageOutcome read = ReadIndex(files.Index(), indexParts); !read.Installed())
        return read;
    ArchiveBuilder builder(files.ArchivePartial(), package.KeyText);
    for (unsigned part = 1; part <= indexParts.size(); ++part)
        builder.Add(files.Part(part));
    return FinishArchive(builder, files, false, package.ArchiveSha256);
}

void Downloader::Pump()
{
    ShowUnpacked();
    m_view.Pump();
}

void Downloader::ShowUnpacked()
{
    if (m_streaming == nullptr)
        return;
    for (const std::size_t done = m_streaming->StreamedEntries(); m_unpackSteps < done; ++m_unpackSteps)
        m_view.UnpackStep();
}

PackageOutcome Downloader::Unpack(const Package& package)
{
    m_view.SetBusy(false);
    ArchiveUnpacker unpacker(package.Files.Archive(), package.Target, m_limits);
    if (m_rename)
        unpacker.SetRename(m_rename);
    FileInUse inUse(m_prompter, [this](std::chrono::milliseconds pause) { Pause(pause); });
    unpacker.SetFileInUse(&inUse);
    // Reading the whole archive, every entry's CRC and size checked, is what verifies the download.
    const auto verified = unpacker.Verify([this] {
        m_view.UnpackStep();
        m_view.Pump();
    });
    return Unpacked(package, verified, unpacker);
}

// After the check of every entry: a damaged or refused archive's files go, those of one that could
// not be written stay for the next attempt; a verified one is moved into place.
PackageOutcome Downloader::Unpacked(const Package& package, const PackageOutcome& verified,
                                    ArchiveUnpacker& unpacker)
{
    const DownloadFiles& files = package.Files;
    if (!verified.Ok()) {
        if (verified.Result == PackageOutcome::Kind::IoFailed) {
            m_view.ShowLine("Extraction failed: " + verified.Text);
            return verified;
        }
        return Discard(files, verified);
    }
    m_view.ShowLine("File verified.");

    // The download's files go before the package's files arrive, so that none of those is taken
    // for a leftover of the download.
    files.Remove();
    m_view.ShowLine("Installing...");
    if (m_beforePlacing)
        m_beforePlacing();
    PackageOutcome installed = unpacker.Install();
    if (!installed.Ok())
        m_view.ShowLine("Extraction failed: " + installed.Text);
    return installed;
}

// What the view and the log file show of a run of parts, in the order of the parts whatever
// order they arrive in: the first unfinished part's lines go out at once, those of later parts
// wait until every part before them is finished.
class Downloader::PartLines
{
public:
    using Emit = std::function<void(bool toLog, const std::string& text)>;
    using Finished = std::function<void(std::size_t slot)>;

    PartLines(std::size_t slots, Emit emit, Finished finished)
        : m_slots(slots), m_emit(std::move(emit)), m_finished(std::move(finished))
    {}

    void Show(std::size_t slot, std::string text) { Add(slot, false, std::move(text)); }
    void Log(std::size_t slot, std::string text) { Add(slot, true, std::move(text)); }
    void Finish(std::size_t slot)
    {
        m_slots[slot].Finished = true;
        while (m_head < m_slots.size() && m_slots[m_head].Finished) {
            m_finished(m_head);
            if (++m_head < m_slots.size())
                EmitWaiting(m_head);
        }
    }
    // Gives up on the parts after `slot`: the lines up to it go out, finished or not.
    void FlushThrough(std::size_t slot)
    {
        for (; m_head <= slot && m_head < m_slots.size(); ++m_head)
            EmitWaiting(m_head);
    }

private:
    struct Slot
    {
        std::vector<std::pair<bool, std::string>> Lines;
        bool Finished = false;
    };

    void Add(std::size_t slot, bool toLog, std::string text)
    {
        if (slot == m_head)
            m_emit(toLog, text);
        else if (slot > m_head)
            m_slots[slot].Lines.emplace_back(toLog, std::move(text));
    }
    void EmitWaiting(std::size_t slot)
    {
        for (const auto& [toLog, text] : std::exchange(m_slots[slot].Lines, {}))
            m_emit(toLog, text);
    }

    std::vector<Slot> m_slots;
    std::size_t m_head = 0;
    Emit m_emit;
    Finished m_finished;
};

PackageOutcome Downloader::ReadIndex(const fs::path& indexFile, std::vector<DownloadIndex::Part>& parts)
{
    std::string content;
    std::error_code ec;
    if (fs::file_size(indexFile, ec) > DownloadIndex::kMaxBytes) {
        content.assign(DownloadIndex::kMaxBytes + 1, ' ');
    } else {
        std::ifstream in(indexFile, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            return PackageOutcome::IoFailed("Cannot read " + paths::ToUtf8(indexFile));
    }
    DownloadIndex index = DownloadIndex::Parse(content);
    if (!index.Ok) {
        DownloadFiles::RemoveFile(indexFile);
        std::string line = "The index " + paths::ToUtf8(indexFile) + " is damaged: " + index.Error;
        m_view.ShowLine(line);
        return PackageOutcome::Damaged(std::move(line));
    }
    parts = std::move(index.Parts);
    return PackageOutcome::Done();
}

// The parts not on disk yet; a part left by an earlier run is checked like one just fetched, and
// one that passes is finished at once.
std::vector<Downloader::PartJob> Downloader::PartsToFetch(const std::string& address,
                                                          const DownloadFiles& files,
                                                          const std::vector<DownloadIndex::Part>& indexParts,
                                                          PartLines& lines)
{
    std::vector<PartJob> jobs;
    for (unsigned part = 1; part <= indexParts.size(); ++part) {
        const auto partFile = files.Part(part);
        const std::string& digest = indexParts[part - 1].Sha256;
        bool onDisk = IsFile(partFile);
        if (onDisk && !VerifyPart(partFile, digest)) {
            lines.Show(part - 1, paths::ToUtf8(partFile) + " does not match its SHA-256 digest");
            DownloadFiles::RemoveFile(partFile);
            onDisk = false;
        }
        if (onDisk) {
            lines.Show(part - 1, paths::ToUtf8(partFile) + " skipped");
            lines.Finish(part - 1);
        } else {
            jobs.push_back({PackageNaming::PartName(address, part), partFile, digest, part - 1});
        }
    }
    return jobs;
}

PackageOutcome Downloader::DownloadParts(const std::string& address, const DownloadFiles& files,
                                         ArchiveBuilder& builder, ArchiveUnpacker& unpacker)
{
    m_package = {m_received, 0};
    m_bytesOnDisk = 0;
    const auto aborted = [&](unsigned part, const PartFailure& failure) {
        if (failure.Overran)
            return GiveUpOverrunPart(files, part);
        if (failure.Damaged)
            return GiveUpDamagedPart(files, files.Part(part));
        if (!failure.LocalFailure.empty()) {
            // The disk's failure: named as such, and no network message.
            m_view.ShowLine(failure.LocalFailure);
            return PackageOutcome::IoFailed(failure.LocalFailure);
        }
        m_view.ShowLine("Download aborted due to too many retries. Please try again later.");
        // An error status for a data part may mean the index on disk lists parts that the
        // service does not have: it is asked for again next time.
        if (part > 0 && failure.Last.Refused())
            DownloadFiles::RemoveFile(files.Index());
        return PackageOutcome::DownloadFailed("could not fetch " + PackageNaming::PartName(address, part));
    };

    if (IsFile(files.Index())) {
        m_view.ShowLine(paths::ToUtf8(files.Index()) + " skipped");
    } else {
        m_fetcher.SetByteLimit(DownloadIndex::kMaxBytes);
        const auto failed = DownloadFile(PackageNaming::PartName(address, 0), files.Index());
        m_fetcher.SetByteLimit(PartFetcher::kNoLimit);
        if (failed)
            return aborted(0, *failed);
    }
    std::vector<DownloadIndex::Part> indexParts;
    if (PackageOutcome read = ReadIndex(files.Index(), indexParts); !read.Installed())
        return read;
    const auto count = static_cast<unsigned>(indexParts.size());
    m_view.SetPartProgress(0, count);
    m_view.Pump();

    // A part is deciphered and unpacked as soon as it and all before it are on disk, while the
    // later ones are still on their way. The archive weighs at most what the parts added so far
    // weigh and the largest of them for each part to come: its ratio is judged by that meanwhile.
    std::uint64_t addedBytes = 0;
    std::uint64_t largest = 0;
    // Slot k is part k + 1; the parts on disk are finished before anything is fetched.
    PartLines lines(
        count,
        [this](bool toLog, const std::string& text) { toLog ? LogToFile(text) : m_view.ShowLine(text); },
        [&, count](std::size_t slot) {
            const auto part = files.Part(static_cast<unsigned>(slot + 1));
            std::error_code ec;
            const std::uint64_t size = fs::file_size(part, ec);
            addedBytes += ec ? 0 : size;
            largest = std::max(largest, ec ? 0 : size);
            unpacker.SetSizeBound(addedBytes + (count - slot - 1) * largest);
            builder.Add(part);
            m_view.SetPartProgress(static_cast<unsigned>(slot + 1), count);
            Pump();
        });
    const std::vector<PartJob> jobs = PartsToFetch(address, files, indexParts, lines);
    m_package = {m_received, jobs.size()};
    m_bytesOnDisk = 0;
    for (unsigned part = 1; part <= count; ++part) {
        std::error_code ec;
        const auto size = fs::file_size(files.Part(part), ec);
        m_bytesOnDisk += ec ? 0 : size;
    }
    if (auto over = OverBudget()) {
        m_view.ShowLine(*over);
        return Discard(files, PackageOutcome::Damaged(std::move(*over)));
    }
    // No part may hold more than the package has left; what all of them hold is checked as each arrives.
    m_fetcher.SetByteLimit(m_byteBudget - m_bytesOnDisk);
    struct LimitEnds
    {
        PartFetcher& Fetcher;
        ~LimitEnds() { Fetcher.SetByteLimit(PartFetcher::kNoLimit); }
    } limitEnds{m_fetcher};
    // Room for the missing parts and the archive, once the size of a part is known: now when
    // one is on disk, otherwise as soon as the first arrives. The unpacked size is checked before
    // the unpack.
    m_roomCheck = [this, &files, count] { return RoomForTheRest(files, count); };
    if (!jobs.empty() && jobs.size() < count) {
        if (auto lacking = std::exchange(m_roomCheck, {})()) {
            m_view.ShowLine(*lacking);
            return PackageOutcome::IoFailed(std::move(*lacking));
        }
    }
    const auto failed = FetchParts(jobs, Connections(), lines);
    m_roomCheck = {};
    if (failed)
        return aborted(static_cast<unsigned>(failed->Slot + 1), *failed);

    // The index part and the data parts stay until the archive is verified: an archive is always
    // made again from the parts beside their index part.
    return PackageOutcome::Done();
}

std::optional<std::string> Downloader::RoomForTheRest(const DownloadFiles& files, unsigned count)
{
    // Every part but the last has the size of the largest; the archive has that of all parts.
    std::uint64_t partSize = 0;
    unsigned onDisk = 0;
    for (unsigned part = 1; part <= count; ++part) {
        std::error_code ec;
        const auto size = fs::file_size(files.Part(part), ec);
        if (ec)
            continue;
        ++onDisk;
        partSize = std::max<std::uint64_t>(partSize, size);
    }
    if (partSize == 0)
        return std::nullopt;
    const std::uint64_t needed = (std::uint64_t(count - onDisk) + count) * partSize;
    return DiskError::CheckRoom(files.Folder(), needed, m_freeSpace);
}

// The parts together weigh more than the package may: its signed size, or the setting's limit.
std::optional<std::string> Downloader::OverBudget() const
{
    if (m_bytesOnDisk + m_package.DoneBytes <= m_byteBudget)
        return std::nullopt;
    return "The parts weigh more than the package's " + BudgetText();
}

// "signed size of 300445 bytes", or the setting's limit.
std::string Downloader::BudgetText() const
{
    return m_budgetSigned ? "signed size of " + std::to_string(m_byteBudget) + " bytes"
                          : "limit of " + std::to_string(m_byteBudget >> 20) + " MB (maxpackagemb)";
}

PackageOutcome Downloader::GiveUpOverrunPart(const DownloadFiles& files, unsigned part)
{
    std::string line = "Part " + paths::ToUtf8(files.Part(part).filename()) + " runs past the package's " +
                       BudgetText() + ": the download was refused";
    m_view.ShowLine(line);
    // What is on disk may belong to the lie: all of it is fetched again next time.
    files.Remove();
    return PackageOutcome::Damaged(std::move(line));
}

PackageOutcome Downloader::GiveUpDamagedPart(const DownloadFiles& files, const fs::path& partFile)
{
    std::string line = "Part " + paths::ToUtf8(partFile.filename()) +
                       " arrived damaged 3 times (its SHA-256 digest does not match)";
    m_view.ShowLine(line);
    m_view.ShowLine("Download aborted due to too many retries. Please try again later.");
    // The digest may be the index's fault: it is fetched again next time too.
    DownloadFiles::RemoveFile(files.Index());
    return PackageOutcome::DownloadFailed(std::move(line));
}

bool Downloader::FileMatches(const fs::path& file, const std::string& sha256)
{
    return !sha256.empty() && VerifyPart(file, sha256);
}

bool Downloader::VerifyPart(const fs::path& partFile, const std::string& sha256)
{
    if (sha256.empty())
        return true;
    protocol::PartDigest digest;
    std::ifstream in(partFile, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                static_cast<size_t>(in.gcount())));
        m_view.Pump();
    }
    // A part that cannot be read is fetched again like a damaged one.
    return !in.bad() && in.eof() && digest.FinishHex() == sha256;
}

std::optional<Downloader::PartFailure>
Downloader::DownloadFile(const std::string& address, const fs::path& partFile, const std::string& sha256)
{
    PartLines lines(
        1, [this](bool toLog, const std::string& text) { toLog ? LogToFile(text) : m_view.ShowLine(text); },
        [](std::size_t) {});
    return FetchParts({{address, partFile, sha256, 0}}, 1, lines);
}

std::optional<Downloader::PartFailure> Downloader::FetchParts(const std::vector<PartJob>& jobs,
                                                              unsigned atOnce, PartLines& lines)
{
    PartFetcher::Batch batch;
    std::vector<int> attempts(jobs.size(), 0);
    std::optional<PartFailure> failed;
    for (const auto& job : jobs)
        batch.Jobs.push_back({job.Address, DownloadFiles::PartialOf(job.File)});
    batch.AtOnce = atOnce;
    batch.Started = [&](std::size_t index) {
        const auto& job = jobs[index];
        lines.Show(job.Slot, "download ==>" + paths::ToUtf8(job.File));
        lines.Log(job.Slot, "download " + job.Address + (m_style == LogStyle::Release ? "==>  " : " to ") +
                                paths::ToUtf8(job.File));
    };
    batch.Bytes = [this](std::size_t, std::uint64_t bytes) {
        m_received += bytes;
        m_view.SetReceivedBytes(m_received);
        m_view.SetPackageProgress(m_received - m_package.Start, m_package.Expected());
        Pump();
    };
    batch.Attempted = [&](std::size_t index, const PartFetcher::Result& result) {
        const auto& job = jobs[index];
        if (failed) {
            // Only the attempts under way end now; a part among them that came whole stays.
            if (!IsDamaged(job, result) && KeepPart(job, result, lines)) {
                NotePartArrived(job.File);
                lines.Finish(job.Slot);
            }
            return PartFetcher::Next{PartFetcher::Next::Step::Done, {}};
        }
        PartFailure failure{job.Slot};
        const auto next = AfterAttempt(job, ++attempts[index], result, lines, failure);
        if (next.What == PartFetcher::Next::Step::Stop)
            failed = std::move(failure);
        return next;
    };
    batch.Wait = [this](std::chrono::milliseconds pause) { Pause(pause); };
    m_fetcher.FetchBatch(batch);
    if (failed)
        lines.FlushThrough(failed->Slot);
    return failed;
}

// Three attempts, 500 ms and then 1000 ms apart; an answer with an error status is not retried.
// A part that does not match its digest counts as a failed attempt and is fetched whole again.
PartFetcher::Next Downloader::AfterAttempt(const PartJob& job, int attempt, const PartFetcher::Result& result,
                                           PartLines& lines, PartFailure& failure)
{
    using Step = PartFetcher::Next::Step;
    if (attempt > 1)
        lines.Show(job.Slot, "retry attempt " + std::to_string(attempt));
    if (result.LocalError) {
        // Another attempt would meet the same disk.
        failure.LocalFailure =
            DiskError::Describe(job.File.parent_path(), result.LocalError, {}, m_freeSpace);
        const fs::path partial = DownloadFiles::PartialOf(job.File);
        DownloadFiles::RemoveFile(partial);
        DownloadFiles::RemoveFile(DownloadFiles::TagOf(partial));
        failure.Last = result;
        return {Step::Stop, {}};
    }
    if (result.Overran) {
        // Not the package: nothing of it is kept or continued.
        lines.Show(job.Slot, result.Error);
        if (attempt < 3)
            return {Step::Retry, std::chrono::milliseconds(attempt == 1 ? 500 : 1000)};
        failure.Overran = true;
        failure.Last = result;
        return {Step::Stop, {}};
    }
    const bool damaged = IsDamaged(job, result);
    if (damaged)
        lines.Show(job.Slot, paths::ToUtf8(job.File) + " does not match its SHA-256 digest");
    if ((!result.Responded || damaged) && attempt < 3)
        return {Step::Retry, std::chrono::milliseconds(attempt == 1 ? 500 : 1000)};
    failure.Damaged = damaged;
    if (damaged || !KeepPart(job, result, lines)) {
        failure.Last = result;
        return {Step::Stop, {}};
    }
    NotePartArrived(job.File);
    lines.Finish(job.Slot);
    if (OverBudget()) {
        failure.Overran = true;
        failure.Last = result;
        return {Step::Stop, {}};
    }
    if (m_roomCheck) {
        if (auto lacking = std::exchange(m_roomCheck, {})()) {
            failure.LocalFailure = std::move(*lacking);
            return {Step::Stop, {}};
        }
    }
    return {Step::Done, {}};
}

void Downloader::NotePartArrived(const fs::path& part)
{
    if (m_package.Done >= m_package.Parts)
        return; // the index part, before the data parts are counted
    std::error_code ec;
    const auto size = fs::file_size(part, ec);
    if (ec)
        return;
    ++m_package.Done;
    m_package.DoneBytes += size;
    m_package.LargestPart = std::max<std::uint64_t>(m_package.LargestPart, size);
    m_view.SetPackageProgress(m_received - m_package.Start, m_package.Expected());
}

// A damaged ".partial" goes: nothing of it is worth continuing.
bool Downloader::IsDamaged(const PartJob& job, const PartFetcher::Result& result)
{
    const auto partial = DownloadFiles::PartialOf(job.File);
    if (!result.Succeeded() || job.Sha256.empty())
        return false;
    // The digest the fetcher took while the bytes went to disk; read back only when it took none.
    if (result.Sha256.empty() ? VerifyPart(partial, job.Sha256) : result.Sha256 == job.Sha256)
        return false;
    DownloadFiles::RemoveFile(partial);
    return true;
}

// The body went to "<part>.partial" first: a part file on disk is always a whole part. A part
// cut short keeps its ".partial" for the next attempt to continue.
bool Downloader::KeepPart(const PartJob& job, const PartFetcher::Result& result, PartLines& lines)
{
    const auto partial = DownloadFiles::PartialOf(job.File);
    if (!result.Responded)
        return false;
    if (!result.Succeeded()) {
        DownloadFiles::RemoveFile(partial);
        return false;
    }
    std::error_code ec;
    fs::rename(partial, job.File, ec);
    if (ec) {
        DownloadFiles::RemoveFile(partial);
        lines.Show(job.Slot, "download failed due to code " + std::to_string(result.Status));
        return false;
    }
    return true;
}

PackageOutcome Downloader::DecipherIntoArchive(const fs::path& source, const DownloadFiles& files,
                                               const std::string& keyText, const std::string& archiveSha256)
{
    ArchiveBuilder builder(files.ArchivePartial(), keyText);
    builder.Add(source);
    // The source is deleted once the archive is made: the archive must be on the disk by then.
    return FinishArchive(builder, files, true, archiveSha256);
}

PackageOutcome Downloader::BuildFailure(const ArchiveBuilder::Outcome& built, const DownloadFiles& files,
                                        const fs::path& partial)
{
    const auto fail = [&](std::string text) {
        if (!partial.empty())
            DownloadFiles::RemoveFile(partial);
        m_view.ShowLine(text);
        m_prompter.Inform(kFileIoErrorId, "File IO error");
        return PackageOutcome::IoFailed(std::move(text));
    };
    const std::string into = "\"" + paths::ToUtf8(partial.empty() ? files.Archive() : partial) + "\"";
    switch (built.What) {
    case ArchiveBuilder::Failure::None:
        break;
    case ArchiveBuilder::Failure::Missing: {
        std::string line = "Part " + paths::ToUtf8(built.File) + " is missing";
        m_view.ShowLine(line);
        return PackageOutcome::DownloadFailed(std::move(line));
    }
    case ArchiveBuilder::Failure::Create:
    case ArchiveBuilder::Failure::Write:
        return fail(DiskError::Describe(files.Folder(), built.Error, {}, m_freeSpace));
    case ArchiveBuilder::Failure::Read:
        return fail("Cannot join the parts into " + into);
    case ArchiveBuilder::Failure::Threads:
        return fail("Cannot join the parts into " + into + ": no thread could be started (" +
                    built.Error.message() + ")");
    }
    return PackageOutcome::Done();
}

PackageOutcome Downloader::FinishArchive(ArchiveBuilder& builder, const DownloadFiles& files, bool sync,
                                         const std::string& archiveSha256)
{
    const fs::path partial = files.ArchivePartial();
    const auto built = builder.Finish([this] { m_view.Pump(); });
    if (PackageOutcome failed = BuildFailure(built, files, partial); !failed.Installed())
        return failed;
    const auto fail = [&](std::string text) {
        DownloadFiles::RemoveFile(partial);
        m_view.ShowLine(text);
        m_prompter.Inform(kFileIoErrorId, "File IO error");
        return PackageOutcome::IoFailed(std::move(text));
    };
    // Parts that each match their own digest may still make another archive than the one
    // published (an index mixed from two publishes, a wrong key): refused like a damaged archive,
    // and never under the archive's name.
    if (!archiveSha256.empty() && built.Sha256 != archiveSha256) {
        DownloadFiles::RemoveFile(partial);
        return Discard(files, PackageOutcome::Damaged(paths::ToUtf8(files.Download()) +
                                                      " does not match the archive's SHA-256 digest"));
    }
    // The rename comes after the last write: a kill never leaves a part of an archive under the
    // archive's name. After a power cut the data may not have reached the disk; beside the parts
    // no sync is needed, as the archive is made again from them while its index part is there,
    // and the verify refuses a damaged one in any case.
    if (sync && !platform::SyncToDisk(partial))
        return fail("Cannot write \"" + paths::ToUtf8(partial) + "\"");
    std::error_code ec;
    fs::rename(partial, files.Archive(), ec);
    if (ec)
        return fail("Cannot rename \"" + paths::ToUtf8(partial) + "\" to \"" +
                    paths::ToUtf8(files.Archive()) + "\"");
    return PackageOutcome::Done();
}

void Downloader::ShowDownloadError()
{
    m_prompter.Inform(
        kDownloadErrorId,
        "Download error\nPlease verify your internet connection, after several retries we could not "
        "download one of more files.\n\nYou can retry downloading the missing files any time");
}

} // namespace zorvane

#include "package/ArchiveUnpacker.h"

#include "common/Paths.h"
#include "package/EntryText.h"
#include "package/ZipDirectory.h"
#include "platform/FileTree.h"
#include "protocol/ZipEntryName.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zorvane {

namespace fs = std::filesystem;
using Kind = PackageOutcome::Kind;
using entry_text::EntryError;
using entry_text::HasControlCharacter;
using entry_text::Quoted;

namespace {

// Below this much packed and unpacked data per stretch, one more thread does not pay.
constexpr std::uint64_t kMinStretchWeight = std::uint64_t(16) << 20;

struct ReadCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string ErrorOf(archive* a, const char* fallback)
{
    const char* message = archive_error_string(a);
    return message != nullptr ? message : fallback;
}

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

} // namespace

fs::path ArchiveUnpacker::SafeEntryPath(const std::string& entryName)
{
    std::string name = entryName;
    // Archives made on Windows may use backslashes.
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    if (name.empty() || name.front() == '/' || (name.size() >= 2 && name[1] == ':'))
        return {};
    fs::path relative;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string element = name.substr(start, end - start);
        if (element == "..")
            return {};
        if (!element.empty() && element != ".")
            relative /= paths::FromUtf8(element);
        start = end + 1;
    }
    return relative;
}

void ArchiveUnpacker::SetStagedAttributes(const Planned& planned)
{
    std::error_code ec;
    fs::permissions(planned.Staged, planned.Executable ? fs::perms(0755) : fs::perms(0644), ec);
    if (planned.MTime != 0) {
        const auto when = std::chrono::file_clock::from_sys(
            std::chrono::system_clock::from_time_t(static_cast<std::time_t>(planned.MTime)));
        fs::last_write_time(planned.Staged, when, ec);
    }
}

std::string ArchiveUnpacker::NameProblem(const std::string& name, fs::path& relative)
{
    if (HasControlCharacter(name))
        return "its name holds a control character";
    relative = SafeEntryPath(name);
    if (relative.empty())
        return "it would leave the target folder";
    if (*relative.begin() == kStagingFolder)
        return "the name is reserved for unpacking";
    return {};
}

std::error_code ArchiveUnpacker::Rename(const fs::path& from, const fs::path& to)
{
    if (m_rename)
        return m_rename(from, to);
    return platform::RenameEntry(from, to);
}

void ArchiveUnpacker::RemoveStaging()
{
    // It may hold a replaced file that could not be put back.
    if (m_keepStaging || m_stagingGivenUp)
        return;
    // Never through a link or junction in its place: that would empty what it points to.
    if (paths::EntryExists(m_staging))
        platform::DeleteTree(m_staging, false);
}

bool ArchiveUnpacker::HoldsKeptFiles() const
{
    std::error_code ec;
    if (platform::IsLink(m_staging) || !fs::is_directory(m_staging, ec))
        return false;
    for (const auto& entry : platform::FolderEntries(m_staging, ec)) {
        if (paths::ToUtf8(entry.Path.filename()).starts_with(kKeptPrefix))
            return true;
    }
    return false;
}

PackageOutcome ArchiveUnpacker::Fail(Kind kind, std::string error)
{
    RemoveStaging();
    m_entries.clear();
    m_verified = false;
    return {kind, std::move(error)};
}

PackageOutcome ArchiveUnpacker::UnpackArchive(const fs::path& archive, const fs::path& outputFolder,
                                              const Progress& progress, ArchiveLimits limits)
{
    ArchiveUnpacker unpacker(archive, outputFolder, limits);
    const PackageOutcome verified = unpacker.Verify(progress);
    if (!verified.Ok())
        return verified;
    return unpacker.Install();
}

std::string ArchiveUnpacker::LinkOnTheWay(const fs::path& relative, bool folder) const
{
    fs::path current = m_output;
    size_t left = static_cast<size_t>(std::distance(relative.begin(), relative.end()));
    for (const auto& element : relative) {
        current /= element;
        --left;
        if (platform::IsLink(current))
            return Quoted(current) + " is a link";
        std::error_code ec;
        const auto status = fs::symlink_status(current, ec);
        if (!fs::exists(status))
            return {};
        if (fs::is_directory(status))
            continue;
        if (left > 0 || folder)
            return "the file \"" + paths::ToUtf8(current) + "\" is in the way";
    }
    if (!folder) {
        std::error_code ec;
        if (!platform::IsLink(current) && fs::is_directory(fs::symlink_status(current, ec)))
            return "the folder \"" + paths::ToUtf8(current) + "\" is in the way";
    }
    return {};
}

PackageOutcome ArchiveUnpacker::CheckDirectory()
{
    ZipDirectory directory;
    if (PackageOutcome read = ReadDirectory(directory); !read.Ok())
        return read;
    m_directoryEntries = directory.Entries.size();
    std::vector<const ZipDirectory::Entry*> byOffset;
    for (const auto& entry : directory.Entries)
        byOffset.push_back(&entry);
    std::stable_sort(byOffset.begin(), byOffset.end(), [](const auto* a, const auto* b) {
        return a->LocalHeaderOffset < b->LocalHeaderOffset;
    });
    m_entryNames.clear();
    for (const auto* entry : byOffset)
        m_entryNames.push_back(ZipEntryNameUtf8(entry->Name, entry->Flags).value_or(std::string()));
    m_weights.clear();
    for (const auto& entry : directory.Entries) {
        m_weights.push_back(std::min(entry.CompressedSize, m_archiveSize) + entry.Size);
    }
    m_maxTotal = std::min(SaturatingMultiply(m_archiveSize, m_limits.MaxRatio), m_limits.MaxTotalBytes);
    return JudgeEntries(directory);
}

// The archive's central directory, read from the file; an archive without entries is refused.
PackageOutcome ArchiveUnpacker::ReadDirectory(ZipDirectory& directory)
{
    std::error_code ec;
    const auto status = fs::status(m_archive, ec);
    if (!fs::is_regular_file(status))
        return Fail(Kind::IoFailed,
                    "Cannot read the archive \"" + paths::ToUtf8(m_archive) + "\": no such file");
    m_archiveSize = fs::file_size(m_archive, ec);
    if (ec)
        return Fail(Kind::IoFailed, "Cannot read the archive \"" + paths::ToUtf8(m_archive) + "\"");
    if (m_archiveSize == 0)
        return Fail(Kind::Damaged,
                    "Cannot read the archive \"" + paths::ToUtf8(m_archive) + "\": the file is empty");

    {
        std::ifstream in(m_archive, std::ios::binary);
        if (!in)
            return Fail(Kind::IoFailed, "Cannot open the archive \"" + paths::ToUtf8(m_archive) + "\"");
        directory = ZipDirectory::Read(in, m_archiveSize);
    }
    if (!directory.Ok)
        return Fail(Kind::Damaged,
                    "Cannot read the archive \"" + paths::ToUtf8(m_archive) + "\": " + directory.Error);
    if (directory.Entries.empty())
        return Fail(Kind::Refused, "The archive \"" + paths::ToUtf8(m_archive) + "\" holds no files");
    return PackageOutcome::Done();
}

// Every entry is judged before anything is written: one refused entry refuses the archive.
PackageOutcome ArchiveUnpacker::JudgeEntries(const ZipDirectory& directory)
{
    std::uint64_t total = 0;
    std::set<fs::path> files;
    std::set<fs::path> folders;
    for (const auto& raw : directory.Entries) {
        auto entry = raw;
        if (auto name = ZipEntryNameUtf8(raw.Name, raw.Flags))
            entry.Name = std::move(*name);
        else if (!HasControlCharacter(raw.Name))
            return Fail(Kind::Refused,
                        EntryError(raw.Name, "its name is not UTF-8, although the archive says so"));
        fs::path relative;
        const std::string problem = NameProblem(entry.Name, relative);
        if (!problem.empty() && HasControlCharacter(entry.Name))
            return Fail(Kind::Refused, EntryError(entry.Name, problem));
        if ((entry.Flags & 1) != 0)
            return Fail(Kind::Refused, EntryError(entry.Name, "it is encrypted"));
        if (entry.IsSpecial())
            return Fail(Kind::Refused, EntryError(entry.Name, "it is neither a file nor a folder"));
        if (!problem.empty())
            return Fail(Kind::Refused, EntryError(entry.Name, problem));
        const bool folder = entry.IsFolder();
        if (folder && entry.Size != 0)
            return Fail(Kind::Damaged, EntryError(entry.Name, "a folder with content"));
        total = entry.Size > UINT64_MAX - total ? UINT64_MAX : total + entry.Size;
        if (total > m_maxTotal)
            return Fail(Kind::Refused, "The archive \"" + paths::ToUtf8(m_archive) +
                                           "\" would unpack to more than " + std::to_string(m_maxTotal) +
                                           " bytes");
        if (folder) {
            folders.insert(relative);
        } else if (!files.insert(relative).second) {
            return Fail(Kind::Refused, EntryError(entry.Name, "the archive holds it twice"));
        }
        for (fs::path parent = relative.parent_path(); !parent.empty(); parent = parent.parent_path())
            folders.insert(parent);
        const std::string blocked = LinkOnTheWay(relative, folder);
        if (!blocked.empty())
            return Fail(Kind::Refused, EntryError(entry.Name, blocked));
    }
    for (const auto& file : files) {
        if (folders.count(file) != 0)
            return Fail(Kind::Refused, EntryError(paths::ToUtf8(file), "it is both a file and a folder"));
    }
    m_unpackedTotal = total;
    return PackageOutcome::Done();
}

PackageOutcome ArchiveUnpacker::Verify(const Progress& progress)
{
    m_verified = false;
    m_entries.clear();
    PackageOutcome checked = CheckDirectory();
    if (!checked.Ok())
        return checked;
    return ReadEntries(progress);
}

struct ArchiveUnpacker::Shared
{
    std::atomic<std::uint64_t> Total{0};
    std::atomic<std::size_t> FirstFailed{SIZE_MAX}; // the earliest stretch that failed
    std::atomic<bool> Stop{false};                  // the caller gave up
    std::mutex Mutex;
    std::condition_variable Changed;
    std::size_t Read = 0;     // entries read, for the caller's progress
    std::size_t Finished = 0; // stretches done

    void Failed(std::size_t stretch)
    {
        std::size_t earliest = FirstFailed.load();
        while (stretch < earliest && !FirstFailed.compare_exchange_weak(earliest, stretch)) {
        }
    }
};

std::vector<ArchiveUnpacker::Stretch> ArchiveUnpacker::PlanStretches() const
{
    const std::size_t entries = m_weights.size();
    const Stretch whole{0, entries, true};
    std::uint64_t weight = 0;
    for (const auto w : m_weights)
        weight += w;
    std::uint64_t threads = m_limits.Threads;
    if (threads == 0) {
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        threads = std::min(threads, std::max<std::uint64_t>(1, weight / kMinStretchWeight));
    }
    threads = std::min<std::uint64_t>(threads, entries);
    if (threads <= 1)
        return {whole};

    std::vector<Stretch> stretches;
    std::size_t first = 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 1 < entries && stretches.size() + 1 < threads; ++i) {
        sum += m_weights[i];
        if (sum * threads >= weight * (stretches.size() + 1)) {
            stretches.push_back({first, i + 1 - first, false});
            first = i + 1;
        }
    }
    stretches.push_back({first, entries - first, true});
    return stretches;
}

ArchiveUnpacker::StretchEnd ArchiveUnpacker::FailStretch(std::size_t number, Shared& shared, Kind kind,
                                                         std::string error)
{
    shared.Failed(number);
    return {{kind, std::move(error)}};
}

// After a failure in an earlier stretch, what this one finds no longer matters.
bool ArchiveUnpacker::GivesUp(std::size_t number, const Shared& shared)
{
    return shared.Stop.load() || shared.FirstFailed.load() < number;
}

ArchiveUnpacker::StretchEnd ArchiveUnpacker::ReadStretch(std::size_t number, const Stretch& stretch,
                                                         Shared& shared,
                                                         const std::function<void()>& entryRead)
{
    const StretchEnd stopped{{}, true};

    // libarchive reads a ZIP file that it can seek in by its directory: each reader goes through
    // the headers of the entries before its stretch without reading their data.
    std::unique_ptr<archive, ReadCloser> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
#ifdef _WIN32
    const int opened = archive_read_open_filename_w(reader.get(), m_archive.c_str(), 64 * 1024);
#else
    const int opened = archive_read_open_filename(reader.get(), m_archive.c_str(), 64 * 1024);
#endif
    if (opened != ARCHIVE_OK)
        return FailStretch(number, shared, Kind::Damaged,
                           "Cannot open the archive \"" + paths::ToUtf8(m_archive) +
                               "\": " + ErrorOf(reader.get(), "unknown error"));

    const std::size_t end = stretch.First + stretch.Count;
    for (std::size_t index = 0;; ++index) {
        if (GivesUp(number, shared))
            return stopped;
        // A reader before the last is done with its stretch's last entry.
        if (index == end && !stretch.Last)
            return {};
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        // What goes wrong before the stretch is the earlier reader's to tell.
        if (index < stretch.First) {
            if (status != ARCHIVE_OK)
                return stopped;
            continue;
        }
        if (status == ARCHIVE_EOF) {
            if (index < m_directoryEntries)
                return FailStretch(number, shared, Kind::Damaged,
                                   "The archive \"" + paths::ToUtf8(m_archive) +
                                       "\" holds fewer entries than its directory lists");
            return {};
        }
        // A warning here is an inconsistency between the headers: damage, not a detail.
        if (status != ARCHIVE_OK)
            return FailStretch(number, shared, Kind::Damaged,
                               "Cannot read the archive \"" + paths::ToUtf8(m_archive) +
                                   "\": " + ErrorOf(reader.get(), "unreadable entry"));
        if (index >= m_directoryEntries)
            return FailStretch(number, shared, Kind::Damaged,
                               "The archive \"" + paths::ToUtf8(m_archive) +
                                   "\" holds more entries than its directory lists");
        if (StretchEnd read = ReadEntry(number, shared, reader.get(), entry, index);
            read.Failed() || read.Stopped)
            return read;
        entryRead();
    }
}

// One entry of a stretch: judged by its header, its data staged with its CRC and size checked.
ArchiveUnpacker::StretchEnd ArchiveUnpacker::ReadEntry(std::size_t number, Shared& shared, archive* reader,
                                                       archive_entry* entry, std::size_t index)
{
    // libarchive gives the name in the system's code page: the directory's own reading is taken
    // (entries come in the order of their local headers, each checked against its directory record).
    const std::string& name = m_entryNames[index];
    const auto type = archive_entry_filetype(entry);
    if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_symlink(entry) != nullptr)
        return FailStretch(number, shared, Kind::Refused,
                           EntryError(name, "it is neither a file nor a folder"));
    Planned planned;
    if (std::string why = NameProblem(name, planned.Relative); !why.empty())
        return FailStretch(number, shared, Kind::Refused, EntryError(name, why));
    planned.Folder = type == AE_IFDIR;
    planned.MTime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    planned.Executable = (archive_entry_perm(entry) & 0111) != 0;
    if (!planned.Folder) {
        planned.Staged = m_staging / std::to_string(index);
        std::uint64_t written = 0;
        if (StretchEnd copied = StageData(number, shared, reader, name, planned.Staged, written);
            copied.Failed() || copied.Stopped)
            return copied;
        if (archive_entry_size_is_set(entry) &&
            written != static_cast<std::uint64_t>(archive_entry_size(entry)))
            return FailStretch(number, shared, Kind::Damaged,
                               EntryError(name, "it holds " + std::to_string(written) + " bytes instead of " +
                                                    std::to_string(archive_entry_size(entry))));
        SetStagedAttributes(planned);
    }
    m_entries[index] = std::move(planned);
    return {};
}

// The entry's data into its staged file, each block checked by libarchive as it comes.
ArchiveUnpacker::StretchEnd ArchiveUnpacker::StageData(std::size_t number, Shared& shared, archive* reader,
                                                       const std::string& name, const fs::path& staged,
                                                       std::uint64_t& written)
{
    // The disk's own failures are named for what they are (a full disk most of all).
    const auto diskFailure = [&] {
        return FailStretch(
            number, shared, Kind::IoFailed,
            DiskError::Describe(m_output, DiskError::Last(), m_unpackedTotal, m_limits.FreeSpace));
    };
    errno = 0;
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    if (!out)
        return diskFailure();
    for (;;) {
        if (GivesUp(number, shared))
            return {{}, true};
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        // A bad CRC or a wrong size comes as a warning: the data is not what was packed.
        if (r != ARCHIVE_OK)
            return FailStretch(number, shared, Kind::Damaged,
                               EntryError(name, ErrorOf(reader, "unreadable data")));
        if (offset < 0 || static_cast<std::uint64_t>(offset) != written)
            return FailStretch(number, shared, Kind::Damaged, EntryError(name, "its data has gaps"));
        written += size;
        if (shared.Total.fetch_add(size) + size > m_maxTotal)
            return FailStretch(number, shared, Kind::Refused,
                               "The archive \"" + paths::ToUtf8(m_archive) + "\" would unpack to more than " +
                                   std::to_string(m_maxTotal) + " bytes");
        errno = 0;
        if (!out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size)))
            return diskFailure();
    }
    errno = 0;
    out.close();
    if (!out)
        return diskFailure();
    return {};
}

PackageOutcome ArchiveUnpacker::PrepareStaging(std::uint64_t room)
{
    std::error_code ec;
    // An unpacking that was cut off earlier left its staging folder; it is ours, unless it keeps a
    // file that an earlier unpacking replaced and could not put back.
    if (HoldsKeptFiles()) {
        m_keepStaging = true;
        return Fail(Kind::IoFailed, Quoted(m_staging) +
                                        " holds files that an earlier unpacking replaced and could not put "
                                        "back: move them to their places first");
    }
    RemoveStaging();
    fs::create_directories(m_output, ec);
    // A disk too small is told before anything is written, not after it has filled up.
    if (auto lacking = DiskError::CheckRoom(m_output, room, m_limits.FreeSpace))
        return Fail(Kind::IoFailed, std::move(*lacking));
    if (!fs::create_directory(m_staging, ec))
        return Fail(Kind::IoFailed, DiskError::Describe(m_output, ec, room, m_limits.FreeSpace));
    return PackageOutcome::Done();
}

// The stretches on threads of their own. The progress stays with the caller's thread (the
// window's): it is told of every entry read as the readers go on.
void ArchiveUnpacker::ReadSideBySide(const std::vector<Stretch>& stretches, std::vector<StretchEnd>& failures,
                                     Shared& shared, const Progress& progress)
{
    const auto entryRead = [&shared] {
        {
            const std::lock_guard lock(shared.Mutex);
            ++shared.Read;
        }
        shared.Changed.notify_all();
    };
    std::vector<std::thread> readers;
    const auto joinAll = [&] {
        for (auto& reader : readers)
            reader.join();
    };
    try {
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            readers.emplace_back([&, i] {
                try {
                    failures[i] = ReadStretch(i, stretches[i], shared, entryRead);
                } catch (const std::exception& error) {
                    failures[i].Outcome = PackageOutcome::IoFailed(
                        "Cannot unpack the archive \"" + paths::ToUtf8(m_archive) + "\": " + error.what());
                    shared.Failed(i);
                }
                {
                    const std::lock_guard lock(shared.Mutex);
                    ++shared.Finished;
                }
                shared.Changed.notify_all();
            });
        }
        for (std::size_t reported = 0;;) {
            std::size_t read = 0;
            bool finished = false;
            {
                std::unique_lock lock(shared.Mutex);
                shared.Changed.wait_for(lock, std::chrono::milliseconds(20), [&] {
                    return shared.Read > reported || shared.Finished == stretches.size();
                });
                read = shared.Read;
                finished = shared.Finished == stretches.size();
            }
            for (; reported < read; ++reported) {
                if (progress)
                    progress();
            }
            if (finished)
                break;
        }
    } catch (...) {
        // The progress gave up, or a thread could not be started: the readers stop first.
        shared.Stop = true;
        joinAll();
        Fail(Kind::IoFailed, {});
        throw;
    }
    joinAll();
}

PackageOutcome ArchiveUnpacker::ReadEntries(const Progress& progress)
{
    if (PackageOutcome prepared = PrepareStaging(m_unpackedTotal); !prepared.Ok())
        return prepared;

    m_entries.assign(m_directoryEntries, {});
    const std::vector<Stretch> stretches = PlanStretches();
    std::vector<StretchEnd> failures(stretches.size());
    Shared shared;
    if (stretches.size() == 1) {
        failures[0] = ReadStretch(0, stretches[0], shared, [&] {
            if (progress)
                progress();
        });
    } else {
        ReadSideBySide(stretches, failures, shared, progress);
    }
    // The earliest stretch that failed tells why, as one reader from the start would have.
    for (auto& failure : failures) {
        if (failure.Failed())
            return Fail(failure.Outcome.Result, std::move(failure.Outcome.Text));
    }
    // A reader that stopped at a header before its stretch leaves the telling to the reader of
    // that header, which always meets it too; should it not, the archive is still not taken.
    for (const auto& failure : failures) {
        if (failure.Stopped)
            return Fail(Kind::Damaged, "Cannot read the archive \"" + paths::ToUtf8(m_archive) + "\"");
    }
    m_verified = true;
    return PackageOutcome::Done();
}

// Takes back what Install() did: files placed go, the files they replaced return.
PackageOutcome ArchiveUnpacker::Undo(Placement& done, Kind kind, std::string error)
{
    std::error_code ec;
    for (auto it = done.Placed.rbegin(); it != done.Placed.rend(); ++it)
        fs::remove(*it, ec);
    for (auto it = done.Saved.rbegin(); it != done.Saved.rend(); ++it) {
        if (!Rename(it->first, it->second))
            continue;
        // The original cannot go back to its place: it stays beside it, or, failing that,
        // the staging folder stays with it. Never deleted with the staging folder.
        fs::path beside = it->second;
        beside += ".zorvane-kept";
        if (!paths::EntryExists(beside) && !Rename(it->first, beside)) {
            error += "; the file it replaced is kept as " + Quoted(beside);
            continue;
        }
        m_keepStaging = true;
        error += "; the file it replaced is kept as " + Quoted(it->first);
    }
    for (auto it = done.CreatedFolders.rbegin(); it != done.CreatedFolders.rend(); ++it)
        fs::remove(*it, ec); // only when empty
    return Fail(kind, std::move(error));
}

// Creates the folders below the output folder one by one; an existing one must be a real folder.
std::string ArchiveUnpacker::MakeFolders(const fs::path& relative, Placement& done) const
{
    fs::path current = m_output;
    for (const auto& element : relative) {
        current /= element;
        if (platform::IsLink(current))
            return Quoted(current) + " is a link";
        std::error_code ec;
        const auto status = fs::symlink_status(current, ec);
        if (fs::is_directory(status))
            continue;
        if (fs::exists(status))
            return "the file \"" + paths::ToUtf8(current) + "\" is in the way";
        if (!fs::create_directory(current, ec))
            return "cannot create \"" + paths::ToUtf8(current) + "\"";
        done.CreatedFolders.push_back(current);
    }
    return {};
}

PackageOutcome ArchiveUnpacker::Install()
{
    if (!m_verified)
        return Fail(Kind::IoFailed, "The archive \"" + paths::ToUtf8(m_archive) + "\" was not verified");

    Placement done;
    try {
        return Place(done);
    } catch (...) {
        // A stop during a wait for a file in use (or any other way out): the whole package is
        // taken back before the staging folder, which holds the originals, may go.
        Undo(done, Kind::IoFailed, "Stopped while the files were moved into place");
        throw;
    }
}

PackageOutcome ArchiveUnpacker::Place(Placement& done)
{
    const auto undo = [&](Kind kind, std::string error) { return Undo(done, kind, std::move(error)); };
    const auto makeFolders = [&](const fs::path& relative) { return MakeFolders(relative, done); };

    size_t index = 0;
    for (const auto& entry : m_entries) {
        ++index;
        const std::string shown = paths::ToUtf8(entry.Relative);
        std::string blocked = makeFolders(entry.Folder ? entry.Relative : entry.Relative.parent_path());
        if (!blocked.empty())
            return undo(Kind::Refused, EntryError(shown, blocked));
        if (entry.Folder)
            continue;
        const fs::path target = m_output / entry.Relative;
        std::error_code ec;
        const bool link = platform::IsLink(target);
        const auto status = fs::symlink_status(target, ec);
        if (link || fs::is_directory(status))
            return undo(Kind::Refused,
                        EntryError(shown, link ? "a link is in the way" : "a folder is in the way"));
        if (fs::exists(status)) {
            // The file it replaces is kept aside until every file is in place.
            const fs::path aside = m_staging / (std::string(kKeptPrefix) + std::to_string(index));
            const auto moveAside = [&] { return Rename(target, aside); };
            ec = m_inUse != nullptr ? m_inUse->Run(FileInUse::Action::Replace, target, moveAside)
                                    : moveAside();
            if (ec)
                return undo(Kind::IoFailed,
                            "Cannot replace \"" + paths::ToUtf8(target) + "\": " + ec.message() +
                                (m_inUse != nullptr && platform::IsInUseError(ec) ? m_inUse->HeldBy(target)
                                                                                  : std::string()));
            done.Saved.emplace_back(aside, target);
        }
        ec = Rename(entry.Staged, target);
        if (ec)
            return undo(Kind::IoFailed, "Cannot write \"" + paths::ToUtf8(target) + "\": " + ec.message());
        done.Placed.push_back(target);
    }

    m_entries.clear();
    m_verified = false;
    RemoveStaging();
    return PackageOutcome::Done();
}

} // namespace zorvane

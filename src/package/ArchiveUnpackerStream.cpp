// The stream side of ArchiveUnpacker: entries unpacked into the staging folder as the archive's
// bytes arrive, then checked against the central directory.

#include "package/ArchiveUnpacker.h"

#include "common/Paths.h"
#include "package/EntryText.h"
#include "package/ZipStream.h"
#include "protocol/ZipEntryName.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <set>

namespace zorvane {

namespace fs = std::filesystem;
using Kind = PackageOutcome::Kind;
using entry_text::EntryError;

namespace {

// The room in the output folder is checked this far ahead of what is written: the unpacked size
// is known only at the end, and a full disk is better told before it is full.
constexpr std::uint64_t kRoomAhead = std::uint64_t(8) << 20;

} // namespace

// Writes each entry the stream meets into the staging folder, judging its name, its type and the
// limits as it comes.
class ArchiveUnpacker::StreamSink final : public ZipStream::Sink
{
public:
    explicit StreamSink(ArchiveUnpacker& owner) : m_owner(owner), m_stream(*this) {}

    ZipStream& Stream() { return m_stream; }
    std::uint64_t Total() const { return m_total; }

    PackageOutcome Begin(const ZipStream::Entry& entry) override
    {
        m_current = {};
        m_entryStart = m_total;
        m_announced = entry.Announced;
        // The local header's own name and flags: the directory, which comes last, must agree byte
        // for byte.
        const auto decoded = ZipEntryNameUtf8(entry.Name, entry.Flags);
        m_name = decoded.value_or(entry.Name);
        if (std::string why = NameProblem(m_name, m_current.Relative); !why.empty())
            return PackageOutcome::Refused(EntryError(m_name, why));
        if (!decoded)
            return PackageOutcome::Refused(
                EntryError(m_name, "its name is not UTF-8, although the archive says so"));
        m_current.Folder = m_name.ends_with('/') || m_name.ends_with('\\');
        m_current.MTime = entry.MTime;
        if (std::string why = Conflict(m_current.Relative, m_current.Folder); !why.empty())
            return PackageOutcome::Refused(EntryError(m_name, why));
        if (std::string blocked = m_owner.LinkOnTheWay(m_current.Relative, m_current.Folder);
            !blocked.empty())
            return PackageOutcome::Refused(EntryError(m_name, blocked));
        if (m_current.Folder)
            return PackageOutcome::Done();
        if (PackageOutcome room = RoomAhead(entry.Announced); !room.Installed())
            return room;
        m_current.Staged = m_owner.m_staging / std::to_string(m_owner.m_entries.size());
        errno = 0;
        m_out.open(m_current.Staged, std::ios::binary | std::ios::trunc);
        return m_out ? PackageOutcome::Done() : DiskFailure();
    }

    PackageOutcome Data(std::span<const std::uint8_t> bytes) override
    {
        if (m_current.Folder)
            return PackageOutcome::Damaged(EntryError(m_name, "a folder with content"));
        const bool newStretch = m_total / kRoomAhead != (m_total + bytes.size()) / kRoomAhead;
        m_total += bytes.size();
        if (PackageOutcome room = newStretch ? RoomAhead(0) : PackageOutcome::Done(); !room.Installed())
            return room;
        if (const std::uint64_t limit = m_owner.StreamLimit(); m_total > limit)
            return PackageOutcome::Refused("The archive \"" + paths::ToUtf8(m_owner.m_archive) +
                                           "\" would unpack to more than " + std::to_string(limit) +
                                           " bytes");
        errno = 0;
        if (!m_out.write(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<std::streamsize>(bytes.size())))
            return DiskFailure();
        return PackageOutcome::Done();
    }

    PackageOutcome End(const ZipStream::Entry&) override
    {
        if (!m_current.Folder) {
            errno = 0;
            m_out.close();
            if (!m_out)
                return DiskFailure();
        }
        m_owner.m_entries.push_back(std::move(m_current));
        ++m_owner.m_streamed;
        return PackageOutcome::Done();
    }

    void Close()
    {
        if (m_out.is_open())
            m_out.close();
    }

private:
    // Another entry of the same name, or a file where a folder is (or the other way round).
    std::string Conflict(const fs::path& relative, bool folder)
    {
        if (folder) {
            if (m_files.count(relative) != 0)
                return "it is both a file and a folder";
            m_folders.insert(relative);
        } else {
            if (!m_files.insert(relative).second)
                return "the archive holds it twice";
            if (m_folders.count(relative) != 0)
                return "it is both a file and a folder";
        }
        for (fs::path parent = relative.parent_path(); !parent.empty(); parent = parent.parent_path()) {
            if (m_files.count(parent) != 0)
                return "it is both a file and a folder";
            m_folders.insert(parent);
        }
        return {};
    }

    // Room for the entry's announced size, or for what may still come (at most kRoomAhead).
    PackageOutcome RoomAhead(std::uint64_t announced) const
    {
        const std::uint64_t bound = m_owner.m_sizeBound.load();
        const std::uint64_t packedLeft = bound > m_stream.Bytes() ? bound - m_stream.Bytes() : kRoomAhead;
        const std::uint64_t needed = announced != 0 ? announced : std::min(kRoomAhead, packedLeft);
        if (auto lacking = DiskError::CheckRoom(m_owner.m_output, needed, m_owner.m_limits.FreeSpace))
            return PackageOutcome::IoFailed(std::move(*lacking));
        return PackageOutcome::Done();
    }

    // The disk's own failures are named for what they are (a full disk most of all), with the
    // room the archive needs as far as the stream can tell: what was unpacked so far and what is
    // still to come, the rest of this entry as its header announced or, at least, the packed
    // bytes still to come. The bytes written when the disk gave out are no measure of it.
    PackageOutcome DiskFailure() const
    {
        const std::uint64_t written = m_total - m_entryStart;
        std::uint64_t toCome = m_announced > written ? m_announced - written : 0;
        if (const std::uint64_t bound = m_owner.m_sizeBound.load(); bound > m_stream.Bytes())
            toCome = std::max(toCome, bound - m_stream.Bytes());
        std::optional<std::uint64_t> needed;
        if (toCome != 0)
            needed = m_total + toCome;
        return PackageOutcome::IoFailed(
            DiskError::Describe(m_owner.m_output, DiskError::Last(), needed, m_owner.m_limits.FreeSpace));
    }

    ArchiveUnpacker& m_owner;
    ZipStream m_stream;
    Planned m_current;
    std::string m_name;
    std::ofstream m_out;
    std::set<fs::path> m_files;
    std::set<fs::path> m_folders;
    std::uint64_t m_total = 0;
    std::uint64_t m_entryStart = 0; // m_total when the current entry began
    std::uint64_t m_announced = 0;  // the current entry's size from its header; 0 when unknown
};

ArchiveUnpacker::ArchiveUnpacker(fs::path archive, fs::path outputFolder, ArchiveLimits limits)
    : m_archive(std::move(archive)), m_output(std::move(outputFolder)), m_staging(m_output / kStagingFolder),
      m_limits(limits)
{}

ArchiveUnpacker::~ArchiveUnpacker()
{
    m_streamSink.reset(); // its open file first: Windows deletes no open file
    // Replaced files still kept aside are the user's originals: never deleted on the way out.
    if (HoldsKeptFiles())
        m_keepStaging = true;
    RemoveStaging();
}

std::uint64_t ArchiveUnpacker::StreamLimit() const
{
    const std::uint64_t bound = m_sizeBound.load();
    if (bound == 0)
        return m_limits.MaxTotalBytes;
    return std::min(bound > UINT64_MAX / std::max<std::uint64_t>(m_limits.MaxRatio, 1)
                        ? UINT64_MAX
                        : bound * m_limits.MaxRatio,
                    m_limits.MaxTotalBytes);
}

PackageOutcome ArchiveUnpacker::BeginStream()
{
    m_verified = false;
    m_cannotStream = false;
    m_entries.clear();
    m_streamed = 0;
    m_streamSink.reset();
    if (PackageOutcome prepared = PrepareStaging(0); !prepared.Ok())
        return prepared;
    m_streamSink = std::make_unique<StreamSink>(*this);
    return PackageOutcome::Done();
}

bool ArchiveUnpacker::Feed(std::span<const std::uint8_t> bytes)
{
    return m_streamSink && m_streamSink->Stream().Feed(bytes);
}

PackageOutcome ArchiveUnpacker::StreamFailure()
{
    const ZipStream& stream = m_streamSink->Stream();
    m_cannotStream = stream.CannotStream();
    m_streamSink->Close();
    const PackageOutcome& outcome = stream.Outcome();
    if (m_cannotStream)
        return Fail(Kind::Refused, outcome.Text);
    switch (stream.FailureOrigin()) {
    case ZipStream::Origin::Sink:
        return Fail(outcome.Result, outcome.Text);
    case ZipStream::Origin::Entry:
        return Fail(outcome.Result, EntryError(stream.FailedEntry(), outcome.Text));
    case ZipStream::Origin::Archive:
        break;
    }
    return Fail(outcome.Result,
                "Cannot read the archive \"" + paths::ToUtf8(m_archive) + "\": " + outcome.Text);
}

PackageOutcome ArchiveUnpacker::EndStream()
{
    if (!m_streamSink)
        return Fail(Kind::IoFailed, "The archive \"" + paths::ToUtf8(m_archive) + "\" was not streamed");
    if (!m_streamSink->Stream().Finish())
        return StreamFailure();
    PackageOutcome checked = CheckStreamedAgainstDirectory();
    m_streamSink.reset();
    if (!checked.Ok())
        return checked;
    m_verified = true;
    return PackageOutcome::Done();
}

void ArchiveUnpacker::GiveUpStaging()
{
    m_streamSink.reset();
    m_entries.clear();
    m_verified = false;
    RemoveStaging();
    m_stagingGivenUp = true;
}

// What only the directory tells (the entry's type and mode), and the ratio to the archive's real size.
PackageOutcome ArchiveUnpacker::CheckStreamedAgainstDirectory()
{
    const ZipStream& stream = m_streamSink->Stream();
    const auto& records = stream.Directory().Entries;
    if (records.empty())
        return Fail(Kind::Refused, "The archive \"" + paths::ToUtf8(m_archive) + "\" holds no files");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ZipDirectory::Entry& record = records[i];
        Planned& planned = m_entries[i];
        if (record.IsSpecial())
            return Fail(Kind::Refused, EntryError(record.Name, "it is neither a file nor a folder"));
        // A folder known by its attributes alone: the reader by the directory takes it as one.
        if (record.IsFolder() != planned.Folder) {
            m_cannotStream = true;
            return Fail(Kind::Refused,
                        "the type of entry " + std::to_string(i + 1) + " is given by the directory alone");
        }
        const unsigned host = record.MadeBy >> 8;
        planned.Executable = (host == 3 || host == 19) && ((record.ExternalAttributes >> 16) & 0111) != 0;
        if (!planned.Folder)
            SetStagedAttributes(planned);
    }
    const std::uint64_t size = stream.Bytes();
    const std::uint64_t maxTotal =
        std::min(size > UINT64_MAX / std::max<std::uint64_t>(m_limits.MaxRatio, 1) ? UINT64_MAX
                                                                                   : size * m_limits.MaxRatio,
                 m_limits.MaxTotalBytes);
    if (m_streamSink->Total() > maxTotal)
        return Fail(Kind::Refused, "The archive \"" + paths::ToUtf8(m_archive) +
                                       "\" would unpack to more than " + std::to_string(maxTotal) + " bytes");
    return PackageOutcome::Done();
}

} // namespace zorvane

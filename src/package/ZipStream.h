#pragma once

#include "package/PackageOutcome.h"
#include "package/ZipDirectory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zorvane {

// Reads a ZIP archive front to back as its bytes arrive: each entry's local header, then its data,
// inflated and checked (CRC and sizes) as it comes, then the central directory, which must list
// exactly the entries met on the way, byte for byte. No I/O of its own: an entry's bytes go to a
// Sink. An archive that cannot be read this way (a stored entry whose sizes follow its data, a
// compression other than deflate, a directory too large to keep) is left to a reader that can seek:
// CannotStream() says so, and the sink has then been told of nothing it should keep.
class ZipStream
{
public:
    struct Entry
    {
        std::string Name; // the raw bytes of the name
        std::uint16_t Flags = 0;
        std::uint16_t Method = 0;
        std::uint32_t Crc = 0; // of the data as it came
        std::uint64_t CompressedSize = 0;
        std::uint64_t Size = 0;
        std::uint64_t Offset = 0;    // of its local header
        std::int64_t MTime = 0;      // seconds since 1970; 0 when the header has none
        std::uint64_t Announced = 0; // the size its header gives; 0 when it follows the data
    };

    // Where the entries go. A failure it gives stops the stream.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // A new entry; its sizes and CRC are not known yet.
        virtual PackageOutcome Begin(const Entry& entry) = 0;
        virtual PackageOutcome Data(std::span<const std::uint8_t> bytes) = 0;
        // The entry's data has come whole and matched its CRC and sizes.
        virtual PackageOutcome End(const Entry& entry) = 0;
    };

    explicit ZipStream(Sink& sink);
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // The next bytes of the archive. False once it failed or cannot stream.
    bool Feed(std::span<const std::uint8_t> bytes);
    // The last byte has come: the central directory is read and compared with the entries.
    bool Finish();

    bool CannotStream() const { return m_cannotStream; }
    // What a failure is about: the archive as a whole, the entry under way (FailedEntry()), or
    // what the sink said (its text is whole already).
    enum class Origin
    {
        Archive,
        Entry,
        Sink,
    };
    // Why it stopped (not Installed), and about what.
    const PackageOutcome& Outcome() const { return m_outcome; }
    Origin FailureOrigin() const { return m_origin; }
    const std::string& FailedEntry() const { return m_failedEntry; }
    std::uint64_t Bytes() const { return m_offset; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // After a successful Finish: the directory's records, in the order of the entries.
    const ZipDirectory& Directory() const { return m_directory; }

    // A directory larger than this is not kept in memory.
    static constexpr std::size_t kMaxDirectoryBytes = std::size_t(32) << 20;

private:
    enum class Step
    {
        Header,
        Stored,
        Deflated,
        Descriptor,
        Directory,
    };
    struct Inflater;

    bool Going() const { return m_outcome.Installed() && !m_cannotStream; }
    // Moves bytes into m_pending until it holds (at least) `count`; false while it holds fewer.
    bool Gather(std::span<const std::uint8_t>& bytes, std::size_t count);
    void TakeHeader(std::span<const std::uint8_t>& bytes);
    void StartEntry();
    void TakeStored(std::span<const std::uint8_t>& bytes);
    void TakeDeflated(std::span<const std::uint8_t>& bytes);
    void TakeDescriptor(std::span<const std::uint8_t>& bytes);
    void TakeDirectory(std::span<const std::uint8_t>& bytes);
    void Produced(std::span<const std::uint8_t> bytes);
    void EndEntry();
    bool CompareDirectory();
    void Fail(PackageOutcome::Kind kind, std::string why, bool ofEntry = true);
    void SinkFailed(PackageOutcome outcome);
    void GiveUp(std::string why);

    Sink& m_sink;
    Step m_step = Step::Header;
    std::uint64_t m_offset = 0; // bytes taken so far
    std::vector<std::uint8_t> m_pending;
    std::string m_directoryBytes;
    std::uint64_t m_directoryOffset = 0;
    std::vector<Entry> m_entries;

    // The entry under way: what its header announces, and what has come of it.
    Entry m_entry;
    std::uint64_t m_announcedCrc = 0;
    std::uint64_t m_announcedCompressed = 0;
    std::uint64_t m_announcedSize = 0;
    bool m_sizesAfterData = false;
    bool m_wideDescriptor = false;
    std::unique_ptr<Inflater> m_inflater;

    PackageOutcome m_outcome;
    std::string m_failedEntry;
    Origin m_origin = Origin::Archive;
    bool m_cannotStream = false;
    ZipDirectory m_directory;
};

} // namespace zorvane

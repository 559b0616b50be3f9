/*
 * Turns archive bytes arriving in chunks of any size into Begin, Data and End calls on a sink.
 * Feed hands the bytes to the method of the current step, which takes what it needs off the front
 * and may switch the step. An entry goes from Header to Stored or Deflated, through Descriptor
 * when its sizes follow the data, and back to Header; a directory signature leads to Directory,
 * which lasts until the end. m_pending holds a record until it is whole, and m_offset counts the
 * bytes taken. The first failure stops the stream; Finish must follow the last Feed.
 */
#include "package/ZipStream.h"

#include "package/ZipFormat.h"
#include "protocol/ZipEntryName.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <ctime>

namespace zorvane {

namespace {

using Kind = PackageOutcome::Kind;
using namespace zip_format;

constexpr std::size_t kInflateOutput = 256 * 1024;
constexpr std::uint16_t kEncrypted = 1;
constexpr std::uint16_t kSizesAfterData = 8;

// MS-DOS time is local time, as the directory-driven reader takes it.
std::int64_t FromDosTime(std::uint16_t time, std::uint16_t date)
{
    std::tm t{};
    // The date packs years since 1980, month and day into 7, 4 and 5 bits: 0x5A21 gives 45, 1 and
    // 1, so 1 January 2025 (tm_year 125, tm_mon 0).
    t.tm_year = ((date >> 9) & 0x7f) + 80;
    t.tm_mon = ((date >> 5) & 0x0f) - 1;
    t.tm_mday = date & 0x1f;
    t.tm_hour = (time >> 11) & 0x1f;
    t.tm_min = (time >> 5) & 0x3f;
    // Seconds are stored halved, so a stored 29 means 58.
    t.tm_sec = (time << 1) & 0x3e;
    // A negative value lets mktime work out whether daylight saving time applied on that date.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

std::string Printable(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // turn into '?', spoiling UTF-8 names.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return shown;
}

} // namespace

struct ZipStream::Inflater
{
    z_stream Stream{};
    std::unique_ptr<std::uint8_t[]> Output = std::make_unique_for_overwrite<std::uint8_t[]>(kInflateOutput);
    bool Ready = false;

    // Negative window bits select raw deflate, as ZIP stores it, without the zlib header and
    // checksum.
    Inflater() { Ready = inflateInit2(&Stream, -MAX_WBITS) == Z_OK; }
    ~Inflater()
    {
        if (Ready)
            inflateEnd(&Stream);
    }
    // A copy would share zlib's internal state and end it twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

ZipStream::ZipStream(Sink& sink) : m_sink(sink) {}

// Defined here, where Inflater is complete, because the unique_ptr must be able to delete it.
ZipStream::~ZipStream() = default;

void ZipStream::Fail(Kind kind, std::string why, bool ofEntry)
{
    // The first failure wins: later ones, met while the callers unwind, must not replace its text
    // or origin.
    if (!Going())
        return;
    m_outcome = {kind, std::move(why)};
    m_failedEntry = ofEntry ? m_entry.Name : std::string();
    m_origin = ofEntry ? Origin::Entry : Origin::Archive;
}

void ZipStream::SinkFailed(PackageOutcome outcome)
{
    if (!Going())
        return;
    m_outcome = std::move(outcome);
    m_origin = Origin::Sink;
}

void ZipStream::GiveUp(std::string why)
{
    if (!Going())
        return;
    // The flag tells this apart from a real refusal, since the outcome is Refused in both cases.
    m_cannotStream = true;
    m_outcome = {Kind::Refused, std::move(why)};
}

// When this gives false it has emptied `bytes`, so the caller can simply return and Feed's loop
// ends. Bytes already gathered count towards `count`, which is a total and not an increment.
bool ZipStream::Gather(std::span<const std::uint8_t>& bytes, std::size_t count)
{
    if (m_pending.size() < count) {
        const std::size_t take = std::min(count - m_pending.size(), bytes.size());
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        m_offset += take;
    }
    return m_pending.size() >= count;
}

bool ZipStream::Feed(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty() && Going()) {
        switch (m_step) {
        case Step::Header:
            TakeHeader(bytes);
            break;
        case Step::Stored:
            TakeStored(bytes);
            break;
        case Step::Deflated:
            TakeDeflated(bytes);
            break;
        case Step::Descriptor:
            TakeDescriptor(bytes);
            break;
        case Step::Directory:
            TakeDirectory(bytes);
            break;
        }
    }
    return Going();
}

// Starts over from the signature at every call, relying on m_pending to keep what came before. If
// 10 bytes arrive and then 25, the first call stops with 10 gathered; the second takes 20 to
// complete the fixed 30 and leaves 5 for the name and extra fields.
void ZipStream::TakeHeader(std::span<const std::uint8_t>& bytes)
{
    if (!Gather(bytes, 4))
        return;
    const std::uint32_t signature = U32(m_pending.data());
    // An archive without entries begins directly with an end record, so that signature is accepted
    // here too.
    if (signature == kCentralSignature || signature == kEndSignature || signature == kEnd64Signature) {
        // The four signature bytes are already counted in m_offset but belong to the directory:
        // with 1004 bytes taken it starts at 1000, and they are put in front of what follows.
        m_directoryOffset = m_offset - m_pending.size();
        m_directoryBytes.assign(m_pending.begin(), m_pending.end());
        m_pending.clear();
        m_step = Step::Directory;
        return;
    }
    if (signature != kLocalSignature) {
        Fail(Kind::Damaged,
             m_offset == 4 ? "it is not a ZIP archive"
                           : "unexpected bytes at offset " + std::to_string(m_offset - 4),
             false);
        return;
    }
    if (!Gather(bytes, kLocalSize))
        return;
    const std::size_t variable = std::size_t(U16(&m_pending[26])) + U16(&m_pending[28]);
    if (!Gather(bytes, kLocalSize + variable))
        return;
    StartEntry();
}

void ZipStream::StartEntry()
{
    const std::uint8_t* h = m_pending.data();
    m_entry = {};
    m_entry.Offset = m_offset - m_pending.size();
    m_entry.Flags = U16(h + 6);
    m_entry.Method = U16(h + 8);
    m_entry.MTime = FromDosTime(U16(h + 10), U16(h + 12));
    m_announcedCrc = U32(h + 14);
    m_announcedCompressed = U32(h + 18);
    m_announcedSize = U32(h + 22);
    const std::size_t nameLength = U16(h + 26);
    m_entry.Name.assign(reinterpret_cast<const char*>(h + kLocalSize), nameLength);
    m_sizesAfterData = (m_entry.Flags & kSizesAfterData) != 0;
    m_wideDescriptor = false;
    // The extra fields: zip64 sizes (which also make the descriptor's sizes wide) and the time.
    const std::uint8_t* extra = h + kLocalSize + nameLength;
    const std::size_t extraLength = m_pending.size() - kLocalSize - nameLength;
    for (std::size_t at = 0; at + 4 <= extraLength;) {
        const std::uint16_t id = U16(extra + at);
        // A declared length is cut to what is left, so a field never reaches past the header: with
        // 10 extra bytes and a declared 20, the size becomes 6.
        const std::size_t size = std::min<std::size_t>(U16(extra + at + 2), extraLength - at - 4);
        const std::uint8_t* field = extra + at + 4;
        if (id == 0x0001) {
            m_wideDescriptor = true;
            std::size_t used = 0;
            // The zip64 field holds a value just for those sizes that are 0xFFFFFFFF in the fixed
            // header, the unpacked size first. If the packed size alone is marked, its value is at
            // the start of the field.
            if (m_announcedSize == 0xFFFFFFFF && used + 8 <= size) {
                m_announcedSize = U64(field + used);
                used += 8;
            }
            if (m_announcedCompressed == 0xFFFFFFFF && used + 8 <= size)
                m_announcedCompressed = U64(field + used);
        } else if (id == 0x5455 && size >= 5 && (field[0] & 1) != 0) {
            // This time is in UTC seconds and so replaces the DOS time, which depends on the local
            // time zone. It is signed, which allows dates before 1970.
            m_entry.MTime = static_cast<std::int32_t>(U32(field + 1));
        }
        at += 4 + size;
    }
    // `h` and `extra` point into m_pending and must not be used after this.
    m_pending.clear();

    if ((m_entry.Flags & kEncrypted) != 0)
        return Fail(Kind::Refused, "it is encrypted");
    if (m_entry.Method != 0 && m_entry.Method != 8)
        return GiveUp("an entry is compressed with method " + std::to_string(m_entry.Method));
    if (m_entry.Method == 0 && m_sizesAfterData)
        return GiveUp("a stored entry gives its size after its data");
    m_entry.Announced = m_sizesAfterData ? 0 : m_announcedSize;
    if (PackageOutcome begun = m_sink.Begin(m_entry); !begun.Installed())
        return SinkFailed(std::move(begun));
    if (m_entry.Method == 8) {
        if (!m_inflater)
            m_inflater = std::make_unique<Inflater>();
        // One inflater serves all deflated entries; the reset drops the state of the previous one.
        if (!m_inflater->Ready || inflateReset(&m_inflater->Stream) != Z_OK)
            return Fail(Kind::IoFailed, "the inflater could not start", false);
        m_step = Step::Deflated;
        return;
    }
    m_step = Step::Stored;
    // An empty entry ends at once, because no data byte of its own will come to trigger
    // TakeStored. The sink gets Begin and End without Data.
    if (m_announcedCompressed == 0)
        EndEntry();
}

void ZipStream::Produced(std::span<const std::uint8_t> bytes)
{
    m_entry.Crc = static_cast<std::uint32_t>(crc32_z(m_entry.Crc, bytes.data(), bytes.size()));
    m_entry.Size += bytes.size();
    // Checked before the sink sees the bytes, so it is not handed a block that passes the
    // announced size. When the sizes follow the data, the comparison has to wait for EndEntry.
    if (!m_sizesAfterData && m_entry.Size > m_announcedSize)
        return Fail(Kind::Damaged, "it holds more than the " + std::to_string(m_announcedSize) +
                                       " bytes its header announces");
    if (PackageOutcome taken = m_sink.Data(bytes); !taken.Installed())
        SinkFailed(std::move(taken));
}

void ZipStream::TakeStored(std::span<const std::uint8_t>& bytes)
{
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(m_announcedCompressed - m_entry.CompressedSize, bytes.size()));
    m_entry.CompressedSize += take;
    m_offset += take;
    Produced(bytes.first(take));
    bytes = bytes.subspan(take);
    if (Going() && m_entry.CompressedSize == m_announcedCompressed)
        EndEntry();
}

void ZipStream::TakeDeflated(std::span<const std::uint8_t>& bytes)
{
    z_stream& z = m_inflater->Stream;
    // zlib counts its input in a uInt; anything beyond that stays in `bytes` for Feed's next
    // round.
    const std::size_t offered = std::min<std::size_t>(bytes.size(), UINT_MAX);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(offered);
    int status = Z_OK;
    while (Going()) {
        z.next_out = m_inflater->Output.get();
        z.avail_out = kInflateOutput;
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = kInflateOutput - z.avail_out;
        if (produced > 0)
            Produced(std::span<const std::uint8_t>(m_inflater->Output.get(), produced));
        // If the last round used up the input and filled the output exactly, one more call is
        // needed to fetch what zlib may still hold. With nothing left it reports Z_BUF_ERROR,
        // which here only means that more input is needed.
        if (status == Z_STREAM_END || (status == Z_BUF_ERROR && z.avail_in == 0))
            break;
        if (status != Z_OK)
            Fail(Kind::Damaged,
                 std::string("its data cannot be inflated (") + (z.msg ? z.msg : "damaged") + ")");
        else if (z.avail_in == 0 && z.avail_out != 0)
            break;
    }
    // Deflate data marks its own end, so input may be left over: with 1000 bytes offered and 400
    // remaining at Z_STREAM_END, 600 belong to this entry and 400 to the next record.
    const std::size_t used = offered - z.avail_in;
    m_entry.CompressedSize += used;
    m_offset += used;
    bytes = bytes.subspan(used);
    if (!Going())
        return;
    if (!m_sizesAfterData && m_entry.CompressedSize > m_announcedCompressed)
        return Fail(Kind::Damaged, "its data runs past the " + std::to_string(m_announcedCompressed) +
                                       " bytes its header announces");
    if (status == Z_STREAM_END)
        EndEntry();
}

void ZipStream::TakeDescriptor(std::span<const std::uint8_t>& bytes)
{
    if (!Gather(bytes, 4))
        return;
    // The descriptor's signature is optional. The record is thus 12 or 16 bytes long, or 20 or 24
    // with zip64 sizes.
    const std::size_t signature = U32(m_pending.data()) == kDescriptorSignature ? 4 : 0;
    if (!Gather(bytes, signature + 4 + (m_wideDescriptor ? 16 : 8)))
        return;
    const std::uint8_t* d = m_pending.data() + signature;
    m_announcedCrc = U32(d);
    m_announcedCompressed = m_wideDescriptor ? U64(d + 4) : U32(d + 4);
    m_announcedSize = m_wideDescriptor ? U64(d + 12) : U32(d + 8);
    m_pending.clear();
    // The sizes are now known; with the flag still set, EndEntry would go back to the Descriptor
    // step instead of checking them.
    m_sizesAfterData = false;
    EndEntry();
}

void ZipStream::EndEntry()
{
    if (m_sizesAfterData) {
        m_step = Step::Descriptor;
        return;
    }
    if (m_entry.Size != m_announcedSize)
        return Fail(Kind::Damaged, "it holds " + std::to_string(m_entry.Size) + " bytes instead of " +
                                       std::to_string(m_announcedSize));
    if (m_entry.CompressedSize != m_announcedCompressed)
        return Fail(Kind::Damaged, "its packed data is " + std::to_string(m_entry.CompressedSize) +
                                       " bytes instead of " + std::to_string(m_announcedCompressed));
    if (m_entry.Crc != m_announcedCrc)
        return Fail(Kind::Damaged, "its data does not match its CRC");
    if (PackageOutcome ended = m_sink.End(m_entry); !ended.Installed())
        return SinkFailed(std::move(ended));
    // Recorded only after the checks and the sink's End have succeeded, in archive order, which
    // CompareDirectory relies on.
    m_entries.push_back(std::move(m_entry));
    m_entry = {};
    m_step = Step::Header;
}

void ZipStream::TakeDirectory(std::span<const std::uint8_t>& bytes)
{
    if (m_directoryBytes.size() + bytes.size() > kMaxDirectoryBytes)
        return GiveUp("its central directory is too large to keep in memory");
    m_directoryBytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    m_offset += bytes.size();
    bytes = {};
}

bool ZipStream::Finish()
{
    if (!Going())
        return false;
    // In any other step the archive was cut off in or after an entry, or nothing came at all.
    if (m_step != Step::Directory) {
        Fail(Kind::Damaged, m_offset == 0 ? "the file is empty" : "it ends before its central directory",
             false);
        return false;
    }
    m_directory = ZipDirectory::ReadEnd(m_directoryBytes, m_directoryOffset, m_offset);
    m_directoryBytes = {};
    if (!m_directory.Ok) {
        Fail(Kind::Damaged, m_directory.Error, false);
        return false;
    }
    return CompareDirectory();
}

// The directory must list the entries met on the way, in their order, and nothing else.
bool ZipStream::CompareDirectory()
{
    const auto& records = m_directory.Entries;
    // Equal counts also make it valid to index m_entries with the same `i` below.
    if (records.size() != m_entries.size() || m_directory.Offset != m_directoryOffset) {
        Fail(Kind::Damaged,
             "its central directory does not list the entries it holds (" + std::to_string(records.size()) +
                 " listed, " + std::to_string(m_entries.size()) + " found)",
             false);
        return false;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ZipDirectory::Entry& record = records[i];
        const Entry& entry = m_entries[i];
        // Gives the first difference, or null when there is none. Of the flags just two bits are
        // compared; the others may differ without a failure.
        const char* differs = record.Name != entry.Name                                ? "name"
                              : record.LocalHeaderOffset != entry.Offset               ? "place"
                              : record.Size != entry.Size                              ? "size"
                              : record.CompressedSize != entry.CompressedSize          ? "packed size"
                              : record.Crc != entry.Crc                                ? "CRC"
                              : record.Method != entry.Method                          ? "compression"
                              : ((record.Flags ^ entry.Flags) & kEncrypted) != 0       ? "encryption"
                              : ((record.Flags ^ entry.Flags) & kZipUtf8NameFlag) != 0 ? "name encoding"
                                                                                       : nullptr;
        if (differs != nullptr) {
            // Reported against the archive, with the name in the text, because m_entry has been
            // reset by now.
            Fail(Kind::Damaged,
                 "its central directory gives entry " + std::to_string(i + 1) + " (\"" +
                     Printable(entry.Name) + "\") another " + differs,
                 false);
            return false;
        }
    }
    return true;
}

} // namespace zorvane

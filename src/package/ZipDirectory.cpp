/*
 * Parses the list of files in a ZIP archive, starting from its end: the end record gives the
 * bounds of the central directory, whose records are then read forwards, one per entry. Both
 * public read functions wrap their source in a Reader and share this parsing; reading from a
 * stream also compares each entry with its local header. Damage travels up as a text through Fault
 * and Fail, so a failed result carries that text and no entries. Nothing is unpacked here and no
 * checksum is computed.
 */
#include "package/ZipDirectory.h"

#include "package/ZipFormat.h"

#include <algorithm>
#include <cstring>

namespace zorvane {

namespace {

using namespace zip_format;

// Reads stretches of the archive: from a stream that holds all of it, or from a buffer that holds
// its end from some offset on.
class Reader
{
public:
    Reader(std::istream& in, std::uint64_t size) : m_in(&in), m_size(size) {}
    Reader(std::string_view tail, std::uint64_t tailOffset, std::uint64_t size)
        : m_tail(tail), m_tailOffset(tailOffset), m_size(size)
    {}

    bool At(std::uint64_t offset, std::size_t count, std::vector<unsigned char>& out)
    {
        // Comparing `count` with what remains after `offset` avoids a sum that could wrap when a
        // damaged file gives a huge offset.
        if (offset > m_size || count > m_size - offset)
            return false;
        out.resize(count);
        if (count == 0)
            return true;
        if (m_in == nullptr) {
            // With a 100-byte tail that starts at 900, 50 bytes at 950 come from buffer position
            // 50; a read at 880 fails, although the archive has those bytes.
            if (offset < m_tailOffset || offset - m_tailOffset + count > m_tail.size())
                return false;
            std::memcpy(out.data(), m_tail.data() + (offset - m_tailOffset), count);
            return true;
        }
        // An earlier short read leaves the stream's fail bit set, and seekg would then fail as
        // well.
        m_in->clear();
        m_in->seekg(static_cast<std::streamoff>(offset));
        m_in->read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
        return m_in->gcount() == static_cast<std::streamsize>(count);
    }
    std::uint64_t Size() const { return m_size; }
    // The first offset it can read.
    std::uint64_t First() const { return m_in == nullptr ? m_tailOffset : 0; }

private:
    std::istream* m_in = nullptr;
    std::string_view m_tail;
    std::uint64_t m_tailOffset = 0;
    std::uint64_t m_size;
};

ZipDirectory Fail(std::string error)
{
    ZipDirectory directory;
    directory.Error = std::move(error);
    return directory;
}

// The zip64 extra field holds, in this order, only the values whose 32-bit field is all ones.
bool ApplyZip64Extra(const unsigned char* extra, std::size_t length, ZipDirectory::Entry& entry,
                     bool sizeWide, bool compressedWide, bool offsetWide)
{
    std::size_t at = 0;
    while (at + 4 <= length) {
        const std::uint16_t id = U16(extra + at);
        const std::uint16_t size = U16(extra + at + 2);
        if (at + 4 + size > length)
            return false;
        if (id == 0x0001) {
            const unsigned char* field = extra + at + 4;
            std::size_t left = size;
            const auto take = [&](std::uint64_t& value) {
                if (left < 8)
                    return false;
                value = U64(field);
                field += 8;
                left -= 8;
                return true;
            };
            // The order of these calls is the order of the stored values. When the size fits its
            // 32-bit field and the other two do not, the first 8 bytes are the compressed size and
            // the next 8 the offset.
            if ((sizeWide && !take(entry.Size)) || (compressedWide && !take(entry.CompressedSize)) ||
                (offsetWide && !take(entry.LocalHeaderOffset)))
                return false;
            return true;
        }
        at += 4 + size;
    }
    // Having no zip64 field is fine as long as no value needs one; otherwise all ones would pass
    // for a real size or offset.
    return !(sizeWide || compressedWide || offsetWide);
}

// Where the central directory lies, from the end record (and the zip64 one when it has one).
struct Bounds
{
    std::string Error;
    std::uint64_t Count = 0;
    std::uint64_t Offset = 0; // of the directory's first record
    std::uint64_t End = 0;    // where its records end: the first end record
    std::uint64_t Size = 0;   // as the end record gives it
};

Bounds Fault(std::string error)
{
    Bounds bounds;
    bounds.Error = std::move(error);
    return bounds;
}

// Expects the locator directly before the ordinary end record and follows it to the zip64 one. The
// values found there replace all the ordinary ones, and `End` becomes the zip64 record's own
// offset, since the directory's records stop there.
Bounds ReadZip64End(Reader& reader, std::uint64_t endOffset)
{
    std::vector<unsigned char> locator;
    if (endOffset < kEnd64LocatorSize ||
        !reader.At(endOffset - kEnd64LocatorSize, kEnd64LocatorSize, locator) ||
        U32(locator.data()) != kEnd64LocatorSignature)
        return Fault("its zip64 end record is missing");
    const std::uint64_t end64Offset = U64(locator.data() + 8);
    std::vector<unsigned char> end64;
    // Bounding `end64Offset` first keeps the sum in the last test from wrapping; that test keeps
    // the record clear of the locator.
    if (end64Offset > endOffset - kEnd64LocatorSize || !reader.At(end64Offset, kEnd64Size, end64) ||
        U32(end64.data()) != kEnd64Signature || end64Offset + kEnd64Size > endOffset - kEnd64LocatorSize)
        return Fault("its zip64 end record is unreadable");
    if (U32(end64.data() + 16) != 0 || U32(end64.data() + 20) != 0 ||
        U64(end64.data() + 24) != U64(end64.data() + 32))
        return Fault("it spans several disks");
    return {{}, U64(end64.data() + 32), U64(end64.data() + 48), end64Offset, U64(end64.data() + 40)};
}

Bounds ReadBounds(Reader& reader)
{
    const std::uint64_t size = reader.Size();
    if (size < kEndSize)
        return Fault("it is too short to be a ZIP archive");
    // The end record is the last one whose comment reaches exactly to the end of the file.
    const std::size_t tailSize = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - std::min(size, reader.First()), kEndSize + 0xFFFF));
    if (tailSize < kEndSize)
        return Fault("it has no ZIP end record");
    std::vector<unsigned char> tail;
    if (!reader.At(size - tailSize, tailSize, tail))
        return Fault("it cannot be read");
    std::size_t end = std::string::npos;
    // The search starts at the last place where a record fits. In a 100-byte tail with a 22-byte
    // record that is 78, where the comment length must be 0; at 70 it must be 8. A signature whose
    // comment length does not fit is passed over.
    for (std::size_t at = tailSize - kEndSize + 1; at-- > 0;) {
        if (U32(&tail[at]) == kEndSignature && at + kEndSize + U16(&tail[at + 20]) == tailSize) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos)
        return Fault("it has no ZIP end record");
    const std::uint64_t endOffset = size - tailSize + end;
    const unsigned char* e = &tail[end];
    if (U16(e + 4) != 0 || U16(e + 6) != 0 || U16(e + 8) != U16(e + 10))
        return Fault("it spans several disks");
    Bounds bounds{{}, U16(e + 10), U32(e + 16), endOffset, U32(e + 12)};
    // One field of all ones is enough to require the zip64 record, so an archive of exactly 65535
    // entries needs it too.
    if (bounds.Count == 0xFFFF || bounds.Size == 0xFFFFFFFF || bounds.Offset == 0xFFFFFFFF) {
        bounds = ReadZip64End(reader, endOffset);
        if (!bounds.Error.empty())
            return bounds;
    }
    // The directory must fill the space up to its end exactly: with `End` at 1000 and a size of
    // 200, only offset 800 passes. Bytes put in front of an archive without adjusting its offsets
    // make it fail here.
    if (bounds.Offset > bounds.End || bounds.Size != bounds.End - bounds.Offset)
        return Fault("its central directory is not where the end record says");
    // The count is limited before it is multiplied, and before ReadRecords reserves memory for it.
    if (bounds.Count > ZipDirectory::kMaxEntries || bounds.Count * kCentralSize > bounds.Size)
        return Fault("its central directory does not hold the entries it announces");
    return bounds;
}

// One record of the central directory at `at`, which moves past it; false when it is damaged.
bool ReadRecord(Reader& reader, std::uint64_t& at, std::uint64_t end, ZipDirectory::Entry& entry,
                std::string& error, std::uint64_t number)
{
    std::vector<unsigned char> record;
    std::vector<unsigned char> variable;
    const std::string damaged = "its central directory is damaged at entry " + std::to_string(number);
    if (at + kCentralSize > end || !reader.At(at, kCentralSize, record) ||
        U32(record.data()) != kCentralSignature) {
        error = damaged;
        return false;
    }
    const unsigned char* r = record.data();
    entry.MadeBy = U16(r + 4);
    entry.Flags = U16(r + 8);
    entry.Method = U16(r + 10);
    entry.Crc = U32(r + 16);
    entry.CompressedSize = U32(r + 20);
    entry.Size = U32(r + 24);
    const std::size_t nameLength = U16(r + 28);
    const std::size_t extraLength = U16(r + 30);
    const std::size_t commentLength = U16(r + 32);
    entry.ExternalAttributes = U32(r + 38);
    entry.LocalHeaderOffset = U32(r + 42);
    const std::size_t variableLength = nameLength + extraLength + commentLength;
    // Name, extra field and comment follow the fixed part in this order and are read as one block,
    // which must not run past the directory's end.
    if (at + kCentralSize + variableLength > end || !reader.At(at + kCentralSize, variableLength, variable)) {
        error = damaged;
        return false;
    }
    entry.Name.assign(reinterpret_cast<const char*>(variable.data()), nameLength);
    if (!ApplyZip64Extra(variable.data() + nameLength, extraLength, entry, entry.Size == 0xFFFFFFFF,
                         entry.CompressedSize == 0xFFFFFFFF, entry.LocalHeaderOffset == 0xFFFFFFFF)) {
        error = "the sizes of entry " + std::to_string(number) + " are unreadable";
        return false;
    }
    at += kCentralSize + variableLength;
    return true;
}

ZipDirectory ReadRecords(Reader& reader)
{
    const Bounds bounds = ReadBounds(reader);
    if (!bounds.Error.empty())
        return Fail(bounds.Error);
    ZipDirectory directory;
    directory.Offset = bounds.Offset;
    directory.Entries.reserve(static_cast<std::size_t>(bounds.Count));
    std::uint64_t at = bounds.Offset;
    for (std::uint64_t i = 0; i < bounds.Count; ++i) {
        ZipDirectory::Entry entry;
        if (!ReadRecord(reader, at, bounds.End, entry, directory.Error, i + 1))
            return Fail(std::move(directory.Error));
        directory.Entries.push_back(std::move(entry));
    }
    // Every announced record was read, but bytes left over mean that the count and the directory's
    // size disagree.
    if (at != bounds.End)
        return Fail("its central directory holds more than the entries it announces");
    directory.Ok = true;
    return directory;
}

// Each entry's local header must name the same file, and its data must lie before the directory.
std::string CheckLocalHeaders(Reader& reader, const ZipDirectory& directory)
{
    std::vector<unsigned char> local;
    std::vector<unsigned char> name;
    for (std::size_t i = 0; i < directory.Entries.size(); ++i) {
        const ZipDirectory::Entry& entry = directory.Entries[i];
        const std::string where = "entry " + std::to_string(i + 1);
        if (entry.LocalHeaderOffset > directory.Offset ||
            !reader.At(entry.LocalHeaderOffset, kLocalSize, local) || U32(local.data()) != kLocalSignature)
            return "the local header of " + where + " is missing";
        const std::size_t nameLength = U16(local.data() + 26);
        const std::size_t extraLength = U16(local.data() + 28);
        const std::uint64_t dataStart = entry.LocalHeaderOffset + kLocalSize + nameLength + extraLength;
        // A header at 1000 with a name of 8 bytes and no extra field puts the data at 1000 + 30 +
        // 8 = 1038; with the directory at 1500, up to 462 compressed bytes fit. The extra length
        // comes from the local header, as it may differ from the directory's. Subtracting avoids
        // overflow with a 64-bit compressed size.
        if (nameLength != entry.Name.size() || dataStart > directory.Offset ||
            entry.CompressedSize > directory.Offset - dataStart)
            return "the local header of " + where + " does not match the directory";
        if (nameLength > 0 && (!reader.At(entry.LocalHeaderOffset + kLocalSize, nameLength, name) ||
                               std::memcmp(name.data(), entry.Name.data(), nameLength) != 0))
            return "the local header of " + where + " names another file";
    }
    return {};
}

} // namespace

bool ZipDirectory::Entry::IsFolder() const
{
    if (!Name.empty() && (Name.back() == '/' || Name.back() == '\\'))
        return true;
    // The high byte names the system whose attributes follow: 0x0314 gives 3. A mode of 040755
    // then means a folder, and 0100644 a file.
    const unsigned host = MadeBy >> 8;
    if (host == 3 || host == 19) // Unix, OS X: the high half is the mode
        return ((ExternalAttributes >> 16) & 0170000) == 0040000;
    return (ExternalAttributes & 0x10) != 0; // the MS-DOS folder attribute
}

bool ZipDirectory::Entry::IsSpecial() const
{
    const unsigned host = MadeBy >> 8;
    if (host != 3 && host != 19)
        return false;
    const std::uint32_t type = (ExternalAttributes >> 16) & 0170000;
    // A symbolic link (0120777) has type 0120000 and is special, as are devices and pipes. Type 0
    // means that no file type was stored, which counts as ordinary. The name plays no part, so an
    // entry can be both a folder by its trailing slash and special.
    return type != 0 && type != 0100000 && type != 0040000;
}

// `in` must be seekable, and `size` must be the length of the whole archive, as the end record is
// sought from there.
ZipDirectory ZipDirectory::Read(std::istream& in, std::uint64_t size)
{
    Reader reader(in, size);
    ZipDirectory directory = ReadRecords(reader);
    if (!directory.Ok)
        return directory;
    if (std::string error = CheckLocalHeaders(reader, directory); !error.empty())
        return Fail(std::move(error));
    return directory;
}

// `tail` must hold the archive's bytes from `tailOffset` to its end. Reading fails when it starts
// after the directory's first record. Local headers are not compared, so success says less than it
// does for Read.
ZipDirectory ZipDirectory::ReadEnd(std::string_view tail, std::uint64_t tailOffset, std::uint64_t size)
{
    Reader reader(tail, tailOffset, size);
    return ReadRecords(reader);
}

} // namespace zorvane

/*
 * Builds ZIP archives for tests in two ways and edits their bytes afterwards. ZipBuilder collects
 * entries in call order and hands them to libarchive in Write(), while StoredAfterDataZip() lays
 * out every header by hand. The editing functions work on the raw format: PatchZipEntry() and
 * ReplaceInFile() change a file in place, and SplitZip() and JoinZip() take an archive in memory
 * apart and put it together again. All of them rest on the little-endian helpers Get, Set and Put
 * and on the fixed field offsets of the ZIP headers.
 */
#include "support/ZipBuilder.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zorvane::test {

ZipBuilder& ZipBuilder::File(std::string name, std::string content)
{
    m_entries.push_back({Entry::Kind::File, std::move(name), std::move(content)});
    return *this;
}

ZipBuilder& ZipBuilder::Program(std::string name, std::string content)
{
    m_entries.push_back({Entry::Kind::Program, std::move(name), std::move(content)});
    return *this;
}

ZipBuilder& ZipBuilder::Folder(std::string name)
{
    m_entries.push_back({Entry::Kind::Folder, std::move(name), {}});
    return *this;
}

ZipBuilder& ZipBuilder::Symlink(std::string name, std::string target)
{
    // For a link, Content holds the target; Write() passes it to libarchive as the link's target
    // and writes no data for it.
    m_entries.push_back({Entry::Kind::Symlink, std::move(name), std::move(target)});
    return *this;
}

ZipBuilder& ZipBuilder::Fifo(std::string name)
{
    m_entries.push_back({Entry::Kind::Fifo, std::move(name), {}});
    return *this;
}

ZipBuilder& ZipBuilder::Stored()
{
    m_stored = true;
    return *this;
}

// Can be called more than once, since the collected entries stay unchanged. The format and its
// options have to be set before the file is opened.
void ZipBuilder::Write(const std::filesystem::path& path) const
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (m_utf8Names)
        archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
    if (m_stored)
        archive_write_set_options(a, "zip:compression=store");
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const auto& e : m_entries) {
        archive_entry* entry = archive_entry_new();
        if (m_utf8Names)
            archive_entry_set_pathname_utf8(entry, e.Name.c_str());
        else
            archive_entry_set_pathname(entry, e.Name.c_str());
        switch (e.Type) {
        case Entry::Kind::File:
        case Entry::Kind::Program:
        case Entry::Kind::Fifo:
            // A FIFO goes in as an ordinary file here, because its real type is patched in after
            // the archive is closed.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.Type == Entry::Kind::Program ? 0755 : 0644);
            // The size belongs to the header, so it is set before archive_write_header(). For a
            // FIFO it is 0, as its Content is empty.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.Content.size()));
            break;
        case Entry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case Entry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.Content.c_str());
            break;
        }
        archive_write_header(a, entry);
        if (e.Type == Entry::Kind::File || e.Type == Entry::Kind::Program)
            archive_write_data(a, e.Content.data(), e.Content.size());
        archive_entry_free(entry);
    }
    // Closing writes the central directory. The FIFO patch below edits that directory on disk, so
    // it has to wait until the file is complete.
    archive_write_close(a);
    archive_write_free(a);
    for (const auto& e : m_entries) {
        // 0010644 is the FIFO type 0010000 combined with the permissions 0644.
        if (e.Type == Entry::Kind::Fifo)
            PatchZipEntry(path, e.Name, ZipField::Mode, 0010644);
    }
}

namespace {

std::string ReadAllBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAllBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads a little-endian number by starting at its highest byte: the bytes 50 4B 03 04 with width 4
// give 0x04034B50. Reading past the end throws std::out_of_range through at().
std::uint32_t Get(const std::string& bytes, size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

// Overwrites exactly four bytes, lowest first, so it suits only the 32-bit fields of the format.
void Set(std::string& bytes, size_t at, std::uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

void ReplaceInFile(const std::filesystem::path& file, const std::string& from, const std::string& to)
{
    // The archive stores lengths and absolute offsets, and text of another length would shift
    // everything behind it.
    if (from.size() != to.size())
        throw std::invalid_argument("ReplaceInFile keeps the length");
    std::string bytes = ReadAllBytes(file);
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
        bytes.replace(at, from.size(), to);
    WriteAllBytes(file, bytes);
}

// Walks the local headers first and the central directory second, finding both by signature. Every
// entry with the given name is changed. The new bytes reach the disk only at the end, so an
// unknown name throws with the file untouched.
void PatchZipEntry(const std::filesystem::path& archive, const std::string& name, ZipField field,
                   std::uint32_t value)
{
    std::string bytes = ReadAllBytes(archive);
    const std::string local("PK\x03\x04", 4);
    const std::string central("PK\x01\x02", 4);
    bool found = false;
    for (size_t at = bytes.find(local); at != std::string::npos; at = bytes.find(local, at + 1)) {
        // In a local header the name's length is at offset 26 and the name itself starts at offset
        // 30.
        const size_t nameLength = Get(bytes, at + 26, 2);
        if (bytes.compare(at + 30, nameLength, name) != 0 || nameLength != name.size())
            continue;
        found = true;
        // Local headers have no mode field, so for Mode this loop only establishes that the entry
        // exists.
        if (field == ZipField::Mode)
            continue;
        Set(bytes, at + (field == ZipField::Crc ? 14 : 22), value);
        // Bit 3 of the flags says that a data descriptor follows the entry's data.
        if ((Get(bytes, at + 6, 2) & 8) != 0) {
            // Sizes and CRC follow the data in a descriptor: "PK\7\8", CRC, compressed, size.
            const size_t descriptor = bytes.find(std::string("PK\x07\x08", 4), at + 30 + nameLength);
            Set(bytes, descriptor + (field == ZipField::Crc ? 4 : 12), value);
        }
    }
    for (size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 1)) {
        // Central records have their own layout: name length at 28, name at 46, CRC at 16, size at
        // 24 and external attributes at 38. The Unix mode is the upper half of those attributes,
        // so 0010644 is stored as 0x11A40000.
        const size_t nameLength = Get(bytes, at + 28, 2);
        if (nameLength == name.size() && bytes.compare(at + 46, nameLength, name) == 0)
            Set(bytes,
                at + (field == ZipField::Crc    ? 16
                      : field == ZipField::Size ? 24
                                                : 38),
                field == ZipField::Mode ? value << 16 : value);
    }
    if (!found)
        throw std::invalid_argument("no entry " + name);
    WriteAllBytes(archive, bytes);
}

} // namespace zorvane::test

namespace zorvane::test {

namespace {

void Put(std::string& bytes, std::uint64_t value, int width)
{
    // Wider than the value: the rest is zeros (a shift by 64 or more is undefined).
    for (int i = 0; i < width; ++i)
        bytes += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
}

// The bitwise CRC-32 that ZIP uses. 0 - (crc & 1) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch. Empty data gives 0.
std::uint32_t Crc32(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

} // namespace

// Builds each entry's local part and its central record side by side, then lets JoinZip() add the
// end record.
std::string StoredAfterDataZip(const std::vector<std::pair<std::string, std::string>>& files)
{
    ZipLayout layout;
    for (const auto& [name, content] : files) {
        // Taken before anything is appended: this is where the entry's local header starts, which
        // the central record must point to.
        const std::uint64_t offset = layout.Entries.size();
        const std::uint32_t crc = Crc32(content);
        std::string& local = layout.Entries;
        Put(local, 0x04034b50, 4);
        Put(local, 20, 2);
        Put(local, 8, 2); // the sizes follow the data
        Put(local, 0, 2); // stored
        Put(local, 0, 4); // time and date
        // The CRC and both sizes stay zero in the local header; the real values are written behind
        // the data.
        Put(local, 0, 12);
        Put(local, name.size(), 2);
        Put(local, 0, 2);
        local += name + content;
        Put(local, 0x08074b50, 4);
        Put(local, crc, 4);
        Put(local, content.size(), 4);
        Put(local, content.size(), 4);

        std::string record;
        Put(record, 0x02014b50, 4);
        // The high byte 3 names Unix as the maker, which tells readers to take the mode from the
        // external attributes.
        Put(record, (3 << 8) | 20, 2); // made by Unix
        Put(record, 20, 2);
        Put(record, 8, 2);
        Put(record, 0, 2);
        Put(record, 0, 4);
        Put(record, crc, 4);
        Put(record, content.size(), 4);
        Put(record, content.size(), 4);
        Put(record, name.size(), 2);
        Put(record, 0, 6); // extra, comment, disk
        Put(record, 0, 2);
        // A regular file with permissions 0644: 0100644 moved up by 16 bits is 0x81A40000.
        Put(record, std::uint64_t(0100644) << 16, 4);
        Put(record, offset, 4);
        layout.Records.push_back(record + name);
    }
    return JoinZip(layout);
}

ZipLayout SplitZip(const std::string& zip)
{
    // No comment and no zip64: the end record is the last 22 bytes.
    const size_t end = zip.size() - 22;
    if (Get(zip, end, 4) != 0x06054b50)
        throw std::invalid_argument("no plain end record");
    // The end record holds the number of central records at offset 10 and the start of the
    // directory at offset 16.
    const size_t count = Get(zip, end + 10, 2);
    size_t at = Get(zip, end + 16, 4);
    ZipLayout layout{zip.substr(0, at), {}};
    for (size_t i = 0; i < count; ++i) {
        // A record is 46 fixed bytes plus name, extra field and comment. A five-letter name with
        // neither of the others gives 51.
        const size_t length = 46 + Get(zip, at + 28, 2) + Get(zip, at + 30, 2) + Get(zip, at + 32, 2);
        layout.Records.push_back(zip.substr(at, length));
        at += length;
    }
    return layout;
}

// Count, directory size and directory offset are all computed from the layout, so a test may drop,
// repeat or lengthen records and still get a matching end record. The offsets inside the records
// are not adjusted.
std::string JoinZip(const ZipLayout& layout)
{
    std::string zip = layout.Entries;
    std::uint64_t size = 0;
    for (const auto& record : layout.Records) {
        zip += record;
        size += record.size();
    }
    Put(zip, 0x06054b50, 4);
    Put(zip, 0, 4);
    Put(zip, layout.Records.size(), 2);
    Put(zip, layout.Records.size(), 2);
    Put(zip, size, 4);
    Put(zip, layout.Entries.size(), 4);
    Put(zip, 0, 2);
    return zip;
}

} // namespace zorvane::test

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvane::test {

// Writes small ZIP archives for tests, including hostile ones (entries named "../x", absolute
// names, symbolic links).
class ZipBuilder
{
public:
    ZipBuilder& File(std::string name, std::string content);
    // A file with its executable bits set.
    ZipBuilder& Program(std::string name, std::string content);
    ZipBuilder& Folder(std::string name);
    ZipBuilder& Symlink(std::string name, std::string target);
    // libarchive's writer skips FIFOs: written as an empty file whose mode is then made a FIFO's.
    ZipBuilder& Fifo(std::string name);
    // Entries stored as they are (no deflate), so that their bytes can be found in the archive.
    ZipBuilder& Stored();
    // Names marked as UTF-8 in the archive (its UTF-8 flag), as the service writes them; without
    // this the names' bytes go in unmarked.
    ZipBuilder& Utf8Names()
    {
        m_utf8Names = true;
        return *this;
    }
    void Write(const std::filesystem::path& archive) const;

private:
    struct Entry
    {
        enum class Kind
        {
            File,
            Program,
            Folder,
            Symlink,
            Fifo
        } Type;
        std::string Name;
        std::string Content;
    };
    std::vector<Entry> m_entries;
    bool m_stored = false;
    bool m_utf8Names = false;
};

// Damage for tests, applied to an archive on disk.
// Replaces every occurrence of `from` by `to` (the same length): a name made hostile after writing.
void ReplaceInFile(const std::filesystem::path& file, const std::string& from, const std::string& to);
// Rewrites the CRC or the uncompressed size of the entry `name` wherever the archive records it
// (local header, data descriptor, central directory).
enum class ZipField
{
    Crc,
    Size,
    Mode, // the Unix mode in the central directory's external attributes
};
void PatchZipEntry(const std::filesystem::path& archive, const std::string& name, ZipField field,
                   std::uint32_t value);

// An archive whose entries are stored with their CRC and sizes after the data (in a descriptor):
// it can be read only through its central directory.
std::string StoredAfterDataZip(const std::vector<std::pair<std::string, std::string>>& files);

// An archive taken apart: the entries (local headers and data) and the central directory's
// records; joined again with an end record that fits whatever the records became.
struct ZipLayout
{
    std::string Entries;
    std::vector<std::string> Records;
};
ZipLayout SplitZip(const std::string& zip);
std::string JoinZip(const ZipLayout& layout);

} // namespace zorvane::test

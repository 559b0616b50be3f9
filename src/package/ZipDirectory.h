#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// The central directory of a ZIP archive, read by us rather than through libarchive: it gives the
// raw entry names (libarchive cuts a name at a NUL byte), the declared sizes before any data is
// inflated, and the entry types, so that an archive can be refused before anything of it is written.
// Every local header is checked against its directory record.
struct ZipDirectory
{
    struct Entry
    {
        std::string Name; // the raw bytes of the name
        std::uint32_t Crc = 0;
        std::uint64_t CompressedSize = 0;
        std::uint64_t Size = 0;
        std::uint16_t Flags = 0;
        std::uint16_t Method = 0;
        std::uint16_t MadeBy = 0;
        std::uint32_t ExternalAttributes = 0;
        std::uint64_t LocalHeaderOffset = 0;

        bool IsFolder() const;
        // Neither a plain file nor a folder by its Unix mode (a link, a FIFO, a device).
        bool IsSpecial() const;
    };

    bool Ok = false;
    std::string Error; // when not Ok: why this is not a readable ZIP archive
    std::vector<Entry> Entries;
    std::uint64_t Offset = 0; // where the directory's first record is

    // `size` is the length of the stream's content.
    static ZipDirectory Read(std::istream& in, std::uint64_t size);
    // The directory alone, from the last bytes of an archive of `size` bytes (those from
    // `tailOffset` on), for a reader that met the local headers on its way; they are not checked.
    static ZipDirectory ReadEnd(std::string_view tail, std::uint64_t tailOffset, std::uint64_t size);

    // Entries beyond this are refused: every one costs memory before anything is checked.
    static constexpr std::uint64_t kMaxEntries = 1000000;
};

} // namespace zorvane

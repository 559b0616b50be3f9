#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// The index part (part 0) of a download: one line per data part, each naming the part's file and,
// from newer services, its SHA-256 digest after one space. The number of lines decides what is
// fetched; the digests check each part; the names are used afterwards to tidy up.
struct DownloadIndex
{
    struct Part
    {
        std::string Name;
        std::string Sha256; // lower-case hex; empty when the index gives none
    };

    bool Ok = false;
    std::string Error; // why the text is not an index, when not Ok
    std::vector<Part> Parts;

    // Text that is not an index (a page of HTML, binary data, no lines, too many, a digest that is
    // not 64 hex digits, digests on some lines only) is refused.
    static DownloadIndex Parse(std::string_view content);

    static constexpr std::size_t kMaxParts = 100000;
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
};

} // namespace zorvane

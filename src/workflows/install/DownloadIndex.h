#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// The index part (part 0) of a download: one line per data part, each naming the part's file.
// Only the number of lines decides what is fetched; the names are used afterwards to tidy up.
struct DownloadIndex
{
    bool Ok = false;
    std::string Error; // why the text is not an index, when not Ok
    std::vector<std::string> Lines;

    // Text that is not an index (a page of HTML, binary data, no lines, too many) is refused.
    static DownloadIndex Parse(std::string_view content);

    static constexpr std::size_t kMaxParts = 100000;
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
};

} // namespace zorvane

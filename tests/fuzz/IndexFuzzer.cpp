// libFuzzer target for the index part of a download: any text is either an index of 1 to
// kMaxParts lines without control characters, each with a digest of 64 lower-case hex digits or
// all without one, or refused with a reason; and no line makes the clean-up take a file that is
// not the download's own.
//   build/fuzz/tests/fuzz/IndexFuzzer -max_total_time=600 CORPUS_DIR tests/fuzz/seeds-index

#include "common/Text.h"
#include "package/DownloadFiles.h"
#include "package/DownloadIndex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using zorvane::DownloadFiles;
using zorvane::DownloadIndex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DownloadIndex index = DownloadIndex::Parse(text);
    if (index.Ok == !index.Error.empty())
        __builtin_trap();
    if (!index.Ok)
        return 0;
    if (index.Parts.empty() || index.Parts.size() > DownloadIndex::kMaxParts)
        __builtin_trap();
    const bool digests = !index.Parts.front().Sha256.empty();
    for (const auto& part : index.Parts) {
        for (const unsigned char c : part.Name) {
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                __builtin_trap();
        }
        if (part.Sha256.empty() == digests)
            __builtin_trap();
        if (digests && (part.Sha256.size() != 64 ||
                        part.Sha256.find_first_not_of("0123456789abcdef") != std::string::npos))
            __builtin_trap();
        // The rule never takes installed files that merely share the prefix.
        if (DownloadFiles::IsDownloadArtefact(part.Name, "bin.dat") &&
            !zorvane::text::StartsWith(zorvane::text::ToLowerAscii(part.Name), "bin."))
            __builtin_trap();
    }
    return 0;
}

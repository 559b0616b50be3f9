// libFuzzer target for downloaded archives: the central directory reader and the unpacker, all
// or nothing. Whatever the bytes, an archive is either unpacked whole or leaves the empty output
// folder empty; the staging folder never stays; nothing lands beside the output folder.
//   build/fuzz/tests/fuzz/ArchiveFuzzer -max_total_time=600 CORPUS_DIR tests/fuzz/seeds-archive

#include "package/ArchiveUnpacker.h"
#include "package/ZipDirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path& Scratch()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "zorvane-archive-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(bytes);
        const auto directory = zorvane::ZipDirectory::Read(in, bytes.size());
        if (!directory.Ok && directory.Error.empty())
            __builtin_trap();
    }

    const fs::path archive = Scratch() / "input.zip";
    const fs::path out = Scratch() / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::create_directories(out);
    // Small limits keep every run quick; the ratio check is exercised all the same. Every other
    // input is read by two readers in stretches, as a large archive is.
    const unsigned threads = bytes.size() % 2 == 0 ? 1 : 2;
    const auto result = zorvane::ArchiveUnpacker::UnpackArchive(archive, out, {}, {100, 1 << 20, threads});
    if (result.Ok() != result.Text.empty())
        __builtin_trap();
    if (!result.Ok() && !fs::is_empty(out))
        __builtin_trap();
    if (fs::exists(out / zorvane::ArchiveUnpacker::kStagingFolder))
        __builtin_trap();
    for (const auto& entry : fs::directory_iterator(Scratch())) {
        if (entry.path() != archive && entry.path() != out)
            __builtin_trap();
    }
    fs::remove_all(out);
    return 0;
}

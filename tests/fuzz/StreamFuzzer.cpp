// libFuzzer target for archives read as they arrive: the stream reader, its checks against the
// central directory and the move into place, all or nothing. Whatever the bytes and however they
// are cut into pieces, an archive is either unpacked whole (and the reader by the directory, where
// it takes the archive too, unpacks the same files) or leaves the output folder empty; the staging folder
// never stays.
//   build/fuzz/tests/fuzz/StreamFuzzer -max_total_time=600 CORPUS_DIR tests/fuzz/seeds-archive

#include "package/ArchiveUnpacker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path& Scratch()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "zorvane-stream-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

std::map<std::string, std::string> Contents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string content;
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        files[entry.path().lexically_relative(folder).generic_string()] = content;
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path archive = Scratch() / "input.zip";
    const fs::path out = Scratch() / "out";
    const fs::path whole = Scratch() / "whole";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(out);
    // The first byte picks the size of the pieces, so that every boundary is met.
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
    const zorvane::ArchiveLimits limits{100, 1 << 20, 1};
    bool ok = false;
    {
        zorvane::ArchiveUnpacker unpacker(archive, out, limits);
        if (!unpacker.BeginStream().Ok())
            __builtin_trap();
        unpacker.SetSizeBound(size);
        for (std::size_t at = 0; at < size; at += piece) {
            if (!unpacker.Feed(std::span(data + at, std::min(piece, size - at))))
                break;
        }
        const auto ended = unpacker.EndStream();
        if (ended.Ok() != ended.Text.empty())
            __builtin_trap();
        if (ended.Ok()) {
            const auto installed = unpacker.Install();
            if (installed.Ok() != installed.Text.empty())
                __builtin_trap();
            ok = installed.Ok();
        }
    }
    if (!ok && !fs::is_empty(out))
        __builtin_trap();
    if (fs::exists(out / zorvane::ArchiveUnpacker::kStagingFolder))
        __builtin_trap();
    // Where the reader by the directory takes it too, both unpack the same files.
    if (ok) {
        fs::create_directories(whole);
        const auto other = zorvane::ArchiveUnpacker::UnpackArchive(archive, whole, {}, limits);
        if (other.Ok() && Contents(whole) != Contents(out))
            __builtin_trap();
    }
    for (const auto& entry : fs::directory_iterator(Scratch())) {
        if (entry.path() != archive && entry.path() != out && entry.path() != whole)
            __builtin_trap();
    }
    fs::remove_all(out);
    fs::remove_all(whole);
    return 0;
}

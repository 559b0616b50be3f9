#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every `separator` byte: several fields from one input.
inline std::vector<std::string> Fields(std::string_view input, char separator = '\n')
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = input.find(separator, start);
        fields.emplace_back(input.substr(start, end == std::string_view::npos ? input.npos : end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

// One folder per fuzzing process for targets that read files; left for the system's clean-up.
inline const std::filesystem::path& ScratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            __builtin_trap();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline void WriteFile(const std::filesystem::path& file, std::string_view content)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace zorvane::fuzz

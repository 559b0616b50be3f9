#pragma once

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
    ZipBuilder& Folder(std::string name);
    ZipBuilder& Symlink(std::string name, std::string target);
    void Write(const std::filesystem::path& archive) const;

private:
    struct Entry
    {
        enum class Kind
        {
            File,
            Folder,
            Symlink
        } Type;
        std::string Name;
        std::string Content;
    };
    std::vector<Entry> m_entries;
};

} // namespace zorvane::test

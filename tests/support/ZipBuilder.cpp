#include "support/ZipBuilder.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace zorvane::test {

ZipBuilder& ZipBuilder::File(std::string name, std::string content)
{
    m_entries.push_back({Entry::Kind::File, std::move(name), std::move(content)});
    return *this;
}

ZipBuilder& ZipBuilder::Folder(std::string name)
{
    m_entries.push_back({Entry::Kind::Folder, std::move(name), {}});
    return *this;
}

ZipBuilder& ZipBuilder::Symlink(std::string name, std::string target)
{
    m_entries.push_back({Entry::Kind::Symlink, std::move(name), std::move(target)});
    return *this;
}

void ZipBuilder::Write(const std::filesystem::path& path) const
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const auto& e : m_entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.Name.c_str());
        switch (e.Type) {
        case Entry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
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
        if (e.Type == Entry::Kind::File)
            archive_write_data(a, e.Content.data(), e.Content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

} // namespace zorvane::test

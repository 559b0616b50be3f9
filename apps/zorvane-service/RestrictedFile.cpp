#include "RestrictedFile.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <fstream>

namespace zorvane::service {

namespace fs = std::filesystem;

void WriteRestrictedFile(const fs::path& file, const std::string& content, fs::perms permissions)
{
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    const fs::path temporary = fs::path(file).concat(".new");
    std::error_code ec;
    fs::remove(temporary, ec);
    {
        // Created empty and restricted before the secret goes in.
        std::ofstream create(temporary, std::ios::binary);
        if (!create)
            throw IoError("cannot write " + paths::ToUtf8(temporary));
    }
    fs::permissions(temporary, permissions, fs::perm_options::replace, ec);
    if (ec)
        throw IoError("cannot restrict " + paths::ToUtf8(temporary));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
            throw IoError("cannot write " + paths::ToUtf8(temporary));
    }
    fs::rename(temporary, file, ec);
    if (ec)
        throw IoError("cannot write " + paths::ToUtf8(file));
}

} // namespace zorvane::service

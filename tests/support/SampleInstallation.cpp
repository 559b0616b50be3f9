#include "support/SampleInstallation.h"

#include <algorithm>
#include <fstream>

namespace zorvane::test {

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << file.filename().string();
}

} // namespace

void MakeSampleInstallation(const fs::path& program, const fs::path& outside)
{
    for (const char* file :
         {"release/zorvaneide", "release/ifo/defaultconn.ifo", "beta/zorvaneide", "xampp/xamppconfig",
          "xampp/php/php", "xampp/apache/bin/httpd", "xampp/htdocs/mine.php", "xampp/mysql/data/db1/t.frm",
          "xampp/mysql/bin/mysqld", "projects/p/index.php", "temp/t.txt", "install.ver", "zorvlog.txt",
          "zorvane", "notes/n.txt"})
        Put(program / file);
    Put(outside / "keep.txt");
    fs::create_directory_symlink(outside, program / "release" / "outside");
    fs::create_symlink(outside / "keep.txt", program / "xampp" / "outside.txt");
}

std::vector<std::string> TreeOf(const fs::path& folder)
{
    std::vector<std::string> entries;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        entries.push_back(it->path().lexically_relative(folder).generic_string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace zorvane::test

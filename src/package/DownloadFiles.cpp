/*
 * Derives the file names of one download from its path, recognises those files in a folder and
 * deletes them. The two factories differ only in the joined file's name. Find lists the folder and
 * keeps the names that IsDownloadArtefact accepts; Remove puts that list through InRemovalOrder
 * and deletes file by file. The recognition works on names alone and never opens a file, so a
 * change to how names are built must be matched there, or files are left behind.
 */
#include "package/DownloadFiles.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "platform/FileTree.h"
#include "protocol/PackageNaming.h"

#include <algorithm>

namespace zorvane {

using protocol::PackageNaming;

namespace {

// "bin.dat" -> "bin"; a name without extension is its own stem.
std::string_view Stem(std::string_view fileName)
{
    // Only the last dot counts: "a.b.dat" gives "a.b", and ".dat" gives an empty stem.
    const size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

bool IsAllDigits(std::string_view text)
{
    // True for empty text as well; IsPartFile has already required at least three characters here.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// The archive's name is read from m_download because the parameter has been moved from by then.
// Members are initialised in the order the class declares them, so m_download must stay declared
// before m_archive.
DownloadFiles::DownloadFiles(std::filesystem::path download, std::filesystem::path joined)
    : m_download(std::move(download)), m_joined(std::move(joined)),
      m_archive(paths::FromUtf8(PackageNaming::WithExtension(paths::ToUtf8(m_download), ".zip")))
{}

DownloadFiles DownloadFiles::ForComponent(const std::filesystem::path& downloadFile)
{
    return DownloadFiles(downloadFile, downloadFile);
}

DownloadFiles DownloadFiles::ForModule(const std::filesystem::path& downloadFile)
{
    return DownloadFiles(downloadFile, std::filesystem::path(downloadFile).concat(".download"));
}

std::filesystem::path DownloadFiles::Part(unsigned part) const
{
    // Appended rather than `"." + PartNumber(...)`: GCC 12 at -O3 misreads that as an
    // overlapping copy (-Wrestrict) and fails the -Werror build.
    std::string extension = ".";
    extension += PackageNaming::PartNumber(part);
    return paths::FromUtf8(PackageNaming::WithExtension(paths::ToUtf8(m_download), extension));
}

bool DownloadFiles::IsPartFile(std::string_view fileName, std::string_view downloadFileName)
{
    // "bin.001.partial.tag" loses ".tag", then ".partial", and is judged as "bin.001".
    // "bin.001.tag" keeps its ending and fails the digit test.
    std::string_view name = fileName;
    // "<part>.partial.tag" holds what the server said about the bytes in "<part>.partial".
    if (text::EndsWith(text::ToLowerAscii(name), ".partial.tag"))
        name.remove_suffix(std::string_view(".tag").size());
    if (text::EndsWith(text::ToLowerAscii(name), ".partial"))
        name.remove_suffix(std::string_view(".partial").size());
    const std::string_view stem = Stem(downloadFileName);
    // The 4 stands for the dot and three digits: for the stem "bin", "bin.000" with 7 characters
    // passes and "bin.00" with 6 does not. The length test must come first, as it also keeps
    // name[stem.size()] in range.
    if (name.size() < stem.size() + 4 || name[stem.size()] != '.' ||
        !text::EqualsIgnoreAsciiCase(name.substr(0, stem.size()), stem))
        return false;
    return IsAllDigits(name.substr(stem.size() + 1));
}

bool DownloadFiles::IsDownloadArtefact(std::string_view fileName, std::string_view downloadFileName,
                                       std::string_view joinedFileName)
{
    // An empty download name would have an empty stem and claim files such as ".zip" or ".000".
    if (fileName.empty() || downloadFileName.empty())
        return false;
    const std::string_view joined = joinedFileName.empty() ? downloadFileName : joinedFileName;
    std::string archive(Stem(downloadFileName));
    archive += ".zip";
    return IsPartFile(fileName, downloadFileName) || text::EqualsIgnoreAsciiCase(fileName, joined) ||
           text::EqualsIgnoreAsciiCase(fileName, archive) ||
           text::EqualsIgnoreAsciiCase(fileName, archive + ".partial");
}

bool DownloadFiles::IsArtefact(std::string_view fileName) const
{
    return IsDownloadArtefact(fileName, paths::ToUtf8(m_download.filename()),
                              paths::ToUtf8(m_joined.filename()));
}

std::vector<std::filesystem::path> DownloadFiles::Find() const
{
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : platform::FolderEntries(Folder(), ec)) {
        // A folder of that name is the user's (or an installed module's), never ours.
        if (entry.Folder || (entry.Link && std::filesystem::is_directory(entry.Path, ec)))
            continue;
        if (IsArtefact(paths::ToUtf8(entry.Path.filename())))
            found.push_back(entry.Path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::filesystem::path>
DownloadFiles::InRemovalOrder(std::vector<std::filesystem::path> files) const
{
    // The archive goes first and the index part last: a kill in between leaves the index part
    // beside what is left, and the archive is made again from the parts rather than trusted.
    const std::string archive = paths::ToUtf8(m_archive.filename());
    const std::string index = paths::ToUtf8(Index().filename());
    // "bin.000", "bin.001", "bin.002", "bin.zip" become "bin.zip", "bin.001", "bin.002",
    // "bin.000". A ".partial" of the archive or of the index part ranks in the middle.
    const auto rank = [&](const std::filesystem::path& file) {
        const std::string name = paths::ToUtf8(file.filename());
        if (text::EqualsIgnoreAsciiCase(name, archive))
            return 0;
        if (text::EqualsIgnoreAsciiCase(name, index))
            return 2;
        return 1;
    };
    // Stable, so files of equal rank keep the sorted order from Find.
    std::stable_sort(files.begin(), files.end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return files;
}

std::vector<std::filesystem::path> DownloadFiles::Remove() const
{
    std::vector<std::filesystem::path> removed;
    for (const auto& file : InRemovalOrder(Find())) {
        std::error_code ec;
        // False both on failure and when the file was already gone, so only what this call deleted
        // is listed. One failure does not stop the rest.
        if (std::filesystem::remove(file, ec))
            removed.push_back(file);
    }
    return removed;
}

void DownloadFiles::RemoveFile(const std::filesystem::path& file)
{
    std::error_code ec;
    // The test is needed because filesystem::remove also deletes an empty folder. symlink_status
    // does not follow links, so a link to a folder is itself removed and its target stays.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(file, ec)))
        std::filesystem::remove(file, ec);
}

} // namespace zorvane

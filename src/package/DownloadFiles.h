#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// The files one download keeps in its folder, and the rule that tells them from everything else
// there. For a download file D ("bin.dat"): the parts "bin.000", "bin.001", ... (a numeric
// extension of three or more digits) and their ".partial" (with its ".partial.tag"), the archive
// "bin.zip" and its ".partial", and the joined file an earlier version made. Installed files never
// match, whatever prefix they share ("bin.ini", "comp.txt").
class DownloadFiles
{
public:
    // A release component: an earlier version joined the parts into D itself.
    static DownloadFiles ForComponent(const std::filesystem::path& downloadFile);
    // A module package: D is the installed module's own name, so the parts were joined beside it
    // ("helper.php.download") and D itself is never an artefact.
    static DownloadFiles ForModule(const std::filesystem::path& downloadFile);

    const std::filesystem::path& Download() const { return m_download; }
    const std::filesystem::path& Joined() const { return m_joined; }
    const std::filesystem::path& Archive() const { return m_archive; }
    // The archive while the parts are deciphered into it; renamed to Archive() once whole.
    std::filesystem::path ArchivePartial() const { return PartialOf(m_archive); }
    std::filesystem::path Folder() const { return m_download.parent_path(); }
    // Part k: D with its extension replaced by the part number (at least three digits).
    std::filesystem::path Part(unsigned part) const;
    std::filesystem::path Index() const { return Part(0); }

    // A file while its bytes arrive: "<file>.partial"; renamed to the file once whole.
    static std::filesystem::path PartialOf(const std::filesystem::path& file)
    {
        return std::filesystem::path(file).concat(".partial");
    }
    // What the server said about the bytes in a ".partial" file: "<file>.partial.tag".
    static std::filesystem::path TagOf(const std::filesystem::path& partial)
    {
        return std::filesystem::path(partial).concat(".tag");
    }
    // Deletes one download file, quietly; a folder of that name is not the download's and stays.
    static void RemoveFile(const std::filesystem::path& file);

    bool IsArtefact(std::string_view fileName) const;
    // The artefacts in the folder itself (not below it), sorted.
    std::vector<std::filesystem::path> Find() const;
    // The archive first and the index part last, the order in which they are deleted.
    std::vector<std::filesystem::path> InRemovalOrder(std::vector<std::filesystem::path> files) const;
    // Deletes them in that order; a file that cannot go stays. Gives the ones deleted.
    std::vector<std::filesystem::path> Remove() const;

    // The rule on names alone, letter case ignored as on Windows. `joinedFileName` empty: the
    // joined file is the download file.
    static bool IsDownloadArtefact(std::string_view fileName, std::string_view downloadFileName,
                                   std::string_view joinedFileName = {});
    // Only the parts (and their ".partial") of a download file name.
    static bool IsPartFile(std::string_view fileName, std::string_view downloadFileName);

private:
    DownloadFiles(std::filesystem::path download, std::filesystem::path joined);

    std::filesystem::path m_download;
    std::filesystem::path m_joined;
    std::filesystem::path m_archive;
};

} // namespace zorvane

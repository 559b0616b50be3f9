#pragma once

#include "session/EventLog.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// What a removal did, as product-relative names ("xampp\php").
struct RemovalReport
{
    std::vector<std::string> Deleted;
    std::vector<std::string> Kept;
    std::vector<std::string> Failed;
};

// Deletes what an installation put into the program folder and leaves the user's data:
// "release", "beta" and "unknown" go whole, and so do the server stack's download leftovers; of the server
// stack only the web root ("xampp\htdocs") and the MySQL data ("xampp\mysql\data", "xampp\mysql\datasaved")
// stay; "projects", "temp", the installer itself and anything else the installer did not write are not
// touched. Links are removed as links, never followed.
class InstallationRemover
{
public:
    // `keep`: folders that survive wherever they lie (the projects, temp and web root folders the
    // settings name, the running program's folder). An entry that holds one is left whole.
    InstallationRemover(std::filesystem::path programFolder, std::vector<std::filesystem::path> keep,
                        EventLog& log);

    // Goes on past entries that cannot be deleted; they are logged and listed as failed.
    RemovalReport Remove();
    // The first file of what Remove() would delete that another program holds so that it cannot
    // be deleted now (Windows only); nothing when there is none. Deletes nothing.
    std::optional<std::filesystem::path> FindFileInUse();

private:
    // Entries are named twice: by their native path, and product-relative for the report.
    void RemoveEntry(const std::filesystem::path& path, const std::string& relative);
    void RemoveDownloadLeftovers(std::string_view downloadFile);
    void RemoveAllBut(const std::filesystem::path& path, const std::string& relative);
    // The first folder to keep that lies in `path`, or nullptr.
    const std::filesystem::path* KeptFolderIn(const std::filesystem::path& path) const;
    void Deleted(const std::filesystem::path& path, const std::string& relative);
    void Kept(const std::filesystem::path& path, const std::string& relative, std::string_view why = {});
    void Failed(const std::filesystem::path& path, const std::string& relative);

    std::filesystem::path m_programFolder;
    std::vector<std::filesystem::path> m_keep;
    EventLog& m_log;
    RemovalReport m_report;
    // FindFileInUse walks what Remove() would delete and looks instead of deleting.
    bool m_lookOnly = false;
    std::optional<std::filesystem::path> m_inUse;
};

} // namespace zorvane

#pragma once

#include "system/ServiceSystem.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane::service {

class CatalogueStore;

// How a publish becomes visible in a data folder. Publishes take turns (a lock file in
// <data>/.publishing/) and each is staged in a folder of its own there, on the same file system
// as the download area, so that moving a staged folder into place is one rename. The order:
//   1. the parts are written into the staging folder and synced;
//   2. an intent file says what is published and where each staged folder goes; synced;
//   3. each staged folder is renamed into the download area; the folders above are synced;
//   4. the catalogue records it in one transaction: this is the moment it becomes published;
//   5. the staging folder is removed.
// Killed before 4, the download area holds at most folders that no catalogue record names, so
// no client can find or decipher them; the next publish (or serve) reads the intent and takes
// them out again. Killed after 4, only the staging folder is left, and it is removed.
class PublishStaging
{
public:
    // What is published, as the catalogue knows it: a release id, or a module name and version.
    enum class Kind
    {
        Release,
        Module
    };
    struct Subject
    {
        Kind Of;
        std::string Name;
        std::string Version; // modules only
    };

    // Waits for a publish that runs in the same data folder, then repairs what interrupted ones
    // left, and makes a fresh staging folder.
    PublishStaging(const std::filesystem::path& dataFolder, const CatalogueStore& catalogue);
    // Takes back whatever did not get published.
    ~PublishStaging();
    PublishStaging(const PublishStaging&) = delete;
    PublishStaging& operator=(const PublishStaging&) = delete;

    // A new folder inside the staging folder; `target` is where Commit puts it, a folder of the
    // download area that does not exist.
    std::filesystem::path Stage(const std::filesystem::path& target);

    // Steps 1 to 5, with `record` as the catalogue transaction. On an error nothing stays
    // visible and the error is thrown on.
    void Commit(const Subject& subject, const std::function<void()>& record);

    // The same repair for `serve` start; does nothing while a publish runs.
    static void RepairIfIdle(const std::filesystem::path& dataFolder, const CatalogueStore& catalogue);

private:
    // Lock must be held. Gives false when the folder could not be repaired and must stay.
    static bool Repair(const std::filesystem::path& dataFolder, const std::filesystem::path& staging,
                       const CatalogueStore& catalogue);
    static void RepairAll(const std::filesystem::path& dataFolder, const CatalogueStore& catalogue);

    std::filesystem::path m_dataFolder;
    const CatalogueStore& m_catalogue;
    std::optional<sys::FileLock> m_lock;
    std::filesystem::path m_folder;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> m_moves; // staged, target
};

} // namespace zorvane::service

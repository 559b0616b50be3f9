#include "PublishStaging.h"

#include "CatalogueStore.h"
#include "PublishFault.h"
#include "system/ServiceSystem.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Text.h"

#include <botan/auto_rng.h>
#include <botan/hex.h>

#include <fstream>
#include <set>
#include <sstream>

namespace zorvane::service {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIntent = "intent";

fs::path Root(const fs::path& dataFolder)
{
    return dataFolder / ".publishing";
}

[[noreturn]] void Fail(std::string_view what, const fs::path& path)
{
    throw IoError("cannot " + std::string(what) + " " + paths::ToUtf8(path));
}

void SyncTree(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        sys::SyncToDisk(entry.path(), entry.is_directory());
    sys::SyncToDisk(folder, true);
}

void WriteSynced(const fs::path& file, const std::string& content)
{
    sys::WrittenFile out(file);
    out.Write(content.data(), content.size());
    out.Sync();
    out.Close();
}

std::optional<sys::FileLock> LockFile(const fs::path& dataFolder, bool wait)
{
    return sys::FileLock::Take(Root(dataFolder) / "lock", wait);
}

std::string SubjectLine(const PublishStaging::Subject& subject)
{
    if (subject.Of == PublishStaging::Kind::Release)
        return "release " + subject.Name;
    return "module " + subject.Name + " " + subject.Version;
}

// Whether the catalogue holds what the intent file's first line names; throws when it cannot tell.
bool Recorded(const std::string& line, const CatalogueStore& catalogue)
{
    std::istringstream words(line);
    std::string kind, name, version;
    words >> kind >> name >> version;
    if (kind == "release" && !name.empty())
        return catalogue.Release(name).has_value();
    if (kind == "module" && !name.empty() && !version.empty())
        return catalogue.HasModule(name, version);
    throw ZorvaneError("unknown intent " + line);
}

// Only folders of the download area are ever moved; anything else in an intent file is ignored.
bool IsTarget(const std::string& relative)
{
    if (!text::StartsWith(relative, "dl/software/"))
        return false;
    for (const auto& element : fs::path(relative)) {
        if (element == ".." || element == ".")
            return false;
    }
    return true;
}

} // namespace

PublishStaging::PublishStaging(const fs::path& dataFolder, const CatalogueStore& catalogue)
    : m_dataFolder(dataFolder), m_catalogue(catalogue)
{
    fs::create_directories(Root(m_dataFolder));
    m_lock = LockFile(m_dataFolder, true);
    if (!m_lock)
        Fail("lock", Root(m_dataFolder) / "lock");
    RepairAll(m_dataFolder, m_catalogue);
    Botan::AutoSeeded_RNG rng;
    m_folder = Root(m_dataFolder) / ("stage-" + Botan::hex_encode(rng.random_vec(6), false));
    fs::create_directory(m_folder);
}

PublishStaging::~PublishStaging()
{
    std::error_code ec;
    if (fs::exists(m_folder, ec))
        Repair(m_dataFolder, m_folder, m_catalogue);
}

fs::path PublishStaging::Stage(const fs::path& target)
{
    const fs::path staged = m_folder / std::to_string(m_moves.size());
    fs::create_directory(staged);
    m_moves.emplace_back(staged, target);
    return staged;
}

void PublishStaging::Commit(const Subject& subject, const std::function<void()>& record)
{
    std::error_code ec; // a folder that does not exist yet has nothing left in it
    try {
        SyncTree(m_folder);
        publish_fault::Reach("staged");

        // The caller has found the subject missing from the catalogue while holding the lock, so
        // a target that exists is named by no record: left by a publish that an older version
        // of this program did not finish, like the ".staging-*" folders it made beside it. They
        // go with the staging folder.
        std::string intent = SubjectLine(subject) + "\n";
        int leftovers = 0;
        for (const auto& move : m_moves) {
            const fs::path& target = move.second;
            std::vector<fs::path> old;
            for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
                if (entry.path() == target ||
                    text::StartsWith(paths::ToUtf8(entry.path().filename()), ".staging-"))
                    old.push_back(entry.path());
            }
            for (const auto& folder : old)
                fs::rename(folder, m_folder / ("leftover-" + std::to_string(leftovers++)));
            intent += target.lexically_relative(m_dataFolder).generic_string() + "\n";
        }

        WriteSynced(m_folder / "intent.tmp", intent);
        fs::rename(m_folder / "intent.tmp", m_folder / kIntent);
        sys::SyncToDisk(m_folder, true);
        publish_fault::Reach("intent");

        std::set<fs::path> parents;
        for (const auto& [staged, target] : m_moves) {
            fs::create_directories(target.parent_path());
            fs::rename(staged, target);
            parents.insert(target.parent_path());
            publish_fault::Reach("moved");
        }
        for (const auto& parent : parents)
            sys::SyncToDisk(parent, true);

        record();
    } catch (...) {
        Repair(m_dataFolder, m_folder, m_catalogue);
        throw;
    }
    publish_fault::Reach("committed");
    fs::remove_all(m_folder, ec);
}

bool PublishStaging::Repair(const fs::path& dataFolder, const fs::path& staging,
                            const CatalogueStore& catalogue)
{
    std::error_code ec;
    try {
        std::ifstream intent(staging / kIntent);
        std::string subject;
        if (intent && std::getline(intent, subject) && !Recorded(subject, catalogue)) {
            std::string relative;
            for (int k = 0; std::getline(intent, relative); ++k) {
                const fs::path target = dataFolder / relative;
                if (!IsTarget(relative) || !fs::exists(fs::symlink_status(target)))
                    continue;
                // One rename takes the whole folder out of the download area.
                fs::rename(target, staging / ("back-" + std::to_string(k)), ec);
                if (ec)
                    return false;
            }
        }
    } catch (const std::exception&) {
        return false; // the catalogue cannot tell: keep the intent for the next try
    }
    fs::remove_all(staging, ec);
    return !ec;
}

void PublishStaging::RepairAll(const fs::path& dataFolder, const CatalogueStore& catalogue)
{
    std::error_code ec;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(Root(dataFolder), ec)) {
        if (entry.is_directory(ec))
            folders.push_back(entry.path());
    }
    for (const auto& folder : folders)
        Repair(dataFolder, folder, catalogue);
}

void PublishStaging::RepairIfIdle(const fs::path& dataFolder, const CatalogueStore& catalogue)
{
    if (!fs::is_directory(Root(dataFolder)))
        return;
    const auto lock = LockFile(dataFolder, false);
    if (!lock)
        return;
    RepairAll(dataFolder, catalogue);
}

} // namespace zorvane::service

#pragma once

#include "session/EventLog.h"
#include "session/Settings.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace zorvane {

// The settings file (InstallationLayout::kSettingsFile) in the settings folder: the installer's memory
// between runs. The whole file is read into Settings and the whole record written back.
class SettingsFile
{
public:
    // "downloadconnections" above this is taken for a mistake.
    static constexpr unsigned kMaxDownloadConnections = 16;
    // 1 TiB: more than any package, less than what would overflow in bytes.
    static constexpr std::uint64_t kMaxPackageMegabytes = std::uint64_t(1) << 20;

    // `installDir` is the program folder with a trailing separator: "phpoutput" defaults to its
    // "temp".
    SettingsFile(std::filesystem::path settingsFolder, std::string installDir, EventLog& log);

    const std::filesystem::path& FilePath() const { return m_file; }

    // A missing file or key reads as its default. Throws IoError when the file exists but
    // cannot be read.
    void ReadSettings(Settings& settings) const;

    // Writes all keys in their fixed order, creating the folder and the file when missing.
    // The file is replaced as a whole and readable by its owner only (it holds the password
    // digest). Throws IoError when it cannot be written.
    void WriteSettings(const Settings& settings) const;

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    std::string m_installDir;
    EventLog& m_log;
};

} // namespace zorvane

#pragma once

#include "session/EventLog.h"
#include "session/InstallerState.h"

#include <filesystem>

namespace zorvane {

// "zorvane.ini" in the settings folder: the installer's memory between runs.
// The whole file is read into InstallerState and the whole state written back.
class SettingsFile
{
public:
    static constexpr const char* kFileName = "zorvane.ini";

    SettingsFile(std::filesystem::path settingsFolder, EventLog& log);

    const std::filesystem::path& FilePath() const { return m_file; }

    // A missing file or key reads as its default. Throws IoError when the file exists but
    // cannot be read.
    void ReadSettings(InstallerState& state) const;

    // Writes all keys in their fixed order, creating the folder and the file when missing.
    // The file is replaced as a whole and readable by its owner only (it holds the password
    // digest). Throws IoError when it cannot be written.
    void WriteSettings(InstallerState& state) const;

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    EventLog& m_log;
};

} // namespace zorvane

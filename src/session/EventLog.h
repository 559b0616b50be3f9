#pragma once

#include "session/LogSink.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane {

// The installer's trace: tagged lines for the Log page and plain lines for the log file
// (InstallationLayout::kLogFile).
class EventLog
{
public:
    EventLog(std::filesystem::path programFolder, LogSink* sink);

    // tag + " => " + text, written unchanged (a tag ending in a blank gives two blanks).
    static std::string FormatLine(std::string_view tag, std::string_view text);

    void LogLine(std::string_view tag, std::string_view text);

    // Appends text + CR LF to the log file in the program folder; throws IoError on failure.
    void LogToFile(std::string_view text);

    // Creates the folder and its parents after stripping blanks and control characters at both
    // ends. True when the folder exists afterwards. An empty name is refused with a "warning" line.
    bool CreateFolder(std::string_view path);

    const std::filesystem::path& LogFilePath() const { return m_logFile; }

private:
    std::filesystem::path m_logFile;
    LogSink* m_sink;
};

} // namespace zorvane

/*
 * Sends log lines to a sink or to a file; the two ways are separate, so a line given to one does
 * not appear in the other.
 */
#include "session/EventLog.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "session/InstallationLayout.h"

namespace zorvane {

EventLog::EventLog(std::filesystem::path programFolder, LogSink* sink)
    : m_logFile(std::move(programFolder) / InstallationLayout::kLogFile), m_sink(sink)
{}

std::string EventLog::FormatLine(std::string_view tag, std::string_view text)
{
    std::string line(tag);
    line += " => ";
    line += text;
    return line;
}

void EventLog::LogLine(std::string_view tag, std::string_view text)
{
    // Without a sink the line is dropped. The sink is not owned and must outlive this log.
    if (m_sink != nullptr)
        m_sink->AppendLogLine(FormatLine(tag, text));
}

void EventLog::LogToFile(std::string_view text)
{
    textfile::AppendLine(m_logFile, text);
}

bool EventLog::CreateFolder(std::string_view path)
{
    const std::string stripped = text::TrimControl(path);
    if (stripped.empty()) {
        LogLine("warning", "Cannot create a folder with no name");
        return false;
    }
    const auto folder = paths::FromUtf8(stripped);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The disk decides the result, because create_directories also returns false for a folder that
    // was already there. The error code keeps both calls from throwing on a file system error.
    return std::filesystem::is_directory(folder, ec);
}

} // namespace zorvane

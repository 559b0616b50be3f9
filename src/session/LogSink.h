#pragma once

#include <string>
#include <vector>

namespace zorvane {

// Where tagged log lines go: the main window's Log page, the command line's standard output,
// or a buffer in tests.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void AppendLogLine(const std::string& line) = 0;
};

// Keeps the lines in memory; used by tests and as the fallback before a window exists.
class BufferLogSink : public LogSink
{
public:
    void AppendLogLine(const std::string& line) override { m_lines.push_back(line); }
    const std::vector<std::string>& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    std::vector<std::string> m_lines;
};

} // namespace zorvane

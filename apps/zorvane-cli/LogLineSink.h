#pragma once

#include "Console.h"

#include "session/LogSink.h"

#include <ostream>

namespace zorvane::cli {

// Log lines that the window would show on its Log page.
class LogLineSink : public LogSink
{
public:
    void AppendLogLine(const std::string& line) override { LogOutput() << line << std::endl; }
};

} // namespace zorvane::cli

#pragma once

#include "shell/LogSink.h"

#include <iostream>

namespace zorvane::cli {

// Log lines that the window would show on its Log page.
class StdoutLogSink : public LogSink
{
public:
    void AppendLogLine(const std::string& line) override { std::cout << line << std::endl; }
};

} // namespace zorvane::cli

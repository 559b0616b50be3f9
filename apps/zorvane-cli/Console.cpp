#include "Console.h"

#include "common/Errors.h"
#include "platform/StopSignals.h"

#include <iostream>
#include <string>

namespace zorvane::cli {

namespace {

bool g_verbose = false;

} // namespace

std::ostream& LogOutput()
{
    return g_verbose ? std::cout : std::cerr;
}

void SetVerbose(bool verbose)
{
    g_verbose = verbose;
}

void ConsoleDownloadView::ShowLine(const std::string& line)
{
    LogOutput() << line << std::endl;
}

void StopIfAsked()
{
    if (platform::StopRequested())
        throw StopRequestedError();
}

} // namespace zorvane::cli

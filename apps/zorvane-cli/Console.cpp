#include "Console.h"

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

LinesOnlyView ProgressLines()
{
    return LinesOnlyView([](const std::string& line) { LogOutput() << line << std::endl; });
}

} // namespace zorvane::cli

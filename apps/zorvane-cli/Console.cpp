#include "Console.h"

#include <iostream>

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

} // namespace zorvane::cli

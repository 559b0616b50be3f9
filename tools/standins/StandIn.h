#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zorvane::standins {

// Appends one line to "started.txt" in the working folder: the program's name, its arguments
// and the working folder, so that a test or a person can see how it was started.
inline void RecordStart(const char* name, int argc, char** argv)
{
    std::error_code ec;
    const auto folder = std::filesystem::current_path(ec);
    std::string line = name;
    line += " args=[";
    for (int i = 1; i < argc; ++i) {
        line += i > 1 ? ", \"" : "\"";
        line += argv[i];
        line += '"';
    }
    line += "] cwd=" + folder.string();
    std::ofstream out("started.txt", std::ios::app | std::ios::binary);
    out << line << "\r\n";
}

// Stays alive so that process lists show the program: until killed, or after
// ZORVANE_STANDIN_SECONDS seconds (ten minutes unless set).
inline void StayAlive()
{
    long seconds = 600;
    if (const char* value = std::getenv("ZORVANE_STANDIN_SECONDS"))
        seconds = std::strtol(value, nullptr, 10);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

} // namespace zorvane::standins

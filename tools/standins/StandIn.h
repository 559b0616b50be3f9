#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

namespace zorvane::standins {

// Appends one line to "started.txt" in the working folder: the program's name, the working
// folder, the session id (a detached start has a session of its own), then each argument,
// separated by tabs; the same line as the test stand-in writes.
inline void RecordStart(const char* name, int argc, char** argv)
{
    char folder[PATH_MAX];
    std::string line = name;
    line += '\t';
    line += ::getcwd(folder, sizeof folder) != nullptr ? folder : "?";
    line += '\t' + std::to_string(::getsid(0));
    for (int i = 1; i < argc; ++i) {
        line += '\t';
        line += argv[i];
    }
    line += '\n';
    // One write in append mode: lines of programs started together do not mix.
    const int fd = ::open("started.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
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

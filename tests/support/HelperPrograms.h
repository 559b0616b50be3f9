#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zorvane::test {

// The small programs built for the tests (see tests/support/programs).
std::filesystem::path ListenerProgram();
std::filesystem::path StandInProgram();

// Copies the stand-in under another name (an executable file).
std::filesystem::path InstallStandIn(const std::filesystem::path& target);

// One start recorded by the stand-in in "started.txt" of its working folder.
struct StartRecord
{
    std::string Program;
    std::string WorkingFolder;
    std::string Session;
    std::vector<std::string> Arguments;
};
std::vector<StartRecord> ReadStarts(const std::filesystem::path& folder);

// Polls until the condition holds or a generous limit has passed; gives the last result. The
// limit only keeps a broken test from hanging.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

// Waits until the stand-ins have recorded `count` starts in the folder.
std::vector<StartRecord> WaitForStarts(const std::filesystem::path& folder, std::size_t count);

// A loopback port that nobody listened on a moment ago.
std::string UnusedPort();

} // namespace zorvane::test

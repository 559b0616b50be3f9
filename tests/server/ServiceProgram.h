#pragma once

#include "support/TempFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvane::test {

// The real zorvane-service as a child process, for what only a real process shows: being killed.
struct ServiceRun
{
    bool Killed = false; // by SIGKILL, from the test or from the fault hook
    int Status = -1;     // exit status when it ended by itself
    std::string Err;
};

// `fault` goes to ZORVANE_PUBLISH_FAULT (see PublishFault.h); with `killAfter`, the test kills the
// process then unless it has ended before.
inline ServiceRun RunService(const std::vector<std::string>& arguments, const std::string& fault = "",
                             std::optional<std::chrono::microseconds> killAfter = std::nullopt)
{
    const TempFolder io("zorvane-service-run");
    const std::string err = (io.Path() / "stderr.txt").string();
    std::vector<std::string> texts{ZORVANE_SERVICE_PATH};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "ZORVANE_PUBLISH_FAULT=", 22) != 0)
            environment.emplace_back(*variable);
    }
    if (!fault.empty())
        environment.push_back("ZORVANE_PUBLISH_FAULT=" + fault);
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (auto& text : strings)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    auto argv = pointers(texts);
    auto envp = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start zorvane-service");
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        ::kill(pid, SIGKILL); // a process that has ended is not collected yet, so `pid` is still it
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ServiceRun run;
    run.Killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadFile(err);
    return run;
}

} // namespace zorvane::test

#include "platform/ProgramStart.h"

#include "common/Errors.h"
#include "platform/SystemErrorText.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace zorvane::platform {

namespace {

// argv for exec: the program's path, then the arguments. Built before fork so that the child
// only makes async-signal-safe calls.
class ArgumentVector
{
public:
    ArgumentVector(const std::filesystem::path& exe, const std::vector<std::string>& args)
    {
        m_texts.push_back(exe.string());
        m_texts.insert(m_texts.end(), args.begin(), args.end());
        for (auto& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }

    const char* Program() const { return m_texts.front().c_str(); }
    char* const* Pointers() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

pid_t WaitFor(pid_t child, int& status)
{
    pid_t result;
    do {
        result = ::waitpid(child, &status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

[[noreturn]] void ReportAndExit(int reportFd)
{
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// The started program inherits none of the installer's files besides the standard ones, and no
// ignored or blocked signal.
void ResetInheritedState(int keepFd, int maxFd)
{
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);

    const unsigned below = static_cast<unsigned>(keepFd);
    bool closed = keepFd <= 3 || ::close_range(3, below - 1, 0) == 0;
    closed = ::close_range(keepFd < 3 ? 3u : below + 1, UINT_MAX, 0) == 0 && closed;
    if (!closed) {
        for (int fd = 3; fd < maxFd; ++fd) {
            if (fd != keepFd)
                ::close(fd);
        }
    }
}

// Standard input, output and error on the null device: a started program holds none of the
// installer's, so "zorvane-cli run | cat" ends with the installer, not with the IDE.
bool DetachStandardFiles()
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        return false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd != null && ::dup2(null, fd) < 0)
            return false;
    }
    if (null > 2)
        ::close(null);
    return true;
}

} // namespace

bool StartDetached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& workingFolder)
{
    ArgumentVector argv(exe, args);
    const std::string folder = workingFolder.string();
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    // The grandchild reports a failed chdir or exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    // Above the standard files, which the child replaces.
    for (int& end : report) {
        if (end <= 2) {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
            ::close(end);
            end = moved;
        }
    }
    if (report[0] < 0 || report[1] < 0) {
        for (const int end : report) {
            if (end >= 0)
                ::close(end);
        }
        return false;
    }

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // Own session: no terminal or Ctrl+C of the installer reaches the program. The second
        // fork leaves it to init, so the installer never has a child to collect.
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            ReportAndExit(report[1]);
        if (grandchild > 0)
            ::_exit(0);
        ResetInheritedState(report[1], maxFd);
        if (!DetachStandardFiles())
            ReportAndExit(report[1]);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ReportAndExit(report[1]);
        ::execv(argv.Program(), argv.Pointers());
        ReportAndExit(report[1]);
    }

    ::close(report[1]);
    int status = 0;
    const bool collected = WaitFor(child, status) == child;
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0)
        errno = error;
    return collected && WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

int RunAndWait(const std::filesystem::path& exe, const std::vector<std::string>& args,
               const std::filesystem::path& workingFolder)
{
    ArgumentVector argv(exe, args);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    if (!workingFolder.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                           fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    const int error = ::posix_spawn(&child, argv.Program(), &actions, &attributes, argv.Pointers(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw SystemError("Failed to execute " + exe.string(), SystemErrorText(error));

    int status = 0;
    if (WaitFor(child, status) != child)
        throw SystemError("Failed to wait for " + exe.string(), SystemErrorText(LastErrorCode()));
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

bool RunElevated(const std::filesystem::path& exe, const std::vector<std::string>& args,
                 const std::filesystem::path& workingFolder, std::uintptr_t)
{
    return StartDetached(exe, args, workingFolder);
}

} // namespace zorvane::platform

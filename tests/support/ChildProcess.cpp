/*
 * Runs a program with fork and execv, feeds its standard output to the test through a pipe and
 * collects its exit status once. HasEnded and Wait share m_collected and m_status: whichever
 * collects the process first stores the status, and the other then answers from it. Listener
 * builds on this by taking the first output line as its port.
 */
#include "support/ChildProcess.h"

#include "support/HelperPrograms.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zorvane::test {

ChildProcess::ChildProcess(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::filesystem::path& workingFolder)
{
    std::vector<std::string> texts{exe.string()};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into texts, which is complete by now; adding a string later could move
    // them.
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string folder = workingFolder.string();

    int pipeFds[2];
    // Close-on-exec removes both pipe ends from the new program, while the dup2 copy on standard
    // output stays open. The parent closes its own write end, or ReadLine would never see the end
    // of the output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_output = pipeFds[0];
}

ChildProcess::~ChildProcess()
{
    if (m_output >= 0)
        ::close(m_output);
    // A collected process id may already belong to another process, so it gets no signal.
    if (m_pid > 0 && !m_collected) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string ChildProcess::ReadLine()
{
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = ::read(m_output, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // Output that ends without a line feed still yields its last piece. An empty line and the
        // end of the output both give an empty string.
        if (n <= 0 || c == '\n')
            return line;
        line += c;
    }
}

bool ChildProcess::HasEnded()
{
    if (m_collected)
        return true;
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_collected = true;
    return m_collected;
}

int ChildProcess::Wait()
{
    while (!m_collected) {
        if (::waitpid(m_pid, &m_status, 0) == m_pid)
            m_collected = true;
        else if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

Listener::Listener(const std::vector<std::string>& args) : Process(ListenerProgram(), args)
{
    Port = Process.ReadLine();
    if (Port.empty())
        throw std::runtime_error("the test listener did not start");
}

} // namespace zorvane::test

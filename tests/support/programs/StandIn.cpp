// Stands in for the IDE, the application server and the configuration tool: appends one line
// to "started.txt" in its working folder, then ends (or stays with --stay, until killed).
// Line: program name, working folder, session id, then each argument; separated by tabs.
//   exit code N with --exit=N
//   with --stdio, "stdio.txt" gets what its standard input, output and error are, one a line
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    bool stay = false;
    bool stdio = false;
    int exitCode = 0;
    const char* slash = std::strrchr(argv[0], '/');
    std::string line = slash != nullptr ? slash + 1 : argv[0];
    char folder[PATH_MAX];
    line += '\t';
    line += getcwd(folder, sizeof folder) != nullptr ? folder : "?";
    line += '\t' + std::to_string(getsid(0));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0)
            stay = true;
        else if (std::strcmp(argv[i], "--stdio") == 0)
            stdio = true;
        else if (std::strncmp(argv[i], "--exit=", 7) == 0)
            exitCode = std::atoi(argv[i] + 7);
        line += '\t';
        line += argv[i];
    }
    line += '\n';
    // One write in append mode: lines of programs started together do not mix.
    const int fd = open("started.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return 99;
    close(fd);
    if (stdio) {
        std::string files;
        for (int standard = 0; standard <= 2; ++standard) {
            char target[PATH_MAX] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(standard);
            const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            files += length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("closed");
            files += '\n';
        }
        const int out = open("stdio.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || write(out, files.data(), files.size()) != static_cast<ssize_t>(files.size()))
            return 98;
        close(out);
    }
    while (stay)
        pause();
    return exitCode;
}

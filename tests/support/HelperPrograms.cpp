#include "support/HelperPrograms.h"

#include "support/TempFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace zorvane::test {

std::filesystem::path ListenerProgram()
{
    return ZORVANE_TEST_LISTENER;
}

std::filesystem::path StandInProgram()
{
    return ZORVANE_TEST_STANDIN;
}

std::filesystem::path InstallStandIn(const std::filesystem::path& target)
{
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(StandInProgram(), target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

std::vector<StartRecord> ReadStarts(const std::filesystem::path& folder)
{
    std::vector<StartRecord> starts;
    std::istringstream lines(ReadFile(folder / "started.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        // Program, folder and session are required, and a shorter line is skipped. With five
        // fields a, b, c, d, e the arguments are d and e; with exactly three they are empty.
        if (fields.size() < 3)
            continue;
        starts.push_back({fields[0], fields[1], fields[2], {fields.begin() + 3, fields.end()}});
    }
    return starts;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition gets one more check after the deadline, so a change during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<StartRecord> WaitForStarts(const std::filesystem::path& folder, std::size_t count)
{
    // The result is ignored: after a timeout the caller gets fewer than `count` records, and it
    // may also get more.
    WaitUntil([&] { return ReadStarts(folder).size() >= count; });
    return ReadStarts(folder);
}

std::string UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the initialisation, so bind lets the system choose one and getsockname
    // reads it back. Once the socket is closed, another process can take that port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port");
    ::close(fd);
    return std::to_string(ntohs(address.sin_port));
}

} // namespace zorvane::test

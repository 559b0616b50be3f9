/*
 * Finds the process that listens on a TCP port in two steps, since the kernel's socket tables name
 * inodes and not processes. ListeningPortOwnerIn first gathers the inodes of matching listeners
 * from both tables, then SocketOwner looks for a process with an open descriptor that points to
 * one of them. A table that cannot be read raises an error, except a missing tcp6, while processes
 * that cannot be read are passed over.
 */
#include "platform/ListeningPorts.h"

#include "common/Errors.h"
#include "platform/SystemErrorText.h"
#include "platform/posix/ProcFiles.h"
#include "platform/posix/ProcNetTcp.h"

#include <dirent.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zorvane::platform {

namespace {

constexpr const char* kListenState = "0A";

// Columns: sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
void CollectListeningInodes(std::string_view table, std::uint16_t port, std::set<std::string>& inodes)
{
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> columns;
        // Ten columns reach as far as the inode; the rest of the line is not needed.
        for (std::string field; columns.size() < 10 && fields >> field;)
            columns.push_back(field);
        if (columns.size() < 10 || columns[3] != kListenState)
            continue;
        const std::string& local = columns[1];
        const auto colon = local.rfind(':');
        if (colon == std::string::npos)
            continue;
        // The port is the hexadecimal text after the last colon: "0100007F:1F90" gives 1F90, which
        // is 8080. All of that text must parse, so a malformed line is skipped.
        unsigned value = 0;
        const char* first = local.data() + colon + 1;
        const char* last = local.data() + local.size();
        const auto [end, error] = std::from_chars(first, last, value, 16);
        if (error != std::errc() || end != last || value != port)
            continue;
        if (columns[9] != "0")
            inodes.insert(columns[9]);
    }
}

std::string ReadTable(const std::string& path, bool mayBeMissing)
{
    int error = 0;
    auto content = procfs::TryReadFile(path, error);
    if (content)
        return std::move(*content);
    // Without IPv6 in the kernel there is no tcp6 and so no IPv6 listener.
    if (mayBeMissing && error == ENOENT)
        return {};
    throw SystemError("Cannot read the list of listening sockets " + path, SystemErrorText(error));
}

// The first process, in pid order, that holds one of the sockets open.
std::optional<int> SocketOwner(const std::set<std::string>& inodes)
{
    std::optional<int> owner;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return owner;
    // readdir promises no order; the set sorts the pids, so the lowest matching one wins.
    std::set<int> pids;
    while (const dirent* entry = ::readdir(proc)) {
        if (procfs::IsPidName(entry->d_name))
            pids.insert(std::stoi(entry->d_name));
    }
    ::closedir(proc);

    for (const int pid : pids) {
        const std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (fds == nullptr)
            continue; // another user's process, or gone
        while (const dirent* entry = ::readdir(fds)) {
            // Descriptor names are all digits too, so this check drops "." and "..".
            if (!procfs::IsPidName(entry->d_name))
                continue;
            // For the 14 characters of "socket:[12345]", the substring from position 8 with length
            // 14 - 9 = 5 is "12345".
            const std::string target = procfs::ReadLink(fdFolder + "/" + entry->d_name);
            // "socket:[12345]"
            if (target.size() > 9 && target.compare(0, 8, "socket:[") == 0 && target.back() == ']' &&
                inodes.count(target.substr(8, target.size() - 9)) != 0) {
                owner = pid;
                break;
            }
        }
        ::closedir(fds);
        if (owner)
            break;
    }
    return owner;
}

} // namespace

namespace procnet {

std::set<std::string> ListeningInodes(std::string_view table, std::uint16_t port)
{
    std::set<std::string> inodes;
    CollectListeningInodes(table, port, inodes);
    return inodes;
}

std::optional<int> ListeningPortOwnerIn(const std::string& folder, std::uint16_t port)
{
    std::set<std::string> inodes;
    CollectListeningInodes(ReadTable(folder + "/tcp", false), port, inodes);
    CollectListeningInodes(ReadTable(folder + "/tcp6", true), port, inodes);
    // Without an inode the port counts as having no listener. With an inode but no owner found,
    // value_or gives 0: somebody listens, but the process could not be identified.
    if (inodes.empty())
        return std::nullopt;
    return SocketOwner(inodes).value_or(0);
}

} // namespace procnet

std::optional<int> ListeningPortOwner(std::uint16_t port)
{
    return procnet::ListeningPortOwnerIn("/proc/net", port);
}

} // namespace zorvane::platform

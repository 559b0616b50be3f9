#pragma once

// The few calls into the operating system that the service makes, with one implementation for
// POSIX systems and one for Windows (ServiceSystemPosix.cpp, ServiceSystemWin32.cpp).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvane::service::sys {

#ifdef _WIN32
using NativeSocket = unsigned long long; // SOCKET
#else
using NativeSocket = int;
#endif

// A file written through the system's own calls, so that a failed write says why (a full disk,
// most likely). Created or emptied on construction; errors throw IoError naming the file.
class WrittenFile
{
public:
    explicit WrittenFile(std::filesystem::path file);
    ~WrittenFile();
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;

    void Write(const void* data, std::size_t size);
    // On the disk when it returns.
    void Sync();
    void Close();

private:
    std::filesystem::path m_file;
    std::intptr_t m_handle;
};

// Flushes a file, or the names in a folder, to the disk. Windows has no flush for a folder: its
// file system journals the names, so there only files are flushed.
void SyncToDisk(const std::filesystem::path& path, bool folder);

// Whether the entry itself is a symbolic link or, on Windows, any reparse point (a junction too).
// The standard library of some Windows toolchains cannot tell.
bool IsLink(const std::filesystem::path& entry);

// An exclusive lock on a file, held while the object lives; the system drops it when the process
// dies, so a killed holder never leaves it taken.
class FileLock
{
public:
    // Empty when the file cannot be opened, or when another holds it and wait is false.
    static std::optional<FileLock> Take(const std::filesystem::path& file, bool wait);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    // The lock held before goes with `other`.
    FileLock& operator=(FileLock&& other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    FileLock(const FileLock&) = delete;

private:
    explicit FileLock(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

// Ends this process at once, as kill -9 would: no destructors, no flushed buffers.
[[noreturn]] void KillSelf();

// Echo off while it lives, when standard input is a terminal or console.
class HiddenInput
{
public:
    HiddenInput();
    ~HiddenInput();
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    bool Terminal() const { return m_terminal; }

private:
    bool m_terminal = false;
    unsigned long m_saved = 0;
};

// Ctrl+C, a termination request, or the console window closing. Made before any other thread
// starts: on POSIX the signals are then blocked in every thread and taken by Wait alone.
class StopRequests
{
public:
    StopRequests();
    // On Windows a console that closes ends the process once its handler returns: the handler
    // waits for this, so that the server has stopped by then.
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    void Wait();
};

// Listening sockets are this process's alone: on POSIX SO_REUSEADDR (a restart need not wait
// for old connections), on Windows SO_EXCLUSIVEADDRUSE (there SO_REUSEADDR would let another
// program take over the port).
void ClaimListenSocket(NativeSocket socket);
// Around a bind: forget the last socket error, then describe the one the bind left ("another
// program already listens on that port" for a taken port; empty when there is none).
void ForgetSocketError();
std::string SocketErrorText();

// The program's arguments as UTF-8. On Windows read again as wide text: `argv` holds the ANSI
// code page's reading, which loses every character outside it. The console is set to UTF-8 too.
std::vector<std::string> Arguments(int argc, char** argv);

} // namespace zorvane::service::sys

// Before anything that may bring in windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>

#include "ServiceSystem.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include <windows.h>
#include <winsock2.h>

#include <shellapi.h>

namespace zorvane::service::sys {

namespace fs = std::filesystem;

namespace {

// Marks an owner that holds nothing: CreateFileW returns this value on failure, and closed or
// moved-from objects are reset to it, so destructors test for it before closing.
const std::intptr_t kNoHandle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE AsHandle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// The error code comes in as a parameter so that callers read GetLastError before the message is
// built, since other system calls could overwrite it.
[[noreturn]] void Fail(std::string_view what, const fs::path& path, DWORD error)
{
    throw IoError("cannot " + std::string(what) + " " + paths::ToUtf8(path) + ": " +
                  std::system_category().message(static_cast<int>(error)));
}

// Others may read, rename and delete meanwhile, as on POSIX systems.
HANDLE Open(const fs::path& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, flags, nullptr);
}

} // namespace

WrittenFile::WrittenFile(fs::path file) : m_file(std::move(file))
{
    // CREATE_ALWAYS empties a file that already exists. If this fails the constructor throws, so
    // the destructor does not run and there is no handle to close.
    m_handle = reinterpret_cast<std::intptr_t>(Open(m_file, GENERIC_WRITE, CREATE_ALWAYS));
    if (m_handle == kNoHandle)
        Fail("write", m_file, ::GetLastError());
}

WrittenFile::~WrittenFile()
{
    if (m_handle != kNoHandle)
        ::CloseHandle(AsHandle(m_handle));
}

void WrittenFile::Write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 1 GiB: 2.5
        // GiB takes calls of 1, 1 and 0.5 GiB, provided each writes its whole chunk. Zero bytes
        // written counts as failure, or the loop would never end.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(AsHandle(m_handle), bytes, chunk, &written, nullptr) || written == 0)
            Fail("write", m_file, ::GetLastError());
        bytes += written;
        size -= written;
    }
}

void WrittenFile::Sync()
{
    if (!::FlushFileBuffers(AsHandle(m_handle)))
        Fail("write", m_file, ::GetLastError());
}

void WrittenFile::Close()
{
    // The member is reset before the result is known, so the destructor does not close the handle
    // again when Fail throws.
    if (!::CloseHandle(AsHandle(std::exchange(m_handle, kNoHandle))))
        Fail("write", m_file, ::GetLastError());
}

bool IsLink(const fs::path& entry)
{
    const DWORD attributes = GetFileAttributesW(entry.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a link. Junctions carry the reparse flag as well as symbolic links.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void SyncToDisk(const fs::path& path, bool folder)
{
    // CreateFileW needs FILE_FLAG_BACKUP_SEMANTICS to open a folder, which Open does not pass by
    // default, so folders succeed without a flush.
    if (folder)
        return;
    // FlushFileBuffers requires write access even though nothing is written here.
    const HANDLE file = Open(path, GENERIC_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        Fail("sync", path, ::GetLastError());
    const bool synced = ::FlushFileBuffers(file) != 0;
    // Saved before CloseHandle, which may replace the last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!synced)
        Fail("sync", path, error);
}

// Creates the lock file if needed. An empty result covers both a file that cannot be opened and a
// lock that is not granted; with wait set, the call blocks until the holder lets go.
std::optional<FileLock> FileLock::Take(const fs::path& file, bool wait)
{
    const HANDLE handle = Open(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // The zeroed structure gives offset 0, and one byte is locked there. Windows allows locking
    // past the end of a file, so an empty file works.
    OVERLAPPED at{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!::LockFileEx(handle, flags, 0, 1, 0, &at)) {
        ::CloseHandle(handle);
        return std::nullopt;
    }
    return FileLock(reinterpret_cast<std::intptr_t>(handle));
}

FileLock::~FileLock()
{
    // Closing the handle also releases the lock; there is no separate unlock.
    if (m_handle != kNoHandle)
        ::CloseHandle(AsHandle(m_handle));
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, kNoHandle)) {}

// TerminateProcess runs no destructors or exit handlers, so buffered data is lost.
void KillSelf()
{
    ::TerminateProcess(::GetCurrentProcess(), 137);
    ::ExitProcess(137);
}

HiddenInput::HiddenInput()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when input is a pipe or a file; then nothing is changed here or
    // restored in the destructor.
    m_terminal = ::GetConsoleMode(input, &mode) != 0;
    if (!m_terminal)
        return;
    m_saved = mode;
    ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

HiddenInput::~HiddenInput()
{
    if (m_terminal)
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(m_saved));
}

namespace {

// Shared by the console handler, which sets Requested, and StopRequests, whose destructor sets
// Done. Mutex guards both flags, and Changed serves waiters in both directions.
struct StopState
{
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Requested = false;
    bool Done = false;
};

StopState& State()
{
    static StopState state;
    return state;
}

// Windows calls this on a thread of its own, so it may lock and block. The wait releases the
// mutex, which lets the destructor set Done.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    StopState& state = State();
    std::unique_lock lock(state.Mutex);
    state.Requested = true;
    state.Changed.notify_all();
    // Closing the console, logging off and shutting down end the process when this returns;
    // the system allows about five seconds.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        state.Changed.wait_for(lock, std::chrono::seconds(4), [&] { return state.Done; });
    return TRUE;
}

} // namespace

StopRequests::StopRequests()
{
    ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

StopRequests::~StopRequests()
{
    // Done allows a waiting handler to return and the process to end, so a StopRequests object
    // must outlive any cleanup that has to finish first.
    StopState& state = State();
    {
        std::lock_guard lock(state.Mutex);
        state.Done = true;
    }
    state.Changed.notify_all();
}

void StopRequests::Wait()
{
    StopState& state = State();
    std::unique_lock lock(state.Mutex);
    // The predicate catches a request made before this call as well as spurious wakeups. Requested
    // is not cleared, so later waits return at once.
    state.Changed.wait(lock, [&] { return state.Requested; });
}

void ClaimListenSocket(NativeSocket socket)
{
    // Must be set before bind; it keeps another socket from sharing the port through SO_REUSEADDR.
    BOOL yes = TRUE;
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&yes), sizeof(yes));
}

void ForgetSocketError()
{
    ::WSASetLastError(0);
}

std::string SocketErrorText()
{
    const int error = ::WSAGetLastError();
    // Windows can report WSAEACCES instead of WSAEADDRINUSE when the port is held with exclusive
    // use.
    if (error == WSAEADDRINUSE || error == WSAEACCES)
        return "another program already listens on that port";
    return error != 0 ? std::system_category().message(error) : std::string();
}

std::vector<std::string> Arguments(int argc, char** argv)
{
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    // Parses the Unicode command line, program name included; argv serves only if that fails.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(paths::ToUtf8(std::filesystem::path(wide[i])));
    // The pointers and their strings share one allocation, so a single free releases them all.
    LocalFree(wide);
    return arguments;
}

} // namespace zorvane::service::sys

#pragma once

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::standins {

#ifdef _WIN32
inline std::string Utf8(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 1 ? length - 1 : 0), '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    return text;
}
#endif

// The arguments after the program's own name, in UTF-8 (on Windows whatever the code page).
inline std::vector<std::string> Arguments(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return args;
#else
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
#endif
}

// A detached start has a session of its own on POSIX; on Windows it leads a process group of its
// own, whose ID is its process ID.
inline std::string SessionText()
{
#ifdef _WIN32
    return std::to_string(GetCurrentProcessId());
#else
    return std::to_string(::getsid(0));
#endif
}

// Appends one line to "started.txt" in the working folder: the program's name, the working
// folder, the session, then each argument, separated by tabs; the same line as the test
// stand-in writes.
inline void RecordStart(const char* name, int argc, char** argv)
{
    std::error_code ec;
    const auto folder = std::filesystem::current_path(ec);
    const auto utf8 = folder.u8string();
    std::string line = name;
    line += '\t';
    line += ec ? std::string("?") : std::string(utf8.begin(), utf8.end());
    line += '\t' + SessionText();
    for (const auto& arg : Arguments(argc, argv))
        line += '\t' + arg;
    line += '\n';
    // One write in append mode: lines of programs started together do not mix.
    if (std::FILE* out = std::fopen("started.txt", "ab")) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
}

// ZORVANE_STANDIN_HOLD names a file that the program keeps open while it lives, as a running
// server holds its files: on Windows without sharing, so that nobody can replace or delete it.
inline void HoldFile()
{
#ifdef _WIN32
    const DWORD length = GetEnvironmentVariableW(L"ZORVANE_STANDIN_HOLD", nullptr, 0);
    if (length == 0)
        return;
    std::wstring file(length, L'\0');
    file.resize(GetEnvironmentVariableW(L"ZORVANE_STANDIN_HOLD", file.data(), length));
    // Left open until the process ends.
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::printf(held == INVALID_HANDLE_VALUE ? "cannot hold the file\n" : "holding the file\n");
    std::fflush(stdout);
#else
    if (const char* file = std::getenv("ZORVANE_STANDIN_HOLD"))
        static_cast<void>(std::fopen(file, "rb"));
#endif
}

// Stays alive so that process lists show the program: until killed, or after
// ZORVANE_STANDIN_SECONDS seconds (ten minutes unless set).
inline void StayAlive()
{
    HoldFile();
    long seconds = 600;
    if (const char* value = std::getenv("ZORVANE_STANDIN_SECONDS"))
        seconds = std::strtol(value, nullptr, 10);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

} // namespace zorvane::standins

#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zorvane::test::win32 {

// True when the tests run under Wine rather than Windows.
bool UnderWine();

// The helper programs beside the test program.
std::filesystem::path HelperProgram(const wchar_t* name);

// A child process of the test with its standard output readable through a pipe; ended when the
// object goes.
class WinChild
{
public:
    explicit WinChild(const std::filesystem::path& exe, const std::wstring& arguments = {});
    ~WinChild();
    WinChild(const WinChild&) = delete;
    WinChild& operator=(const WinChild&) = delete;

    int Pid() const { return static_cast<int>(m_process.dwProcessId); }
    std::string ReadLine();
    bool HasEnded() const { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION m_process{};
    HANDLE m_output = nullptr;
};

// One start recorded by the stand-in in "started.txt" of its working folder.
struct StartRecord
{
    std::string Program;
    std::string WorkingFolder;
    std::string Pid;
    std::vector<std::string> Arguments;
};
std::vector<StartRecord> ReadStarts(const std::filesystem::path& folder);

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace zorvane::test::win32

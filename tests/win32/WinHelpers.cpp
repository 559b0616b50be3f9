/*
 * Lets the Windows tests start helper programs and see what they did. A WinChild reports back
 * through a pipe on its standard output, while programs that the tested code starts leave lines in
 * "started.txt", which ReadStarts parses. Both run alongside the test, so results that take time
 * are polled for with WaitUntil.
 */
#include "WinHelpers.h"

#include "platform/ProgramLocation.h"
#include "support/TempFolder.h"

#include <sstream>
#include <stdexcept>
#include <thread>

namespace zorvane::test::win32 {

bool UnderWine()
{
    // Wine's ntdll exports this function and the Windows one does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::filesystem::path HelperProgram(const wchar_t* name)
{
    return platform::ExecutableFolder() / name;
}

WinChild::WinChild(const std::filesystem::path& exe, const std::wstring& arguments)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&m_output, &write, &inherit, 0))
        throw std::runtime_error("pipe failed");
    // The pipe was made inheritable for the sake of its write end; the read end stays with the
    // test.
    SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Kept in a writable string because CreateProcessW may change the command line it is given.
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    const BOOL started = CreateProcessW(exe.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &m_process);
    // While the test held its own copy of the write end, ReadLine would never see the pipe end
    // after the child has gone.
    CloseHandle(write);
    if (!started)
        throw std::runtime_error("cannot start " + exe.string());
}

WinChild::~WinChild()
{
    CloseHandle(m_output);
    if (!HasEnded()) {
        TerminateProcess(m_process.hProcess, 1);
        // Termination is asynchronous: wait, within a limit, so that the process is normally gone
        // when the destructor returns.
        WaitForSingleObject(m_process.hProcess, 5000);
    }
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
}

std::string WinChild::ReadLine()
{
    std::string line;
    char c = 0;
    DWORD read = 0;
    // Reading single bytes leaves whatever follows the line break in the pipe for the next call.
    // If the pipe ends first, the text so far is returned, which may be empty.
    while (::ReadFile(m_output, &c, 1, &read, nullptr) && read == 1) {
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    return line;
}

std::vector<StartRecord> ReadStarts(const std::filesystem::path& folder)
{
    std::vector<StartRecord> starts;
    std::istringstream lines(test::ReadFile(folder / "started.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (line.back() == '\t')
            fields.emplace_back(); // an empty last argument
        // Program, folder and process ID are required; exactly three fields mean a start without
        // arguments.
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
        // Past the deadline the condition gets one last look, so a change during the final sleep
        // still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace zorvane::test::win32

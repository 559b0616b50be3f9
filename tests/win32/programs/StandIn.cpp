// Stands in for the programs the installer starts: appends one line to "started.txt" in its
// working folder, then ends (or stays with --stay, until ended).
// Line: program file name, working folder, process ID, then each argument; tab-separated, UTF-8.
//   exit code N with --exit=N
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    return text;
}

} // namespace

int main()
{
    // The arguments as the program got them, in UTF-8 whatever the code page.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t module[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
    const wchar_t* slash = std::wcsrchr(module, L'\\');
    wchar_t folder[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(MAX_PATH * 4, folder);

    bool stay = false;
    int exitCode = 0;
    std::string line = Utf8(slash != nullptr ? slash + 1 : module);
    line += '\t' + Utf8(folder) + '\t' + std::to_string(GetCurrentProcessId());
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--stay") == 0)
            stay = true;
        else if (std::wcsncmp(argv[i], L"--exit=", 7) == 0)
            exitCode = _wtoi(argv[i] + 7);
        line += '\t' + Utf8(argv[i]);
    }
    line += '\n';
    // One write in append mode: lines of programs started together do not mix.
    FILE* out = _wfopen(L"started.txt", L"ab");
    if (out == nullptr || std::fwrite(line.data(), 1, line.size(), out) != line.size())
        return 99;
    std::fclose(out);
    while (stay)
        Sleep(INFINITE);
    return exitCode;
}

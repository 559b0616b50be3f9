// The platform layer against the real Windows system (or Wine): what Linux CI can only compile.
#include "WinHelpers.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/TextFile.h"
#include "modules/ModulePaths.h"
#include "platform/FileTree.h"
#include "platform/FilesInUse.h"
#include "platform/ListeningPorts.h"
#include "platform/ProcessSource.h"
#include "platform/Processes.h"
#include "platform/ProgramLocation.h"
#include "platform/ProgramStart.h"
#include "platform/SystemText.h"
#include "platform/TWinProcesses.h"
#include "session/ProcessControl.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <cstring>
#include <iostream>
#include <set>
#include <vector>

namespace zorvane::test::win32 {
namespace {

namespace fs = std::filesystem;

// Folder names with blanks and letters outside any ANSI code page: only wide APIs get them right.
constexpr const char* kWideHint = "zorvane pr\xC3\xBC"
                                  "fung \xCE\xA9";

// A junction made the way mklink /J makes it: a folder with a mount-point reparse point.
bool MakeJunction(const fs::path& link, const fs::path& target)
{
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(link.c_str());
        return false;
    }
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    // Tag, data length, reserved; then the offsets and lengths of both names and the names.
    const auto nameBytes = static_cast<USHORT>((substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t));
    std::vector<BYTE> buffer(8 + 8 + nameBytes, 0);
    const auto put16 = [&](std::size_t at, USHORT value) { std::memcpy(buffer.data() + at, &value, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, static_cast<USHORT>(8 + nameBytes));
    put16(8, 0);
    put16(10, static_cast<USHORT>(substitute.size() * sizeof(wchar_t)));
    put16(12, static_cast<USHORT>((substitute.size() + 1) * sizeof(wchar_t)));
    put16(14, static_cast<USHORT>(print.size() * sizeof(wchar_t)));
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    if (!made)
        RemoveDirectoryW(link.c_str());
    return made != FALSE;
}

std::string OwnPath()
{
    wchar_t module[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
    return paths::ToUtf8(module);
}

TEST(Win32ProcessesTest, SnapshotListsEachProcessOnceWithPathAndName)
{
    WinChild listener(HelperProgram(L"zorvane_test_listener.exe"));
    ASSERT_FALSE(listener.ReadLine().empty());

    platform::TWinProcesses processes;
    processes.Refresh();
    std::set<int> seen;
    for (int i = 0; i < processes.Count(); ++i)
        EXPECT_TRUE(seen.insert(processes.Items(i).Pid()).second) << "pid listed twice";

    const int own = processes.IndexOfPid(static_cast<int>(GetCurrentProcessId()));
    ASSERT_GE(own, 0);
    EXPECT_EQ(processes.Items(own).Name(), "zorvane_platform_tests.exe");
    EXPECT_EQ(processes.Items(own).ExePath(), OwnPath());
    const int child = processes.IndexOfPid(listener.Pid());
    ASSERT_GE(child, 0);
    EXPECT_EQ(processes.Items(child).Name(), "zorvane_test_listener.exe");

    // The launch's entry text: "pid: full path", and the IDE is found by its name.
    const ProcessControl control;
    const std::string entry = control.FindProcessByPid(std::to_string(listener.Pid()));
    EXPECT_EQ(entry.rfind(std::to_string(listener.Pid()) + ": ", 0), 0u) << entry;
    EXPECT_TRUE(entry.ends_with("\\zorvane_test_listener.exe")) << entry;
}

TEST(Win32ProcessesTest, PortOwnerIsTheListeningProcessUntilItIsEnded)
{
    WinChild listener(HelperProgram(L"zorvane_test_listener.exe"));
    const std::string port = listener.ReadLine();
    ASSERT_FALSE(port.empty());

    // Wine's TCP table lists the listener but names no owning process for any socket: the
    // launch then asks about process 0 by its ID.
    const int expectedOwner = UnderWine() ? 0 : listener.Pid();
    const auto owner = platform::ListeningPortOwner(static_cast<std::uint16_t>(std::stoi(port)));
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(*owner, expectedOwner);
    const ProcessControl control;
    EXPECT_EQ(control.GetPortOwner(port), std::to_string(expectedOwner));

    EXPECT_TRUE(control.KillProcess(listener.Pid()));
    EXPECT_TRUE(WaitUntil([&] { return listener.HasEnded(); }));
    EXPECT_TRUE(WaitUntil([&] { return control.GetPortOwner(port).empty(); }));
    // Nobody, or the installer itself: nothing to end.
    EXPECT_FALSE(platform::EndProcess(0));
    EXPECT_FALSE(platform::EndProcess(-1));
    EXPECT_FALSE(platform::EndProcess(static_cast<int>(GetCurrentProcessId())));
}

TEST(Win32ProgramStartTest, DetachedStartGetsItsArgumentsAndFolderThroughWidePaths)
{
    TempFolder folder(kWideHint);
    const fs::path release = folder.Path() / "release";
    fs::create_directories(release);
    const fs::path ide = release / paths::ExecutableName("zorvaneide");
    fs::copy_file(HelperProgram(L"zorvane_test_standin.exe"), ide);

    const std::vector<std::string> args{"/ver-9.4", "C:\\a b\\x \xCE\xA9.txt", "", "--stay"};
    ASSERT_TRUE(platform::StartDetached(ide, args, release));
    ASSERT_TRUE(WaitUntil([&] { return ReadStarts(release).size() == 1; }));
    const auto start = ReadStarts(release).front();
    EXPECT_EQ(start.Program, "zorvaneide.exe");
    EXPECT_EQ(paths::FromUtf8(start.WorkingFolder), release);
    EXPECT_EQ(start.Arguments, args);

    // It runs on after the start, listed under its name, until it is ended.
    const int pid = std::stoi(start.Pid);
    const ProcessControl control(folder.Path());
    EXPECT_NE(control.ListIdeProcesses().find("zorvaneide.exe"), std::string::npos)
        << control.ListIdeProcesses();
    EXPECT_TRUE(platform::EndProcess(pid));
    EXPECT_TRUE(WaitUntil([&] { return control.ListIdeProcesses().empty(); }));

    EXPECT_FALSE(platform::StartDetached(release / "missing.exe", {}, release));
    EXPECT_FALSE(platform::StartDetached(ide, {}, folder.Path() / "no such folder"));
}

TEST(Win32ProgramStartTest, RunAndWaitGivesTheExitCodeOrRaises)
{
    TempFolder folder(kWideHint);
    const fs::path tool = folder.Path() / "bin" / "xamppconfig.exe";
    fs::create_directories(tool.parent_path());
    fs::copy_file(HelperProgram(L"zorvane_test_standin.exe"), tool);

    EXPECT_EQ(platform::RunAndWait(tool, {"--exit=3", "two words"}, folder.Path()), 3);
    const auto starts = ReadStarts(folder.Path());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Arguments, (std::vector<std::string>{"--exit=3", "two words"}));

    EXPECT_THROW(platform::RunAndWait(folder.Path() / "missing.exe", {}, folder.Path()), SystemError);
    const fs::path notProgram = folder.Write("data.exe", "not a program");
    EXPECT_THROW(platform::RunAndWait(notProgram, {}, folder.Path()), SystemError);
}

// Wine has no elevation prompt: "runas" either starts the program as the same user or is
// refused. Either way the answer must match what happened.
TEST(Win32ProgramStartTest, ElevatedStartReportsWhetherTheProgramStarted)
{
    TempFolder folder(kWideHint);
    const fs::path tool = folder.Path() / "zorvane-uninstall.exe";
    fs::copy_file(HelperProgram(L"zorvane_test_standin.exe"), tool);

    EXPECT_FALSE(platform::RunElevated(folder.Path() / "missing.exe", {}, folder.Path()));
    const bool started = platform::RunElevated(tool, {"/uninstall", "a b"}, folder.Path());
    if (started) {
        ASSERT_TRUE(WaitUntil([&] { return ReadStarts(folder.Path()).size() == 1; }));
        EXPECT_EQ(ReadStarts(folder.Path())[0].Arguments, (std::vector<std::string>{"/uninstall", "a b"}));
    } else {
        Sleep(500);
        EXPECT_TRUE(ReadStarts(folder.Path()).empty());
    }
    RecordProperty("runas", started ? "started" : "refused");
    std::cout << "runas: " << (started ? "started" : "refused") << std::endl;
}

TEST(Win32FileTreeTest, DeletesReadOnlyEntriesUnderWidePathsAndKeepsWhatIsOutside)
{
    TempFolder folder(kWideHint);
    const fs::path tree = folder.Path() / "release \xCE\xA9";
    const fs::path readOnly = folder.Write("release \xCE\xA9/sub \xC3\xBC/locked.txt", "x");
    folder.Write("release \xCE\xA9/plain.txt", "y");
    const fs::path outside = folder.Write("projects/keep.php", "<?php");
    SetFileAttributesW(readOnly.wstring().c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_TRUE(platform::DeleteTree(tree, true));
    EXPECT_TRUE(fs::is_directory(tree));
    EXPECT_TRUE(fs::is_empty(tree));
    EXPECT_TRUE(platform::DeleteTree(tree, false));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_FALSE(platform::DeleteTree(tree, false));
    EXPECT_TRUE(fs::exists(outside));
}

// Every link check of the installer asks platform::IsLink: the standard library of MinGW reports a
// link or junction as what it points to. What Wine can make is made; the output says which.
TEST(Win32FileTreeTest, LinksAndJunctionsAreSeenAndRemovedAsLinks)
{
    TempFolder folder(kWideHint);
    const fs::path target = folder.Path() / "target";
    folder.Write("target/keep.txt", "keep");
    const fs::path file = folder.Write("file.txt", "f");
    EXPECT_FALSE(platform::IsLink(target));
    EXPECT_FALSE(platform::IsLink(file));
    EXPECT_FALSE(platform::IsLink(folder.Path() / "missing"));

    constexpr DWORD kUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    const fs::path folderLink = folder.Path() / "folder link";
    const fs::path fileLink = folder.Path() / "file link.txt";
    // Made means there now, as a reparse point: a system may say yes and make nothing, or make
    // something else (a link of its own that Windows programs see as a plain entry).
    const auto madeAsLink = [](const fs::path& link, bool made) {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        std::cout << paths::ToUtf8(link.filename()) << ": " << (made ? "made" : "refused") << ", attributes "
                  << std::hex << attributes << std::dec << std::endl;
        return made && attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    };
    const bool folderLinked =
        madeAsLink(folderLink, CreateSymbolicLinkW(folderLink.c_str(), target.c_str(),
                                                   SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) != FALSE);
    const bool fileLinked =
        madeAsLink(fileLink, CreateSymbolicLinkW(fileLink.c_str(), file.c_str(), kUnprivileged) != FALSE);
    const fs::path junction = folder.Path() / "junction";
    const bool junctioned = madeAsLink(junction, MakeJunction(junction, target));
    std::cout << "symbolic link to a folder: " << (folderLinked ? "made" : "not made")
              << "; to a file: " << (fileLinked ? "made" : "not made")
              << "; junction: " << (junctioned ? "made" : "not made") << std::endl;

    if (fileLinked) {
        EXPECT_TRUE(platform::IsLink(fileLink));
    }
    for (const auto& [made, link] : {std::pair{folderLinked, folderLink}, std::pair{junctioned, junction}}) {
        if (!made)
            continue;
        EXPECT_TRUE(platform::IsLink(link)) << paths::ToUtf8(link);
        EXPECT_TRUE(platform::IsLink(fs::path(link) += L"\\")) << paths::ToUtf8(link);
        // Removed as a link: what it points to stays.
        EXPECT_TRUE(platform::DeleteTree(link, false)) << paths::ToUtf8(link);
        EXPECT_FALSE(platform::IsLink(link)) << paths::ToUtf8(link);
        EXPECT_EQ(ReadFile(target / "keep.txt"), "keep") << paths::ToUtf8(link);
    }
    if (!folderLinked && !junctioned)
        GTEST_SKIP() << "no folder link or junction with a reparse point could be made here";
}

// Names in several scripts go through every kind of call whole: folders, text files, renames,
// the environment, the tree deletion. Any "?" would show a narrow call on the way.
TEST(Win32UnicodeTest, NamesInEveryScriptKeepEveryCharacter)
{
    const char* names[] = {"J\xC3\xBCrgen \xC3\xA9t\xC3\xA9", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
                           "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "smile \xF0\x9F\x98\x80"};
    TempFolder folder(kWideHint);
    for (const char* name : names) {
        const fs::path made = folder.Path() / paths::FromUtf8(name) / paths::FromUtf8(name);
        ASSERT_TRUE(fs::create_directories(made)) << name;
        EXPECT_EQ(paths::ToUtf8(made.filename()), name);
        textfile::WriteLines(made / "a.txt", {name});
        fs::rename(made / "a.txt", made / paths::FromUtf8(std::string(name) + ".txt"));
        EXPECT_EQ(textfile::ReadAll(made / paths::FromUtf8(std::string(name) + ".txt")),
                  std::string(name) + "\r\n");

        // A folder name ending in a character of several bytes, as the module locations read it.
        EXPECT_TRUE(ModulePaths::Locate(made, "[%instance%]\\modules", "release", "snippets").Ok()) << name;
        ASSERT_TRUE(SetEnvironmentVariableW(L"ZORVANE_TEST_NAME", made.c_str()));
        EXPECT_EQ(platform::EnvironmentValue("ZORVANE_TEST_NAME"), paths::ToUtf8(made)) << name;
        EXPECT_TRUE(platform::DeleteTree(made.parent_path(), false)) << name;
        EXPECT_FALSE(fs::exists(made.parent_path())) << name;
    }
    SetEnvironmentVariableW(L"ZORVANE_TEST_NAME", nullptr);
    EXPECT_EQ(platform::EnvironmentValue("ZORVANE_TEST_NAME"), std::nullopt);
}

// A program folder far longer than 260 characters: in its long form every file call works, and
// a program cannot be started with it as its working folder.
TEST(Win32LongPathTest, ALongProgramFolderTakesEveryFileCall)
{
    TempFolder folder(kWideHint);
    fs::path ordinary = folder.Path();
    while (ordinary.native().size() < 300)
        ordinary /= L"long folder name \x00FC\x03A9 0123456789";
    const fs::path program = platform::LongPathForm(ordinary);
    EXPECT_TRUE(program.native().starts_with(L"\\\\?\\")) << paths::ToUtf8(program);
    EXPECT_EQ(paths::OrdinaryForm(program), ordinary.lexically_normal());
    EXPECT_EQ(paths::Normal(program / "a" / ".." / "b"), program / "b");
    EXPECT_EQ(platform::LongPathForm(program), program);
    EXPECT_EQ(platform::LongPathForm("C:\\Zorvane"), fs::path("C:\\Zorvane"));
    // A device path, or one already long, stays as it is at any length.
    for (const wchar_t* prefix : {L"\\\\.\\", L"\\\\?\\", L"//./"}) {
        const fs::path given(std::wstring(prefix) + L"C:\\" + std::wstring(300, L'x'));
        EXPECT_EQ(platform::LongPathForm(given), given) << paths::ToUtf8(given);
    }

    EXPECT_TRUE(ModulePaths::Locate(program, "[%instance%]\\modules", "release", "snippets").Ok());
    const fs::path deep = program / "xampp" / "mysql" / "data";
    ASSERT_TRUE(fs::create_directories(deep));
    textfile::WriteLines(deep / "a.txt", {"a"});
    fs::rename(deep / "a.txt", deep / "b.txt");
    // Listed whole: the standard library's iterator cuts such a path and lists another folder.
    std::error_code listed;
    const auto entries = platform::FolderEntries(deep, listed);
    EXPECT_FALSE(listed) << listed.message();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].Path, deep / "b.txt");
    EXPECT_FALSE(entries[0].Folder);
    EXPECT_EQ(textfile::ReadAll(deep / "b.txt"), "a\r\n");
    EXPECT_TRUE(fs::remove(deep / "b.txt"));
    EXPECT_FALSE(platform::StartDetached(HelperProgram(L"zorvane_test_standin.exe"), {}, program));
    EXPECT_TRUE(platform::DeleteTree(program / "xampp", false));
    EXPECT_FALSE(fs::exists(program / "xampp"));
}

// A file held open without sharing by another program cannot be renamed or deleted: the error
// is known as "in use", and the look before an uninstall finds that file, until it is let go.
TEST(Win32FilesInUseTest, AFileHeldWithoutSharingIsFoundAndItsErrorKnown)
{
    TempFolder folder(kWideHint);
    const fs::path file = folder.Path() / "release" / "zorvaneide.exe";
    fs::create_directories(file.parent_path());
    textfile::WriteLines(file, {"ide"});
    textfile::WriteLines(folder.Path() / "release" / "other.txt", {"other"});
    EXPECT_EQ(platform::FirstFileInUse(folder.Path()), std::nullopt);

    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::error_code ec = platform::RenameEntry(file, folder.Path() / "aside");
    EXPECT_TRUE(ec);
    EXPECT_TRUE(platform::IsInUseError(ec))
        << ec.category().name() << " " << ec.value() << " " << ec.message();
    EXPECT_EQ(platform::FirstFileInUse(folder.Path()), file);
    // Where the system's Restart Manager can tell, this program is named.
    for (const auto& holder : platform::FileHolders(file))
        EXPECT_EQ(holder.Pid, static_cast<int>(GetCurrentProcessId()));
    CloseHandle(held);
    EXPECT_EQ(platform::FirstFileInUse(folder.Path()), std::nullopt);
    // Access denied is a matter of rights: no wait or question helps.
    EXPECT_FALSE(platform::IsInUseError(std::error_code(ERROR_ACCESS_DENIED, std::system_category())));
    EXPECT_FALSE(platform::RenameEntry(file, folder.Path() / "aside"));
}

TEST(Win32PathsTest, ProgramNamesAndFoldersAreWindowsOnes)
{
    EXPECT_EQ(paths::ExecutableName("zorvaneide"), "zorvaneide.exe");
    EXPECT_EQ(paths::Join("C:\\Zorvane", "xampp\\php"), fs::path("C:\\Zorvane\\xampp\\php"));
    EXPECT_EQ(paths::WithTrailingSeparator("C:\\Zorvane"), "C:\\Zorvane\\");
    EXPECT_EQ(platform::ExecutableFolder(), fs::path(paths::FromUtf8(OwnPath())).parent_path());
}

} // namespace
} // namespace zorvane::test::win32

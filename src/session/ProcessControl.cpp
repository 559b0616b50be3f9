/*
 * Turns what a platform::ProcessSource knows about processes and ports into short texts such as
 * "412: path", and turns such texts back into process IDs. A port leads through GetPortOwner to an
 * ID text, that to an entry through FindProcessByPid, and the entry through ProcessIdOfEntry to
 * the number KillProcess takes. Each query asks the source again, so an answer describes only the
 * moment of the call. The search for a running IDE also tests where its executable lies.
 */
#include "session/ProcessControl.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "protocol/CommaList.h"
#include "session/InstallationLayout.h"
#include "session/InstallerSession.h"

#include <algorithm>
#include <charconv>

namespace zorvane {

namespace {

constexpr std::string_view kIdeName = InstallationLayout::kIdeProgram;

// A whole decimal number, or nothing.
template <typename Number> bool ParseNumber(std::string_view text, Number& value)
{
    // from_chars stops at the first character it cannot use, so end must reach last: "80x" fails.
    // The value may have been overwritten with 80 even then, so callers must test the result
    // before using it.
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    return !text.empty() && error == std::errc() && end == last;
}

} // namespace

// The source is kept by reference and must outlive this object; the folder is held as an own copy.
ProcessControl::ProcessControl(std::filesystem::path installation, const platform::ProcessSource& source)
    : m_installation(std::move(installation)), m_source(source)
{}

ProcessControl::ProcessControl(const InstallerSession& session)
    : ProcessControl(session.ProgramFolder(), session.Context().ProcessList())
{}

std::vector<std::string> ProcessControl::ProcessEntries() const
{
    std::vector<std::string> entries;
    for (const auto& process : m_source.Processes())
        entries.push_back(std::to_string(process.Pid) + ": " +
                          (process.ExePath.empty() ? process.Name : process.ExePath));
    return entries;
}

// Compares whole path elements, not text prefixes: seen from "/opt/zor", "/opt/zor2/ide" becomes
// "../zor2/ide" and is outside, while "/opt/zor/bin/ide" becomes "bin/ide" and is inside. The
// folder itself gives "." and an unrelated root gives an empty path; both count as outside. Links
// are not resolved here.
bool ProcessControl::IsInside(const std::filesystem::path& exe, const std::filesystem::path& folder)
{
    auto comparable = [](const std::filesystem::path& path) {
        // A process's path is in the ordinary form.
        std::string text = paths::ToUtf8(paths::OrdinaryForm(path).lexically_normal());
#ifdef _WIN32
        text = text::ToLowerAscii(text);
#endif
        return std::filesystem::path(paths::FromUtf8(text));
    };
    const auto relative = comparable(exe).lexically_relative(comparable(folder));
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

std::string ProcessControl::FindEntryByPid(const std::vector<std::string>& entries, std::string_view pidText)
{
    // The colon closes the number, so "12" does not find the entry "123: ...".
    const std::string prefix = std::string(pidText) + ":";
    for (const auto& entry : entries) {
        if (text::StartsWith(entry, prefix))
            return entry;
    }
    return {};
}

std::string ProcessControl::ListProcesses() const
{
    return protocol::WriteCommaList(ProcessEntries());
}

std::string ProcessControl::GetPortOwner(std::string_view port) const
{
    // Only the listening socket bound to exactly this port counts: not a longer port number
    // that starts with the same digits, not a connection whose other end uses the port.
    unsigned number = 0;
    // The range is checked before the cast to 16 bits, which would otherwise turn 65616 into port
    // 80.
    if (!ParseNumber(text::TrimControl(port), number) || number == 0 || number > 65535)
        return {};
    const auto owner = m_source.PortOwner(static_cast<std::uint16_t>(number));
    return owner ? std::to_string(*owner) : std::string();
}

std::string ProcessControl::FindProcessByPid(std::string_view pidText) const
{
    return FindEntryByPid(ProcessEntries(), pidText);
}

std::string ProcessControl::UnnamedEntry(std::string_view pidText)
{
    // Same shape as a listed entry, so ProcessIdOfEntry can read the ID back from it.
    return std::string(pidText) + ": (name unknown)";
}

int ProcessControl::ProcessIdOfEntry(std::string_view entry)
{
    // Entries always start with a number; anything else gives -1 instead of an error, which
    // KillProcess refuses.
    const auto colon = entry.find(':');
    // Only the text before the first colon is parsed, so the colon of a drive letter later in the
    // path does no harm: "412: C:\x.exe" gives 412.
    const std::string number =
        text::TrimControl(colon == std::string_view::npos ? entry : entry.substr(0, colon));
    int pid = -1;
    return ParseNumber(std::string_view(number), pid) ? pid : -1;
}

bool ProcessControl::KillProcess(int pid) const
{
    return m_source.End(pid);
}

std::string ProcessControl::ListIdeProcesses() const
{
    // The folder as given and as the system resolves it: a process's path has its links resolved.
    std::vector<std::filesystem::path> folders;
    if (!m_installation.empty()) {
        folders.push_back(m_installation);
        std::error_code ec;
        const auto resolved = std::filesystem::weakly_canonical(paths::OrdinaryForm(m_installation), ec);
        // If the folder cannot be resolved, the form as given still serves; an identical form is
        // not tested twice.
        if (!ec && resolved != m_installation)
            folders.push_back(resolved);
    }
    std::vector<std::string> ide;
    for (const auto& process : m_source.Processes()) {
        const std::string& shown = process.ExePath.empty() ? process.Name : process.ExePath;
        if (shown.find(kIdeName) == std::string::npos)
            continue;
        // A process without a readable path cannot be placed, so its name alone makes it count.
        // One with a path is dropped only when it lies outside both forms of the folder.
        if (!process.ExePath.empty() && !folders.empty() &&
            std::none_of(folders.begin(), folders.end(), [&](const auto& folder) {
                return IsInside(paths::FromUtf8(process.ExePath), folder);
            }))
            continue;
        ide.push_back(std::to_string(process.Pid) + ": " + shown);
    }
    return protocol::WriteCommaList(ide);
}

} // namespace zorvane

#include "launch/ProcessControl.h"

#include "common/Text.h"
#include "platform/ListeningPorts.h"
#include "platform/Processes.h"
#include "platform/TWinProcesses.h"
#include "protocol/CommaList.h"

#include <charconv>

namespace zorvane {

namespace {

constexpr std::string_view kIdeName = "zorvaneide";

// A whole decimal number, or nothing.
template <typename Number> bool ParseNumber(std::string_view text, Number& value)
{
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    return !text.empty() && error == std::errc() && end == last;
}

} // namespace

ProcessControl::ProcessControl() : m_portOwners(platform::ListeningPortOwner) {}

std::vector<std::string> ProcessControl::ProcessEntries()
{
    platform::TWinProcesses processes;
    processes.Refresh();
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(processes.Count()));
    for (int i = 0; i < processes.Count(); ++i) {
        const auto& process = processes.Items(i);
        entries.push_back(std::to_string(process.Pid()) + ": " + process.DisplayText());
    }
    return entries;
}

std::string ProcessControl::FindEntryByPid(const std::vector<std::string>& entries, std::string_view pidText)
{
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
    if (!ParseNumber(text::TrimControl(port), number) || number == 0 || number > 65535)
        return {};
    const auto owner = m_portOwners(static_cast<std::uint16_t>(number));
    return owner ? std::to_string(*owner) : std::string();
}

std::string ProcessControl::FindProcessByPid(std::string_view pidText) const
{
    return FindEntryByPid(ProcessEntries(), pidText);
}

int ProcessControl::ProcessIdOfEntry(std::string_view entry)
{
    // Entries always start with a number; anything else gives -1 instead of an error, which
    // KillProcess refuses.
    const auto colon = entry.find(':');
    const std::string number =
        text::TrimControl(colon == std::string_view::npos ? entry : entry.substr(0, colon));
    int pid = -1;
    return ParseNumber(std::string_view(number), pid) ? pid : -1;
}

bool ProcessControl::KillProcess(int pid) const
{
    return platform::EndProcess(pid);
}

std::string ProcessControl::ListIdeProcesses() const
{
    std::vector<std::string> ide;
    for (auto& entry : ProcessEntries()) {
        if (entry.find(kIdeName) != std::string::npos)
            ide.push_back(std::move(entry));
    }
    return protocol::WriteCommaList(ide);
}

} // namespace zorvane

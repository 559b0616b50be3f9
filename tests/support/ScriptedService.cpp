#include "support/ScriptedService.h"

#include "protocol/Scrambling.h"
#include "protocol/ServiceEndpoints.h"
#include "support/TempFolder.h"

namespace zorvane::test {

ScriptedService::ScriptedService()
    : m_server(
          [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); })
{}

void ScriptedService::Reply(const std::string& command, std::string json, int status)
{
    std::lock_guard lock(m_mutex);
    m_answers[command] = {std::move(json), status};
}

std::vector<ScriptedService::Received> ScriptedService::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::string ScriptedService::Field(const std::string& command, const std::string& key)
{
    std::size_t start = 0;
    while (start <= command.size()) {
        std::size_t end = command.find(';', start);
        if (end == std::string::npos)
            end = command.size();
        const std::string field = command.substr(start, end - start);
        if (field.rfind(key + "=", 0) == 0)
            return field.substr(key.size() + 1);
        start = end + 1;
    }
    return {};
}

void ScriptedService::ServeFolder(std::filesystem::path root)
{
    std::lock_guard lock(m_mutex);
    m_root = std::move(root);
}

ScriptedService::~ScriptedService()
{
    ReleaseDownloads();
}

void ScriptedService::HoldDownloads(std::string part)
{
    std::lock_guard lock(m_mutex);
    m_held = std::move(part);
    ++m_holds;
}

void ScriptedService::ReleaseDownloads()
{
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        m_releases = m_holds;
    }
    m_released.notify_all();
}

int ScriptedService::WaitingDownloads() const
{
    std::lock_guard lock(m_mutex);
    // Only those of the hold in force: a test that holds again at once does not count the last one's.
    const auto waiting = m_waiting.find(m_holds);
    return m_releases >= m_holds || waiting == m_waiting.end() ? 0 : waiting->second;
}

void ScriptedService::Handle(const httplib::Request& request, httplib::Response& response)
{
    std::filesystem::path root;
    {
        std::unique_lock lock(m_mutex);
        if (request.method == "GET" && !m_held.empty() && request.path.find(m_held) != std::string::npos) {
            const unsigned hold = m_holds;
            ++m_waiting[hold];
            m_released.wait(lock, [this, hold] { return m_releases >= hold; });
            if (--m_waiting[hold] == 0)
                m_waiting.erase(hold);
        }
        root = m_root;
    }
    if (request.method == "GET" && !root.empty() && request.path.rfind("/dl/", 0) == 0) {
        const auto file = root / request.path.substr(1);
        std::error_code ec;
        if (request.path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file, ec)) {
            response.status = 404;
            return;
        }
        response.set_content(ReadFile(file), "application/octet-stream");
        return;
    }
    const std::string endpoint = protocol::kCommandPath;
    if (request.method != "POST" || request.path.size() < endpoint.size() ||
        request.path.compare(request.path.size() - endpoint.size(), endpoint.size(), endpoint) != 0) {
        response.set_content("reachable", "text/plain");
        return;
    }
    const std::string command = protocol::UnscrambleText(request.get_param_value(protocol::kCommandField));
    Answer answer{"{}", 200};
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back({request.path.substr(0, request.path.size() - endpoint.size()), command});
        const auto it = m_answers.find(Field(command, "CMD"));
        if (it != m_answers.end())
            answer = it->second;
    }
    response.status = answer.Status;
    response.set_content(protocol::ScrambleText(answer.Json), "text/html");
}

} // namespace zorvane::test

#pragma once

#include "support/TestHttpsServer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zorvane::test {

// A stand-in for the remote service over real HTTPS: decodes each posted command and answers
// with the scrambled reply set for its CMD. Commands without a reply get "{}". The service can
// sit below a path ("/mirror/") so that one server plays both hosts.
class ScriptedService
{
public:
    struct Answer
    {
        std::string Json;
        int Status = 200;
    };

    ScriptedService();
    ~ScriptedService();
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    // The reply to every later command named `command`.
    void Reply(const std::string& command, std::string json, int status = 200);

    // GET requests below "/dl/" are answered with the files below `root` (404 when missing):
    // the download area.
    void ServeFolder(std::filesystem::path root);
    // Downloads whose path contains `part` wait until ReleaseDownloads(); an installer is then held
    // at a known step for as long as a test needs.
    void HoldDownloads(std::string part);
    void ReleaseDownloads();
    // How many downloads wait now.
    int WaitingDownloads() const;

    // Base address ending in "/" for hosts served below `prefix` ("/" or "/mirror/").
    std::string Base(const std::string& prefix = "/") const { return m_server.Url(prefix); }
    const std::filesystem::path& CaFile() const { return m_server.CaFile(); }

    // Unscrambled command texts in the order received, with the base path each came to.
    struct Received
    {
        std::string Prefix;
        std::string Command;
    };
    std::vector<Received> Commands() const;
    TestHttpsServer& Server() { return m_server; }

    // The value of field `key` in a command text, empty when absent.
    static std::string Field(const std::string& command, const std::string& key);

private:
    void Handle(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::filesystem::path m_root;
    std::string m_held;
    // Downloads waiting, by the hold they wait for: one released a moment ago may not have woken yet.
    std::map<unsigned, int> m_waiting;
    // A download waits for the release of the hold it met, not for a later one.
    unsigned m_holds = 0;
    unsigned m_releases = 0;
    std::condition_variable m_released;
    std::vector<Received> m_commands;
    TestHttpsServer m_server;
};

} // namespace zorvane::test

#pragma once

#include "support/TempFolder.h"
#include "support/TestHttpsServer.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace zorvane::test {

// A download area over real HTTPS that can misbehave on purpose: packages are published the
// way the service publishes them (enciphered ZIP split into parts plus an index part), and any
// path can be told to drop the connection, answer 404, send only part of its body, or a damaged one.
class PackageServer
{
public:
    enum class Fault
    {
        Drop,           // the connection closes before any response
        NotFound,       // status 404
        Truncate,       // the response announces the whole body but sends 60 % of it, then closes
        CloseDelimited, // status 200 without a length: half the body, then the connection closes
        IgnoreRange,    // the whole body with status 200, whatever range was asked for
        Slow,           // the whole body after a pause of 300 ms
        Corrupt,        // the whole body, one bit of its middle byte flipped
        Endless,        // status 200 without a length: the body, then bytes for ever
    };

    PackageServer();

    std::string Base() const { return m_server.Url("/"); }
    const std::filesystem::path& CaFile() const { return m_server.CaFile(); }

    // Publishes `zip` below `stem` (a path without extension, e.g. "dl/software/_bin/3/12/x/bin"):
    // stem.000 lists the data parts stem.001 ... (their file names, one per line). Returns the
    // number of data parts.
    unsigned Publish(const std::string& stem, const std::string& zip, const std::string& keyText,
                     std::size_t partSize);
    // Writes a file of the download area as it is; reads one back.
    void Put(const std::string& path, const std::string& content);
    std::string Get(const std::string& path) const { return ReadFile(m_root.Path() / path); }

    // The next `times` requests for `path` (starting with "/") misbehave.
    void Fail(const std::string& path, Fault fault, int times);
    int RequestsFor(const std::string& path) const;
    int RequestCount() const;
    const TestHttpsServer& Server() const { return m_server; }

private:
    void Handle(const httplib::Request& request, httplib::Response& response);

    TempFolder m_root{"zorvane-area"};
    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<Fault, int>> m_faults;
    TestHttpsServer m_server;
};

// The bytes of a ZIP archive made by ZipBuilder-style entries, for publishing.
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& files);

} // namespace zorvane::test

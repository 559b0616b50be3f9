#pragma once

#include "support/TempFolder.h"
#include "support/TestCertificates.h"

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::test {

// A real HTTPS server on 127.0.0.1 with an ephemeral port and its own fresh CA, running on a
// thread of its own until destroyed. Every request is recorded before the handler sees it.
class TestHttpsServer
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Recorded
    {
        std::string Method;
        std::string Path;
        std::string ContentType;
        std::string Body;
        std::string Range;
        std::string IfRange;
        int RemotePort = 0; // one per connection
    };

    explicit TestHttpsServer(Handler handler);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    int Port() const { return m_port; }
    // "https://127.0.0.1:PORT" + path (path starts with "/").
    std::string Url(const std::string& path = "/") const;
    // The PEM file of the CA that signed this server's certificate.
    const std::filesystem::path& CaFile() const { return m_caFile; }

    std::vector<Recorded> Requests() const;

private:
    TempFolder m_folder{"zorvane-https"};
    TestCertificates m_certificates;
    std::filesystem::path m_caFile;
    Handler m_handler;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Recorded> m_requests;
};

// A local port that nothing listens on (bound once, then released).
int UnusedLocalPort();

} // namespace zorvane::test

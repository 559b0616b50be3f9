/*
 * Runs an HTTPS server inside the test process and keeps a copy of what each GET or POST sent. The
 * constructor writes the CA file, sets up TLS, binds a port and only then starts the listening
 * thread. Requests are recorded on the server's threads and read from the test's thread, so both
 * sides take the same mutex. A separate helper finds a port for tests that need a refused
 * connection.
 */
#include "support/TestHttpsServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace zorvane::test {

TestHttpsServer::TestHttpsServer(Handler handler) : m_handler(std::move(handler))
{
    m_caFile = m_folder.Write("ca.pem", m_certificates.CaPem());
    m_server =
        std::make_unique<httplib::SSLServer>(m_certificates.ServerCertificate(), m_certificates.ServerKey());
    if (!m_server->is_valid())
        throw std::runtime_error("test HTTPS server: TLS setup failed");

    const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        {
            // The lock ends before the handler runs, so a handler may call Requests() without
            // deadlock, and a slow one does not block other recordings.
            std::lock_guard lock(m_mutex);
            m_requests.push_back({request.method, request.path, request.get_header_value("Content-Type"),
                                  request.body, request.get_header_value("Range"),
                                  request.get_header_value("If-Range"), request.remote_port});
        }
        m_handler(request, response);
    };
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);

    // Bound before the thread starts, so m_port is final by then and a failure throws while there
    // is no running thread to unwind.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test HTTPS server: cannot bind to 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket already listens, so clients would queue anyway; this only avoids racing stop().
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpsServer::~TestHttpsServer()
{
    // stop() makes listen_after_bind() return; without it the join would wait forever.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string TestHttpsServer::Url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<TestHttpsServer::Recorded> TestHttpsServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int UnusedLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("cannot create a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() then reads the choice back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace zorvane::test

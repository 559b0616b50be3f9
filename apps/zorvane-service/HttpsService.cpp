#include "HttpsService.h"

#include "PackagePublisher.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "protocol/Scrambling.h"
#include "protocol/ServiceEndpoints.h"
#include "protocol/ServiceRequests.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>

namespace zorvane::service {

namespace fs = std::filesystem;

namespace {

// The command name of the request that this worker thread is answering, for the log line that
// the server writes after the handler.
thread_local std::string t_command;

std::string LogSafe(std::string_view text)
{
    std::string safe;
    for (unsigned char c : text.substr(0, 200))
        safe += (c < 32 || c == 127) ? '?' : static_cast<char>(c);
    if (text.size() > 200)
        safe += "...";
    return safe;
}

bool IsCommandPath(const std::string& path)
{
    const std::string command = std::string("/") + protocol::kCommandPath;
    // Appended, not `"/" + std::string(...)`: GCC 12 at -O3 takes that for an overlapping copy.
    std::string mirrored = "/";
    mirrored += HttpsService::kMirrorPrefix;
    mirrored += protocol::kCommandPath;
    return path == command || path == mirrored;
}

std::string ScrambledError(std::string_view message)
{
    return protocol::ScrambleText(protocol::ErrorReply{std::string(message)}.Json());
}

std::string RegexEscaped(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

HttpsService::HttpsService(Options options)
    : m_options(std::move(options)), m_database(m_options.Database, m_options.DataFolder),
      m_accounts(m_database), m_catalogue(m_database), m_outbox(m_options.DataFolder / "outbox"),
      m_throttle(m_database, Throttle::Limits{}, m_options.Clock,
                 [this](const std::string& line) { LogLine(line); }),
      m_endpoint(m_accounts, m_catalogue, m_outbox, m_throttle),
      m_downloads(PackagePublisher::DownloadArea(m_options.DataFolder))
{
    if (m_options.Tls.Certificate.empty()) {
        m_options.Tls = CertificateMaker::DefaultFiles(m_options.DataFolder);
        CertificateMaker::EnsureFiles(m_options.Tls);
    }
    fs::create_directories(m_downloads.Root());

    const std::string certificate = paths::ToUtf8(m_options.Tls.Certificate);
    const std::string key = paths::ToUtf8(m_options.Tls.Key);
    m_server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
    if (!m_server->is_valid())
        throw ZorvaneError("cannot use the certificate " + certificate + " with the key " + key);
    SSL_CTX_set_min_proto_version(m_server->ssl_context(), TLS1_2_VERSION);
    SetUpRoutes();
}

HttpsService::~HttpsService()
{
    Stop();
}

std::string HttpsService::BaseAddress() const
{
    return "https://" + m_options.Host + ":" + std::to_string(m_port) + "/";
}

std::string HttpsService::MirrorAddress() const
{
    return BaseAddress() + std::string(kMirrorPrefix);
}

void HttpsService::LogLine(const std::string& line)
{
    if (!m_options.Log)
        return;
    std::lock_guard lock(m_logMutex);
    *m_options.Log << line << std::endl;
}

void HttpsService::SetUpRoutes()
{
    auto& server = *m_server;
    // SO_REUSEADDR only: cpp-httplib's default adds SO_REUSEPORT, with which a second service on
    // the same port would listen beside the first and take half of its connections.
    server.set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
        m_listenSocket = sock;
    });
    server.set_payload_max_length(kMaxCommandBytes);
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // The read deadline covers the TLS handshake and every read of a request: a command is small,
    // so a client that sends nothing for that long is not going to. Writes may take longer: a
    // download part goes to a slow line.
    server.set_read_timeout(std::chrono::seconds(kRequestDeadlineSeconds));
    server.set_keep_alive_timeout(kRequestDeadlineSeconds);
    server.set_write_timeout(std::chrono::seconds(30));

    const std::string mirror = "(?:" + RegexEscaped(kMirrorPrefix) + ")?";

    server.Get("/" + mirror, [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Zorvane service\n", "text/plain");
    });

    server.Post("/" + mirror + RegexEscaped(protocol::kCommandPath), [this](const httplib::Request& req,
                                                                            httplib::Response& res) {
        if (!req.has_param(protocol::kCommandField)) {
            res.status = 400;
            res.set_content(ScrambledError("missing form field cmd"), "text/plain");
            return;
        }
        const auto reply = m_endpoint.Handle(
            protocol::UnscrambleText(req.get_param_value(protocol::kCommandField)), req.remote_addr);
        t_command = reply.Command;
        res.status = reply.Refused ? 400 : 200;
        res.set_content(protocol::ScrambleText(reply.Json), "text/plain");
    });

    server.Get("/" + mirror + "dl/software/(.*)", [this](const httplib::Request& req,
                                                         httplib::Response& res) {
        const auto file = m_downloads.Resolve(req.matches[1].str());
        std::error_code ec;
        const auto size = file ? fs::file_size(*file, ec) : 0;
        if (!file || ec) {
            res.status = 404;
            return;
        }
        auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
        if (!*stream) {
            res.status = 404;
            return;
        }
        res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                 [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::vector<char> buffer(std::min<size_t>(length, 1 << 16));
                                     stream->seekg(static_cast<std::streamoff>(offset));
                                     stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                     const auto got = stream->gcount();
                                     if (got <= 0)
                                         return false;
                                     return sink.write(buffer.data(), static_cast<size_t>(got));
                                 });
    });

    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty())
            return;
        if (IsCommandPath(req.path)) {
            res.set_content(ScrambledError(res.status == 413 ? "request too large" : "bad request"),
                            "text/plain");
        } else {
            res.set_content(res.status == 404 ? "not found\n" : "refused\n", "text/plain");
        }
    });

    server.set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown error";
            std::string answer = "internal error";
            int status = 500;
            try {
                std::rethrow_exception(ep);
            } catch (const DatabaseUnavailable& e) {
                // The next request connects again; the client may simply retry.
                what = e.what();
                answer = "the service is unavailable for a moment, try again";
                status = 503;
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            LogLine("error while answering " + req.method + " " + LogSafe(req.path) + ": " + LogSafe(what));
            res.status = status;
            res.set_content(IsCommandPath(req.path) ? ScrambledError(answer) : answer + "\n", "text/plain");
        });

    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        std::string line = req.method + " " + LogSafe(req.path);
        if (!t_command.empty())
            line += " cmd=" + t_command;
        line += ' ';
        line += std::to_string(res.status);
        t_command.clear();
        LogLine(line);
    });
}

void HttpsService::Start()
{
    if (m_thread.joinable())
        return;
    errno = 0;
    if (m_options.Port == 0) {
        m_port = m_server->bind_to_any_port(m_options.Host);
    } else {
        m_port = m_server->bind_to_port(m_options.Host, m_options.Port) ? m_options.Port : -1;
    }
    if (m_port <= 0) {
        const int error = errno;
        std::string message = "cannot listen on " + m_options.Host + ":" + std::to_string(m_options.Port);
        if (error == EADDRINUSE)
            message += ": another program already listens on that port";
        else if (error != 0)
            message += ": " + std::system_category().message(error);
        throw ZorvaneError(message);
    }
    // cpp-httplib listens with a backlog of 5: a burst of clients overflows it and their
    // connection attempts are retried a second later. Listening again only widens the queue.
    if (m_listenSocket >= 0)
        ::listen(m_listenSocket, SOMAXCONN);
    // The socket already listens, so connections made before the thread runs just wait.
    m_finished = false;
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_finished = true;
    });
}

void HttpsService::Stop()
{
    if (!m_thread.joinable())
        return;
    // stop() is ignored until the accept loop has begun.
    while (!m_server->is_running() && !m_finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server->stop();
    m_thread.join();
}

} // namespace zorvane::service

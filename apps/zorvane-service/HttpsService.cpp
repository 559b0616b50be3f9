#include "HttpsService.h"

#include "IpAddress.h"
#include "PackagePublisher.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "protocol/Scrambling.h"
#include "protocol/ServiceEndpoints.h"
#include "protocol/ServiceRequests.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

namespace zorvane::service {

namespace fs = std::filesystem;

namespace {

// The command name of the request that this worker thread is answering, for the log line that
// the server writes after the handler.
thread_local std::string t_command;
// Why a request was refused, for the same log line.
thread_local std::string t_note;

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

// A JSON text instead of an object: the installer takes no member from it, so a command that the
// service could not answer never reads as a wrong password or an empty catalogue.
std::string ScrambledNotice(std::string_view message)
{
    return protocol::ScrambleText(nlohmann::json(std::string(message)).dump());
}

// Changes with every publication of the file: its size and the time it was written.
std::string EntityTag(const fs::path& file, std::uintmax_t size)
{
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec).time_since_epoch().count();
    return "\"" + std::to_string(size) + "-" +
           std::to_string(ec ? 0ULL : static_cast<unsigned long long>(written)) + "\"";
}

// cpp-httplib sends a range that starts past the end as a 206 with a length that wrapped round.
bool Satisfiable(const httplib::Ranges& ranges, std::uintmax_t size)
{
    for (const auto& [first, last] : ranges) {
        const bool fits = first >= 0 ? static_cast<std::uintmax_t>(first) < size : last > 0 && size > 0;
        if (!fits)
            return false;
    }
    return true;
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

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string HttpsService::ClientAddress(const std::string& peer, std::string_view forwardedFor,
                                        const std::vector<std::string>& trustedProxies)
{
    if (forwardedFor.empty())
        return peer;
    // Compared as addresses: a dual-stack socket reports an IPv4 front as "::ffff:a.b.c.d".
    const auto peerAddress = IpAddress::Parse(peer);
    const bool trusted = peerAddress && std::any_of(trustedProxies.begin(), trustedProxies.end(),
                                                    [&](const std::string& proxy) {
                                                        return IpAddress::Parse(proxy) == peerAddress;
                                                    });
    if (!trusted)
        return peer;
    // The front appends the address it saw; whatever comes before it, the client wrote.
    const size_t comma = forwardedFor.rfind(',');
    const std::string_view last =
        Trimmed(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
    return IpAddress::Parse(last) ? std::string(last) : peer;
}

bool HttpsService::IsDownloadBase(std::string_view address)
{
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size() + 1 || address.substr(0, scheme.size()) != scheme ||
        address.back() != '/' || address[scheme.size()] == '/')
        return false;
    for (unsigned char c : address) {
        if (c <= 32 || c == 127)
            return false;
    }
    return true;
}

HttpsService::HttpsService(Options options)
    : m_options(std::move(options)), m_database(m_options.Database, m_options.DataFolder),
      m_accounts(m_database), m_catalogue(m_database), m_outbox(m_options.DataFolder / "outbox"),
      m_throttle(m_database, Throttle::Limits{}, m_options.Clock,
                 [this](const std::string& line) { LogLine(line); }),
      m_endpoint(m_accounts, m_catalogue, m_outbox, m_throttle),
      m_downloads(PackagePublisher::DownloadArea(m_options.DataFolder)),
      m_outages(
          "requests refused, the database unavailable", [this](const std::string& line) { LogLine(line); },
          m_options.Clock),
      m_conflicts(
          "database transactions collided and ran again", [this](const std::string& line) { LogLine(line); },
          m_options.Clock)
{
    m_database.OnConflict([this](const std::string& what) { m_conflicts.Note(LogSafe(what)); });
    if (!m_options.DownloadsFrom.empty() && !IsDownloadBase(m_options.DownloadsFrom))
        throw ZorvaneError("the download address " + LogSafe(m_options.DownloadsFrom) +
                           " is not an HTTPS address ending in /");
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
    // The port is this process's alone: cpp-httplib's default adds SO_REUSEPORT, with which a
    // second service on the same port would listen beside the first and take half of its
    // connections.
    server.set_socket_options([this](socket_t sock) {
        sys::ClaimListenSocket(sock);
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
        const auto reply =
            m_endpoint.Handle(protocol::UnscrambleText(req.get_param_value(protocol::kCommandField)),
                              ClientAddress(req.remote_addr, req.get_header_value("X-Forwarded-For"),
                                            m_options.TrustedProxies));
        t_command = reply.Command;
        res.status = reply.RetryAfter > 0 ? 429 : reply.Refused ? 400 : 200;
        if (reply.RetryAfter > 0)
            res.set_header("Retry-After", std::to_string(reply.RetryAfter));
        res.set_content(protocol::ScrambleText(reply.Json), "text/plain");
    });

    server.Get("/" + mirror + "dl/software/(.*)",
               [this](const httplib::Request& req, httplib::Response& res) { ServeDownload(req, res); });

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

    server.set_exception_handler([this](const httplib::Request& req, httplib::Response& res,
                                        std::exception_ptr ep) {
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
        // An outage refuses every request while it lasts: counted, not logged one by one.
        if (status == 503)
            m_outages.Note(LogSafe(what));
        else
            LogLine("error while answering " + req.method + " " + LogSafe(req.path) + ": " + LogSafe(what));
        res.status = status;
        if (status == 503)
            res.set_header("Retry-After", "1");
        res.set_content(IsCommandPath(req.path) ? ScrambledNotice(answer) : answer + "\n", "text/plain");
    });

    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        std::string line = req.method + " " + LogSafe(req.path);
        if (!t_command.empty())
            line += " cmd=" + t_command;
        line += ' ';
        line += std::to_string(res.status);
        if (!t_note.empty())
            line += " (" + t_note + ")";
        t_command.clear();
        t_note.clear();
        LogLine(line);
        m_outages.Tick();
        m_conflicts.Tick();
    });
}

// A file of the download area, whole or in ranges. A range of a file published again since the
// client's first bytes (If-Range no longer matches) is answered with the whole file.
void HttpsService::ServeDownload(const httplib::Request& req, httplib::Response& res)
{
    if (!m_options.DownloadsFrom.empty()) {
        t_note = "downloads are served by " + m_options.DownloadsFrom;
        res.status = 404;
        res.set_content(t_note + "\n", "text/plain");
        return;
    }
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
    const std::string tag = EntityTag(*file, size);
    res.set_header("ETag", tag);
    res.set_header("Accept-Ranges", "bytes");
    const bool changed = req.has_header("If-Range") && req.get_header_value("If-Range") != tag;
    if (!req.ranges.empty() && !changed && !Satisfiable(req.ranges, size)) {
        // Cleared, or cpp-httplib cuts its range out of the error text as well.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    const auto provide = [stream](size_t offset, size_t length, httplib::DataSink& sink) {
        std::vector<char> buffer(std::min<size_t>(length, 1 << 16));
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = stream->gcount();
        if (got <= 0)
            return false;
        return sink.write(buffer.data(), static_cast<size_t>(got));
    };
    if (changed && !req.ranges.empty()) {
        // cpp-httplib would cut the ranges out of a body of known length: this one has none.
        res.status = 200;
        res.set_chunked_content_provider("application/octet-stream",
                                         [provide, size](size_t offset, httplib::DataSink& sink) {
                                             if (offset >= size) {
                                                 sink.done();
                                                 return true;
                                             }
                                             return provide(offset, static_cast<size_t>(size) - offset, sink);
                                         });
        return;
    }
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream", provide);
}

void HttpsService::Start()
{
    if (m_thread.joinable())
        return;
    sys::ForgetSocketError();
    if (m_options.Port == 0) {
        m_port = m_server->bind_to_any_port(m_options.Host);
    } else {
        m_port = m_server->bind_to_port(m_options.Host, m_options.Port) ? m_options.Port : -1;
    }
    if (m_port <= 0) {
        const std::string why = sys::SocketErrorText();
        throw ZorvaneError("cannot listen on " + m_options.Host + ":" + std::to_string(m_options.Port) +
                           (why.empty() ? "" : ": " + why));
    }
    // cpp-httplib listens with a backlog of 5: a burst of clients overflows it and their
    // connection attempts are retried a second later. Listening again only widens the queue.
    if (m_listenSocket)
        ::listen(*m_listenSocket, SOMAXCONN);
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
    m_outages.Flush();
    m_conflicts.Flush();
}

} // namespace zorvane::service

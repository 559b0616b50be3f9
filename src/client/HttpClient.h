#pragma once

#include "client/ProxyChoice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane {

struct HttpOptions
{
    // A CA file trusted in addition to the system's; empty for the system's only.
    std::string CaBundle;
    // Gives up when no data arrives for this long, and when connecting takes this long.
    std::chrono::seconds StallTimeout{90};
    // A download that brings less than MinimumDownloadSpeed bytes a second for SlowDownloadTime
    // is dropped and counts as broken: a host that drips a part keeps no connection for ever.
    long MinimumDownloadSpeed = 1024;
    std::chrono::seconds SlowDownloadTime{30};
    // Bodies held in memory (Post, Get) larger than this are a failure.
    std::size_t MaxBodyBytes = 16 * 1024 * 1024;
    // Called every few milliseconds while any exchange waits: connecting, in the TLS handshake,
    // while no data arrives. The window repaints there, so it never freezes on the network.
    std::function<void()> Pump;
    // Direct unless a proxy was chosen (ProxyChoice::Of); never libcurl's own reading of the
    // environment.
    ProxyChoice Proxy;
};

// Added to the reason when the service's certificate could not be verified.
inline constexpr const char* kCaBundleHint = " (set ZORVANE_CA_BUNDLE to the CA file of a private service)";

struct HttpResponse
{
    // True when a whole HTTP exchange took place, whatever its status code.
    bool Completed = false;
    long Status = 0;
    std::string Body;
    // Why the exchange did not complete.
    std::string Error;
    // The body's length as the response announced it; -1 when it announced none.
    std::int64_t ContentLength = -1;
    // The end of the body was marked (a length, chunked encoding, HTTP/2 framing): without a mark
    // a connection closed early looks exactly like the end.
    bool BodyDelimited = false;
};

// A GET of a body, whole or from byte `From` on.
struct DownloadRequest
{
    std::string Url;
    // Above 0: "Range: bytes=From-".
    std::uint64_t From = 0;
    // Sent as If-Range with a range: the ETag or date the earlier bytes came with.
    std::string IfRange;
};

// What a response says before its body: enough to decide where the body goes.
struct ResponseHead
{
    long Status = 0;
    std::int64_t ContentLength = -1;
    // From "Content-Range: bytes FIRST-LAST/TOTAL"; TOTAL is -1 for "*". Unset when absent or
    // unreadable.
    struct Range
    {
        std::uint64_t First = 0;
        std::uint64_t Last = 0;
        std::int64_t Total = -1;
    };
    std::optional<Range> ContentRange;
    std::string ETag;
    std::string LastModified;
};

class ConnectionCache;

// The HTTPS client of the service requests and the downloaders: certificates always verified,
// HTTPS only (through a proxy only tunnelled), no cookies, no redirects. Copies share one
// connection cache, so the TLS connections of a run are reused for every request to the same host.
class HttpClient
{
public:
    // Receives the body in pieces; returning false stops the transfer.
    using Sink = std::function<bool(std::string_view chunk)>;
    // Bytes received so far and the total when known (0 otherwise); also the event pump.
    using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;
    // Called once the headers of the final response are in, before any of its body; returning
    // false stops the transfer.
    using OnHead = std::function<bool(const ResponseHead& head)>;

    explicit HttpClient(HttpOptions options = {});

    HttpResponse Post(const std::string& url, std::string_view body, const std::string& contentType) const;
    HttpResponse Get(const std::string& url) const;
    // Streams the body to the sink without holding it; the response's Body stays empty.
    HttpResponse Download(const std::string& url, const Sink& sink, const Progress& progress = {}) const;
    HttpResponse Download(const DownloadRequest& request, const OnHead& onHead, const Sink& sink,
                          const Progress& progress = {}) const;

    const HttpOptions& Options() const { return m_options; }

private:
    friend class HttpTransfers;

    HttpOptions m_options;
    std::shared_ptr<ConnectionCache> m_cache;
};

// Several downloads at once, driven from the calling thread: nothing runs between calls of Wait,
// which pumps (HttpOptions::Pump) while it waits.
class HttpTransfers
{
public:
    using Id = std::size_t;
    struct Ended
    {
        Id Transfer = 0;
        HttpResponse Response;
    };

    explicit HttpTransfers(const HttpClient& client);
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // The callbacks must stay valid until the transfer has ended or is cancelled.
    bool Start(Id id, const DownloadRequest& request, HttpClient::OnHead onHead, HttpClient::Sink sink,
               HttpClient::Progress progress = {});
    std::size_t Running() const { return m_running.size(); }
    // Moves the transfers on until one ends or `timeout` passes; gives those that ended.
    std::vector<Ended> Wait(std::chrono::milliseconds timeout);
    // Stops one transfer without a result; what it delivered to its sink stays delivered.
    void Cancel(Id id);

private:
    struct Active;
    std::vector<Ended> Collect();
    std::vector<Ended> FailAll();

    HttpClient m_client;
    void* m_multi = nullptr;
    std::map<Id, std::unique_ptr<Active>> m_running;
};

} // namespace zorvane

#pragma once

#include "client/ProxyChoice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zorvane {

struct HttpOptions
{
    // A CA file trusted in addition to the system's; empty for the system's only.
    std::string CaBundle;
    // Gives up when no data arrives for this long, and when connecting takes this long.
    std::chrono::seconds StallTimeout{90};
    // Bodies held in memory (Post, Get) larger than this are a failure.
    std::size_t MaxBodyBytes = 16 * 1024 * 1024;
    // Called every few milliseconds while any exchange waits: connecting, in the TLS handshake,
    // while no data arrives. The window repaints there, so it never freezes on the network.
    std::function<void()> Pump;
    // Direct unless a proxy was chosen (ProxyChoice::Of); never libcurl's own reading of the
    // environment.
    ProxyChoice Proxy;
};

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

// The HTTPS client of the service requests and the downloaders: one libcurl handle per call,
// certificates always verified, HTTPS only (through a proxy only tunnelled), no cookies, no
// redirects, no reuse of connections between calls.
class HttpClient
{
public:
    // Receives the body in pieces; returning false stops the transfer.
    using Sink = std::function<bool(std::string_view chunk)>;
    // Bytes received so far and the total when known (0 otherwise); also the event pump.
    using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

    explicit HttpClient(HttpOptions options = {});

    HttpResponse Post(const std::string& url, std::string_view body, const std::string& contentType) const;
    HttpResponse Get(const std::string& url) const;
    // Streams the body to the sink without holding it; the response's Body stays empty.
    HttpResponse Download(const std::string& url, const Sink& sink, const Progress& progress = {}) const;

    const HttpOptions& Options() const { return m_options; }

private:
    HttpOptions m_options;
};

} // namespace zorvane

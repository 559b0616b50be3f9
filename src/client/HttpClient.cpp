/*
 * Runs HTTPS requests over libcurl, one at a time through HttpClient or several at once through
 * HttpTransfers. Both paths set up an easy handle with Configure, let libcurl call OnHeader,
 * OnData and OnProgress with a Transfer as their state, and turn the outcome into an HttpResponse
 * in Finish. A single call drives its handle in PerformPumping until it ends, while HttpTransfers
 * keeps its handles in one multi handle that moves on only inside Wait. Exceptions from the
 * caller's callbacks are parked in the Transfer and rethrown once libcurl has returned. Copies of
 * a client share one ConnectionCache, which must outlive the easy handles that use it.
 */
#include "client/HttpClient.h"

#include "common/Paths.h"

#include <curl/curl.h>
#include <curl/header.h>

#include <array>
#include <charconv>
#include <exception>
#include <fstream>
#include <functional>
#include <mutex>

namespace zorvane {

namespace {

// Called by each entry point that may be the first to touch libcurl; call_once makes later or
// simultaneous calls wait for the one global setup and then do nothing.
void InitialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Easy handles must be taken off the multi handle before this runs, which is why the owners below
// remove them first.
struct MultiDeleter
{
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// Enough for the downloads of one run at once and the service's own connection.
constexpr long kMaxCachedConnections = 16;

// State of one transfer, shared between the code that starts it and the callbacks. libcurl keeps
// its raw address, and that of ErrorBuffer, so it must neither move nor be destroyed before the
// easy handle is. Null pointers mean the caller did not ask for that part.
struct Transfer
{
    const HttpClient::Sink* Sink = nullptr;
    const HttpClient::Progress* Progress = nullptr;
    const HttpClient::OnHead* Head = nullptr;
    // When set, the body is collected here and Sink is not consulted; MaxBodyBytes limits only
    // this case.
    std::string* Body = nullptr;
    std::size_t MaxBodyBytes = 0;
    // These three flags record which callback refused to go on, because libcurl reports such a
    // stop only as a general write error. Finish reads them to name the real reason.
    bool TooLarge = false;
    bool SinkStopped = false;
    bool HeadStopped = false;
    // What a callback threw: it must not unwind through libcurl, so it waits for the end.
    std::exception_ptr Thrown;
    // Lets the header callback query the response; Configure fills it in before any callback can
    // run.
    CURL* Curl = nullptr;
    // libcurl does not copy a header list, so it is kept here for as long as the transfer may need
    // it.
    HeaderList Headers;
    std::array<char, CURL_ERROR_SIZE> ErrorBuffer{};
};

// Gives an empty string when the header is absent, so callers cannot tell a missing header from an
// empty one. Index 0 takes the first header of that name, and -1 the last request made on the
// handle.
std::string HeaderValue(CURL* curl, const char* name)
{
    curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr ||
        header->value == nullptr)
        return {};
    // Copied at once into a string: libcurl owns the header's memory and may reuse it at the next
    // call.
    return header->value;
}

// Accepts only plain decimal digits that fill the whole text. "12" gives 12, while "", " 12",
// "-1", "12x" and a number beyond 64 bits are all refused.
bool ParseNumber(std::string_view text, std::uint64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL"; anything else is no range.
std::optional<ResponseHead::Range> ParseContentRange(std::string_view text)
{
    constexpr std::string_view unit = "bytes ";
    const size_t slash = text.find('/');
    if (text.substr(0, unit.size()) != unit || slash == std::string_view::npos)
        return std::nullopt;
    // For "bytes 100-199/1000" the unit takes 6 characters and the slash is at 13, so the span is
    // "100-199" and the total "1000". The prefix was matched above and holds no slash, so the
    // subtraction cannot go below zero.
    const std::string_view span = text.substr(unit.size(), slash - unit.size());
    const std::string_view total = text.substr(slash + 1);
    ResponseHead::Range range;
    std::uint64_t totalValue = 0;
    if (total != "*") {
        // The total is kept signed so that -1 can mean unknown; a value above INT64_MAX would turn
        // negative and is refused.
        if (!ParseNumber(total, totalValue) || totalValue > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        range.Total = static_cast<std::int64_t>(totalValue);
    }
    const size_t dash = span.find('-');
    if (span == "*" && range.Total >= 0)
        return range; // unsatisfied: no bytes, only the total
    if (dash == std::string_view::npos || !ParseNumber(span.substr(0, dash), range.First) ||
        !ParseNumber(span.substr(dash + 1), range.Last) || range.Last < range.First)
        return std::nullopt;
    return range;
}

// Builds the head from the headers libcurl has stored so far. A Content-Length that is missing,
// malformed or too large for the signed field leaves -1, the same as not announced.
ResponseHead ReadHead(CURL* curl, long status)
{
    ResponseHead head;
    head.Status = status;
    std::uint64_t length = 0;
    if (ParseNumber(HeaderValue(curl, "Content-Length"), length) &&
        length <= static_cast<std::uint64_t>(INT64_MAX))
        head.ContentLength = static_cast<std::int64_t>(length);
    const std::string range = HeaderValue(curl, "Content-Range");
    if (!range.empty())
        head.ContentRange = ParseContentRange(range);
    head.ETag = HeaderValue(curl, "ETag");
    head.LastModified = HeaderValue(curl, "Last-Modified");
    return head;
}

// The Handle functions do the work and may throw; the noexcept On functions, which libcurl calls,
// wrap them and catch whatever comes out.
std::size_t HandleHeader(char* data, std::size_t size, std::size_t count, Transfer& transfer);
std::size_t HandleData(char* data, std::size_t size, std::size_t count, Transfer& transfer);

// The blank line after the headers of the final (not 1xx) response hands its head over.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        return HandleHeader(data, size, count, transfer);
    } catch (...) {
        transfer.Thrown = std::current_exception();
        return 0;
    }
}

std::size_t HandleHeader(char* data, std::size_t size, std::size_t count, Transfer& transfer)
{
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // libcurl passes one header line per call, so a line holding nothing but its line end marks
    // the end of a header block.
    if (line != "\r\n" && line != "\n")
        return bytes;
    long status = 0;
    curl_easy_getinfo(transfer.Curl, CURLINFO_RESPONSE_CODE, &status);
    // A 1xx block also ends with a blank line, so the status decides whether this one counts. Head
    // needs no null check: OnHeader is installed only when there is a callable one.
    if (status >= 200 && !(*transfer.Head)(ReadHead(transfer.Curl, status))) {
        transfer.HeadStopped = true;
        // Returning a count other than the one received makes libcurl abort the transfer; the data
        // callback stops it the same way.
        return 0;
    }
    return bytes;
}

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        return HandleData(data, size, count, transfer);
    } catch (...) {
        transfer.Thrown = std::current_exception();
        return 0;
    }
}

std::size_t HandleData(char* data, std::size_t size, std::size_t count, Transfer& transfer)
{
    const std::size_t bytes = size * count;
    if (transfer.Body != nullptr) {
        // Checked before appending, so the body never grows past the limit. With a limit of 10
        // bytes and 8 held, a piece of 3 is refused whole and the body stays at 8.
        if (transfer.Body->size() + bytes > transfer.MaxBodyBytes) {
            transfer.TooLarge = true;
            return 0;
        }
        transfer.Body->append(data, bytes);
        return bytes;
    }
    // Without a usable sink the data is dropped and the transfer goes on to its end.
    if (transfer.Sink != nullptr && *transfer.Sink && !(*transfer.Sink)(std::string_view(data, bytes))) {
        transfer.SinkStopped = true;
        return 0;
    }
    return bytes;
}

// libcurl passes a total of 0 while the length is unknown. Here, unlike in the data callback, a
// result other than 0 is what aborts the transfer.
int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        (*transfer.Progress)(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total));
        return 0;
    } catch (...) {
        transfer.Thrown = std::current_exception();
        return 1;
    }
}

// Applies the same checks to the service and to an HTTPS proxy. TLS 1.2 is the lowest version
// accepted, and VERIFYHOST 2 requires the certificate to match the host name.
void ConfigureTls(CURL* curl, const HttpOptions& options)
{
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // With an extra CA file the system's store stays trusted: CURLOPT_CAINFO alone would replace
    // the default bundle, so the file goes in CAINFO and the system's certificate folder, which
    // libcurl reports as its default, in CAPATH.
    if (!options.CaBundle.empty()) {
        char* systemFolder = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CAPATH, &systemFolder);
        const std::string systemCaFolder = systemFolder != nullptr ? systemFolder : "";
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.CaBundle.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, options.CaBundle.c_str());
        if (!systemCaFolder.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAPATH, systemCaFolder.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, systemCaFolder.c_str());
        }
    }
#ifdef _WIN32
    // Windows users trust what the system's certificate store trusts, with or without an extra
    // file: libcurl over OpenSSL loads the store's roots and then the CAINFO file into one store.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}

// The data callback is set even when nobody wants the body, since libcurl would otherwise write it
// to standard output.
void ConfigureCallbacks(CURL* curl, Transfer& transfer)
{
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (transfer.Head != nullptr && *transfer.Head) {
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    }
    if (transfer.Progress != nullptr && *transfer.Progress) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        // libcurl's progress reports are off by default, and OnProgress would not be called
        // without this.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
}

// Same settings for every call.
void Configure(CURL* curl, CURLSH* share, const HttpOptions& options, const std::string& url,
               Transfer& transfer)
{
    transfer.Curl = curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // A URL with another scheme makes the transfer fail before anything is sent.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.ErrorBuffer.data());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect comes back as a completed response with its 3xx status, and the caller decides
    // what to do with it.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Set either way, so libcurl never reads the proxy variables itself.
    if (options.Proxy.Url.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, options.Proxy.Url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, options.Proxy.NoProxy.c_str());
        // A CONNECT tunnel: the proxy sees only the host and port, TLS runs end to end.
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    }
    // A null share, left when the cache could not be created, just means the handle shares
    // nothing.
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, kMaxCachedConnections);
    ConfigureTls(curl, options);

    const long stall = static_cast<long>(options.StallTimeout.count());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, stall);
    // Fewer than 1 byte a second over the stall time counts as a stall. With the default of 90
    // seconds, a slow but steady answer goes on while a silent one is dropped.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
    ConfigureCallbacks(curl, transfer);
}

// A range from `From` on, with If-Range only when the validator cannot break the header.
bool ConfigureRange(CURL* curl, const DownloadRequest& request, const HttpOptions& options,
                    Transfer& transfer)
{
    if (curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) != CURLE_OK)
        return false;
    // Replaces the limits Configure set, so this must run after it. By default a download must
    // average 1024 bytes a second over 30 seconds; the connect timeout stays as it was.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.MinimumDownloadSpeed);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.SlowDownloadTime.count()));
    // A download from the start sends neither Range nor If-Range, even when the request carries a
    // validator.
    if (request.From == 0)
        return true;
    const std::string range = std::to_string(request.From) + "-";
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    // The length 3 is given so that the search includes the zero byte, where a plain C string
    // would end. A line break in the validator would end the header early and begin another one.
    const bool plain =
        !request.IfRange.empty() && request.IfRange.find_first_of("\r\n\0", 0, 3) == std::string::npos;
    if (plain) {
        // If-Range asks the server for the rest only if the file is unchanged, and for the whole
        // file otherwise.
        transfer.Headers.reset(curl_slist_append(nullptr, ("If-Range: " + request.IfRange).c_str()));
        if (!transfer.Headers)
            return false;
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.Headers.get());
    }
    return true;
}

// Searches within the value, so a list such as "gzip, chunked" counts too.
bool IsChunked(CURL* curl)
{
    return HeaderValue(curl, "Transfer-Encoding").find("chunked") != std::string::npos;
}

// Must run while the easy handle still exists, as status, length and version are read from it. An
// error status such as 404 is still a completed exchange; Completed is false only when libcurl
// reports a failure.
HttpResponse Finish(const Transfer& transfer, CURLcode code, std::size_t maxBodyBytes)
{
    HttpResponse response;
    CURL* curl = transfer.Curl;
    if (code == CURLE_OK) {
        response.Completed = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            response.ContentLength = length;
        long version = 0;
        curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
        // libcurl's version constants rise with the protocol, so the comparison covers HTTP/2 and
        // HTTP/3, whose framing marks the end of the body itself.
        response.BodyDelimited = response.ContentLength >= 0 || IsChunked(curl) ||
                                 version >= static_cast<long>(CURL_HTTP_VERSION_2_0);
    } else if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        // The flags are tested before the general message because a stop by our own callback
        // reaches here only as a write error. CURLE_FILESIZE_EXCEEDED is the case where the
        // announced length alone was over the limit.
        response.Error = "the response is larger than " + std::to_string(maxBodyBytes) + " bytes";
    } else if (transfer.SinkStopped) {
        response.Error = "the received data could not be stored";
    } else if (transfer.HeadStopped) {
        response.Error = "the response was not wanted";
    } else {
        // libcurl's detailed text comes first; not every failure fills the buffer, and then the
        // generic text for the code serves.
        response.Error =
            transfer.ErrorBuffer[0] != '\0' ? transfer.ErrorBuffer.data() : curl_easy_strerror(code);
        // A private service's certificate is the usual cause, and its remedy is ours to name.
        if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
            code == CURLE_SSL_ISSUER_ERROR)
            response.Error += kCaBundleHint;
    }
    return response;
}

MultiHandle NewMulti()
{
    MultiHandle multi(curl_multi_init());
    if (multi)
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    return multi;
}

// The result of the first transfer that ended, if any.
std::optional<std::pair<CURL*, CURLcode>> NextDone(CURLM* multi)
{
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        // The handle and result are copied out because the message itself does not survive the
        // removal of its handle.
        if (message->msg == CURLMSG_DONE)
            return std::make_pair(message->easy_handle, message->data.result);
    }
    return std::nullopt;
}

// curl_easy_perform, but the caller's pump runs at least every 30 ms whatever the network does.
CURLcode PerformPumping(CURL* curl, const std::function<void()>& pump)
{
    // Declared before the guard below and so destroyed after it: the easy handle is always off the
    // multi handle before that is cleaned up.
    const MultiHandle multi = NewMulti();
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // Also when the pump throws: a transfer taken off mid-way closes its connection.
    const std::unique_ptr<CURL, std::function<void(CURL*)>> added(
        curl, [&multi](CURL* handle) { curl_multi_remove_handle(multi.get(), handle); });
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            if (const auto done = NextDone(multi.get()))
                result = done->second;
            break;
        }
        if (pump)
            pump();
        // Sleeps until there is network activity or 30 ms have passed, whichever comes first, so
        // the loop neither spins nor keeps the pump waiting.
        if (curl_multi_poll(multi.get(), nullptr, 0, 30, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    return result;
}

} // namespace

// The connections, TLS sessions and name lookups that the copies of one client share. Locked,
// as libcurl asks, although a run uses them from one thread.
class ConnectionCache
{
public:
    // On failure the share stays null and requests still work, only without reuse. The lock
    // functions are set before the kinds of data to share, so that locking is in place from the
    // start.
    ConnectionCache()
    {
        InitialiseCurlOnce();
        m_share = curl_share_init();
        if (m_share == nullptr)
            return;
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Unlock);
        // The lock callbacks get this address back, so the object must stay where it is; it is not
        // copyable and is held through a shared_ptr.
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~ConnectionCache()
    {
        // Runs while the mutexes still exist, as libcurl locks during the cleanup. It refuses to
        // free a share that is still in use, so the easy handles must be gone by now.
        if (m_share != nullptr)
            curl_share_cleanup(m_share);
    }
    ConnectionCache(const ConnectionCache&) = delete;
    ConnectionCache& operator=(const ConnectionCache&) = delete;

    CURLSH* Share() const { return m_share; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<ConnectionCache*>(user)->Mutex(data).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<ConnectionCache*>(user)->Mutex(data).unlock();
    }
    // One mutex for each kind of data, as libcurl may hold one kind while it locks another. A kind
    // beyond the array falls back to the first mutex, for lock and unlock alike, so the pairs
    // still match.
    std::mutex& Mutex(curl_lock_data data)
    {
        const auto index = static_cast<std::size_t>(data);
        return m_mutexes[index < m_mutexes.size() ? index : 0];
    }

    CURLSH* m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> m_mutexes;
};

namespace {

// One exchange on its own handle; `prepare` adds what differs between the calls.
HttpResponse Exchange(const HttpOptions& options, CURLSH* share, const std::string& url, Transfer& transfer,
                      const std::function<bool(CURL*)>& prepare)
{
    // A failed proxy choice ends the exchange here, before any connection, instead of going out
    // without the proxy.
    if (!options.Proxy.Error.empty()) {
        HttpResponse response;
        response.Error = options.Proxy.Error;
        return response;
    }
    // With the system's store loaded too, libcurl would go on without a CA file it cannot read.
    if (!options.CaBundle.empty() && !std::ifstream(paths::FromUtf8(options.CaBundle))) {
        HttpResponse response;
        response.Error = "cannot read the CA file " + options.CaBundle;
        return response;
    }
    InitialiseCurlOnce();
    EasyHandle curl(curl_easy_init());
    if (curl)
        Configure(curl.get(), share, options, url, transfer);
    // `prepare` runs after Configure, so an option set in both takes the value from `prepare`.
    if (!curl || !prepare(curl.get())) {
        HttpResponse response;
        response.Error = "cannot set up an HTTP client";
        return response;
    }
    HttpResponse response = Finish(transfer, PerformPumping(curl.get(), options.Pump), options.MaxBodyBytes);
    // Only now is libcurl out of the call stack, so the callback's exception can go on to the
    // caller; the response is dropped.
    if (transfer.Thrown)
        std::rethrow_exception(transfer.Thrown);
    // Done after Finish because that is where libcurl's own wording enters the error text.
    response.Error = ProxyChoice::WithoutCredentials(std::move(response.Error), options.Proxy.Url);
    return response;
}

} // namespace

// The cache is created once here; copying the client copies the pointer, so the copies reuse each
// other's connections.
HttpClient::HttpClient(HttpOptions options)
    : m_options(std::move(options)), m_cache(std::make_shared<ConnectionCache>())
{}

HttpResponse HttpClient::Post(const std::string& url, std::string_view body,
                              const std::string& contentType) const
{
    std::string received;
    Transfer transfer;
    transfer.Body = &received;
    transfer.MaxBodyBytes = m_options.MaxBodyBytes;
    // No headers beyond what the exchange needs; "Expect:" keeps libcurl from adding its own.
    const std::string typeHeader = "Content-Type: " + contentType;
    // The list must outlive the exchange, since libcurl keeps only the pointer. Appending to an
    // existing list returns the same head, so the owner stays right; if it fails, the first entry
    // is still freed.
    HeaderList headers(curl_slist_append(nullptr, typeHeader.c_str()));
    if (!headers || curl_slist_append(headers.get(), "Expect:") == nullptr)
        return {false, 0, {}, "cannot set up an HTTP client"};

    HttpResponse response = Exchange(m_options, m_cache->Share(), url, transfer, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size has to be set before COPYPOSTFIELDS: libcurl then copies exactly that many
        // bytes, including any zero bytes, and the temporary string may go away afterwards.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // Refuses a body whose announced length is over the limit before reading it; HandleData
        // catches the one that announces no length.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_options.MaxBodyBytes));
        return curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, std::string(body).c_str()) == CURLE_OK;
    });
    // A body cut off by a failure is not handed out, so a partial answer cannot be taken for a
    // whole one.
    if (response.Completed)
        response.Body = std::move(received);
    return response;
}

HttpResponse HttpClient::Get(const std::string& url) const
{
    std::string received;
    Transfer transfer;
    transfer.Body = &received;
    transfer.MaxBodyBytes = m_options.MaxBodyBytes;
    HttpResponse response = Exchange(m_options, m_cache->Share(), url, transfer, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_options.MaxBodyBytes));
        return curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    });
    if (response.Completed)
        response.Body = std::move(received);
    return response;
}

// The empty head callback means no header callback is installed, so each response's body goes to
// the sink, error pages included.
HttpResponse HttpClient::Download(const std::string& url, const Sink& sink, const Progress& progress) const
{
    return Download(DownloadRequest{url, 0, {}}, {}, sink, progress);
}

HttpResponse HttpClient::Download(const DownloadRequest& request, const OnHead& onHead, const Sink& sink,
                                  const Progress& progress) const
{
    // Pointing at the caller's functions is enough, as Exchange returns only when the transfer is
    // over. Body stays null, so MaxBodyBytes does not limit a download.
    Transfer transfer;
    transfer.Sink = &sink;
    transfer.Progress = &progress;
    transfer.Head = &onHead;
    return Exchange(m_options, m_cache->Share(), request.Url, transfer,
                    [&](CURL* curl) { return ConfigureRange(curl, request, m_options, transfer); });
}

// Owns what a transfer needs after Start has returned. State points into the same object and
// libcurl points at State, so it lives on the heap and never moves. Curl comes last and is
// therefore destroyed first, while its headers and error buffer still exist.
struct HttpTransfers::Active
{
    HttpClient::OnHead Head;
    HttpClient::Sink Sink;
    HttpClient::Progress Progress;
    Transfer State;
    EasyHandle Curl;
};

HttpTransfers::HttpTransfers(const HttpClient& client) : m_client(client)
{
    InitialiseCurlOnce();
    // Ownership passes to the raw pointer, and the destructor frees it. If creation failed it is
    // null and Start refuses every transfer.
    m_multi = NewMulti().release();
}

HttpTransfers::~HttpTransfers()
{
    // libcurl's order for the cleanup: take the easy handles off, free them, then free the multi
    // handle. Transfers still running end without a result.
    for (const auto& [id, active] : m_running)
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), active->Curl.get());
    m_running.clear();
    if (m_multi != nullptr)
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

// Only registers the transfer; data first moves in the next Wait. False means nothing was
// registered and no result will follow. An id can be used again once its transfer has ended or was
// cancelled.
bool HttpTransfers::Start(Id id, const DownloadRequest& request, HttpClient::OnHead onHead,
                          HttpClient::Sink sink, HttpClient::Progress progress)
{
    if (m_multi == nullptr || m_running.count(id) != 0 || !m_client.m_options.Proxy.Error.empty())
        return false;
    auto active = std::make_unique<Active>();
    active->Head = std::move(onHead);
    active->Sink = std::move(sink);
    active->Progress = std::move(progress);
    // These must point at the members and not at the parameters, which are gone when Start
    // returns.
    active->State.Sink = &active->Sink;
    active->State.Progress = &active->Progress;
    active->State.Head = &active->Head;
    active->Curl.reset(curl_easy_init());
    if (!active->Curl)
        return false;
    Configure(active->Curl.get(), m_client.m_cache->Share(), m_client.m_options, request.Url, active->State);
    // The id itself is stored in the pointer value, not an address; Collect casts it back to find
    // the transfer.
    curl_easy_setopt(active->Curl.get(), CURLOPT_PRIVATE, reinterpret_cast<char*>(id));
    if (!ConfigureRange(active->Curl.get(), request, m_client.m_options, active->State) ||
        curl_multi_add_handle(static_cast<CURLM*>(m_multi), active->Curl.get()) != CURLM_OK)
        return false;
    m_running.emplace(id, std::move(active));
    return true;
}

// Takes up every finished transfer that libcurl has queued. Each is read by Finish first, then
// taken off the multi handle, and only then erased, since erasing frees the easy handle.
std::vector<HttpTransfers::Ended> HttpTransfers::Collect()
{
    std::vector<Ended> ended;
    auto* multi = static_cast<CURLM*>(m_multi);
    while (const auto done = NextDone(multi)) {
        char* privateData = nullptr;
        curl_easy_getinfo(done->first, CURLINFO_PRIVATE, &privateData);
        const auto id = static_cast<Id>(reinterpret_cast<std::uintptr_t>(privateData));
        const auto it = m_running.find(id);
        if (it == m_running.end())
            continue;
        HttpResponse response = Finish(it->second->State, done->second, m_client.m_options.MaxBodyBytes);
        // A copy of the exception pointer, because erasing the entry destroys the Transfer that
        // held it.
        if (const auto thrown = it->second->State.Thrown) {
            curl_multi_remove_handle(multi, done->first);
            m_running.erase(it);
            std::rethrow_exception(thrown);
        }
        response.Error =
            ProxyChoice::WithoutCredentials(std::move(response.Error), m_client.m_options.Proxy.Url);
        ended.push_back({id, std::move(response)});
        curl_multi_remove_handle(multi, done->first);
        m_running.erase(it);
    }
    return ended;
}

// Moves the transfers on once before waiting, so new ones get started and those already finished
// are returned without delay. The pump runs at most once per call, so `timeout` bounds the time
// between pumps. The poll also wakes for traffic that ends nothing, so an empty result is normal
// and callers call again.
std::vector<HttpTransfers::Ended> HttpTransfers::Wait(std::chrono::milliseconds timeout)
{
    auto* multi = static_cast<CURLM*>(m_multi);
    int running = 0;
    if (multi == nullptr || curl_multi_perform(multi, &running) != CURLM_OK)
        return FailAll();
    auto ended = Collect();
    // With nothing running, the poll would only sleep for the whole timeout.
    if (!ended.empty() || m_running.empty())
        return ended;
    if (m_client.m_options.Pump)
        m_client.m_options.Pump();
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout.count()), nullptr) != CURLM_OK ||
        curl_multi_perform(multi, &running) != CURLM_OK)
        return FailAll();
    return Collect();
}

// A multi handle that fails is out of memory or broken: every transfer ends, none hangs.
std::vector<HttpTransfers::Ended> HttpTransfers::FailAll()
{
    // Gives each transfer an uncompleted response under its own id, so a caller counting results
    // still gets one for every start. With nothing running the result is empty.
    std::vector<Ended> ended;
    for (const auto& [id, active] : m_running) {
        HttpResponse response;
        response.Error = "the transfers stopped";
        ended.push_back({id, std::move(response)});
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), active->Curl.get());
    }
    m_running.clear();
    return ended;
}

void HttpTransfers::Cancel(Id id)
{
    // An unknown id, such as one that has already ended, is ignored. A cancelled transfer does not
    // appear in a later Wait.
    const auto it = m_running.find(id);
    if (it == m_running.end())
        return;
    curl_multi_remove_handle(static_cast<CURLM*>(m_multi), it->second->Curl.get());
    m_running.erase(it);
}

} // namespace zorvane

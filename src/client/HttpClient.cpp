#include "client/HttpClient.h"

#include <curl/curl.h>
#include <curl/header.h>

#include <memory>
#include <mutex>

namespace zorvane {

namespace {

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
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

struct Transfer
{
    const HttpClient::Sink* Sink = nullptr;
    const HttpClient::Progress* Progress = nullptr;
    std::string* Body = nullptr;
    std::size_t MaxBodyBytes = 0;
    bool TooLarge = false;
    bool SinkStopped = false;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.Body != nullptr) {
        if (transfer.Body->size() + bytes > transfer.MaxBodyBytes) {
            transfer.TooLarge = true;
            return 0;
        }
        transfer.Body->append(data, bytes);
        return bytes;
    }
    if (transfer.Sink != nullptr && *transfer.Sink && !(*transfer.Sink)(std::string_view(data, bytes))) {
        transfer.SinkStopped = true;
        return 0;
    }
    return bytes;
}

int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.Progress != nullptr && *transfer.Progress)
        (*transfer.Progress)(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total));
    return 0;
}

// Same settings for every call. With an extra CA file the system's store stays trusted:
// CURLOPT_CAINFO alone would replace the default bundle, so the file goes in CAINFO and the
// system's certificate folder, which libcurl reports as its default, in CAPATH.
void Configure(CURL* curl, const HttpOptions& options, const std::string& url, Transfer& transfer,
               char* errorBuffer)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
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
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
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
    // Windows users trust what the system's certificate store trusts, with or without an extra file.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif

    const long stall = static_cast<long>(options.StallTimeout.count());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (transfer.Progress != nullptr && *transfer.Progress) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
}

struct MultiDeleter
{
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// curl_easy_perform, but the caller's pump runs at least every 30 ms whatever the network does.
CURLcode PerformPumping(CURL* curl, const std::function<void()>& pump)
{
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int queued = 0;
            if (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
                message != nullptr && message->msg == CURLMSG_DONE)
                result = message->data.result;
            break;
        }
        pump();
        if (curl_multi_poll(multi.get(), nullptr, 0, 30, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), curl);
    return result;
}

// One exchange on a fresh handle; `prepare` adds what differs between the calls.
HttpResponse Exchange(const HttpOptions& options, const std::string& url, Transfer& transfer,
                      const std::function<bool(CURL*)>& prepare)
{
    HttpResponse response;
    if (!options.Proxy.Error.empty()) {
        response.Error = options.Proxy.Error;
        return response;
    }
    InitialiseCurlOnce();
    EasyHandle curl(curl_easy_init());
    char errorBuffer[CURL_ERROR_SIZE] = {};
    if (curl)
        Configure(curl.get(), options, url, transfer, errorBuffer);
    if (!curl || !prepare(curl.get())) {
        response.Error = "cannot set up an HTTP client";
        return response;
    }
    const CURLcode code =
        options.Pump ? PerformPumping(curl.get(), options.Pump) : curl_easy_perform(curl.get());
    if (code == CURLE_OK) {
        response.Completed = true;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.Status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            response.ContentLength = length;
        long version = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_HTTP_VERSION, &version);
        curl_header* encoding = nullptr;
        const bool chunked =
            curl_easy_header(curl.get(), "Transfer-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK &&
            encoding != nullptr && encoding->value != nullptr &&
            std::string_view(encoding->value).find("chunked") != std::string_view::npos;
        response.BodyDelimited =
            response.ContentLength >= 0 || chunked || version >= static_cast<long>(CURL_HTTP_VERSION_2_0);
    } else if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.Error = "the response is larger than " + std::to_string(options.MaxBodyBytes) + " bytes";
    } else if (transfer.SinkStopped) {
        response.Error = "the received data could not be stored";
    } else {
        response.Error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
    }
    response.Error = ProxyChoice::WithoutCredentials(std::move(response.Error), options.Proxy.Url);
    return response;
}

} // namespace

HttpClient::HttpClient(HttpOptions options) : m_options(std::move(options)) {}

HttpResponse HttpClient::Post(const std::string& url, std::string_view body,
                              const std::string& contentType) const
{
    std::string received;
    Transfer transfer;
    transfer.Body = &received;
    transfer.MaxBodyBytes = m_options.MaxBodyBytes;
    // No headers beyond what the exchange needs; "Expect:" keeps libcurl from adding its own.
    const std::string typeHeader = "Content-Type: " + contentType;
    HeaderList headers(curl_slist_append(nullptr, typeHeader.c_str()));
    if (!headers || curl_slist_append(headers.get(), "Expect:") == nullptr)
        return {false, 0, {}, "cannot set up an HTTP client"};

    HttpResponse response = Exchange(m_options, url, transfer, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_options.MaxBodyBytes));
        return curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, std::string(body).c_str()) == CURLE_OK;
    });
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
    HttpResponse response = Exchange(m_options, url, transfer, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_options.MaxBodyBytes));
        return curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    });
    if (response.Completed)
        response.Body = std::move(received);
    return response;
}

HttpResponse HttpClient::Download(const std::string& url, const Sink& sink, const Progress& progress) const
{
    Transfer transfer;
    transfer.Sink = &sink;
    transfer.Progress = &progress;
    return Exchange(m_options, url, transfer,
                    [](CURL* curl) { return curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK; });
}

} // namespace zorvane

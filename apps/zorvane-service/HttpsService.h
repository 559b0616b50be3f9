#pragma once

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "CertificateMaker.h"
#include "CommandEndpoint.h"
#include "DownloadArea.h"
#include "Outbox.h"
#include "RateLog.h"
#include "ServiceDatabase.h"
#include "Throttle.h"
#include "system/ServiceSystem.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace zorvane::service {

// The whole service over HTTPS for one data folder: the connectivity GET of the base address,
// the command endpoint, the download area, and all of it once more below "mirror/" so that one
// server can stand for both base addresses. Each request is logged as one line (method, path,
// command name, status); bodies never are. Behind a front (nginx) that serves the download area
// itself, the service answers only the commands and the connectivity GET.
class HttpsService
{
public:
    static constexpr size_t kMaxCommandBytes = 64 * 1024;
    // A connection holds a worker from accept to its last byte, the TLS handshake included, so
    // idle or slow clients must neither outnumber the workers nor keep one for long.
    static constexpr size_t kWorkers = 128;
    static constexpr int kRequestDeadlineSeconds = 5;
    static constexpr std::string_view kMirrorPrefix = "mirror/";

    struct Options
    {
        std::filesystem::path DataFolder;
        std::string Host = "127.0.0.1";
        int Port = 0; // 0: any free port
        // Empty: the data folder's own, made on first start.
        CertificateMaker::Files Tls;
        std::ostream* Log = nullptr; // nothing logged when null
        Throttle::Clock Clock = {};  // the throttle's; empty: the system's
        // A postgresql:// address shared with other service processes; empty: the SQLite file
        // of the data folder.
        std::string Database;
        // The base address under which a front serves this data folder's download area; set, the
        // service serves no download, and a download request that reaches it is a routing mistake
        // of the front: 404, logged.
        std::string DownloadsFrom;
        // Peers (the front's addresses) whose X-Forwarded-For names the client; the throttle
        // counts per client address, and behind a front every peer is the front.
        std::vector<std::string> TrustedProxies;
    };

    // Gives the address that the throttle counts: the last element of `forwardedFor` when `peer`
    // is trusted and that element is an IP address, `peer` otherwise.
    static std::string ClientAddress(const std::string& peer, std::string_view forwardedFor,
                                     const std::vector<std::string>& trustedProxies);
    // An HTTPS address ending in "/", without spaces or control characters.
    static bool IsDownloadBase(std::string_view address);

    explicit HttpsService(Options options);
    ~HttpsService();
    HttpsService(const HttpsService&) = delete;
    HttpsService& operator=(const HttpsService&) = delete;

    // Binds and serves on a thread of its own; throws ZorvaneError when it cannot listen.
    void Start();
    void Stop();

    int Port() const { return m_port; }
    std::string BaseAddress() const;   // "https://127.0.0.1:PORT/"
    std::string MirrorAddress() const; // BaseAddress() + "mirror/"
    const CertificateMaker::Files& Tls() const { return m_options.Tls; }
    const std::filesystem::path& DownloadRoot() const { return m_downloads.Root(); }

    AccountStore& Accounts() { return m_accounts; }
    CatalogueStore& Catalogue() { return m_catalogue; }
    Outbox& Mail() { return m_outbox; }

private:
    void SetUpRoutes();
    void ServeDownload(const httplib::Request& req, httplib::Response& res);
    void LogLine(const std::string& line);

    Options m_options;
    ServiceDatabase m_database;
    AccountStore m_accounts;
    CatalogueStore m_catalogue;
    Outbox m_outbox;
    Throttle m_throttle;
    CommandEndpoint m_endpoint;
    DownloadArea m_downloads;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_finished = false;
    std::mutex m_logMutex;
    // Floods are logged as rates: requests refused while the database is away, transactions run
    // again after a collision.
    RateLog m_outages;
    RateLog m_conflicts;
    int m_port = 0;
    std::optional<sys::NativeSocket> m_listenSocket;
};

} // namespace zorvane::service

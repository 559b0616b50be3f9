#pragma once

#include "client/HttpClient.h"
#include "package/PartFetcher.h"

namespace zorvane {

// Parts over HTTPS with the service client's settings, streamed to disk as they arrive. A part
// cut short continues from where it stopped ("Range"), when the server agrees that it is still
// the same file; a batch runs its parts over several connections at once.
class HttpPartFetcher : public PartFetcher
{
public:
    explicit HttpPartFetcher(HttpClient client) : m_client(std::move(client)) {}

    Result Fetch(const std::string& address, const std::filesystem::path& destination,
                 const OnBytes& onBytes) override;
    void FetchBatch(const Batch& batch) override;

    // Beside a destination: what the server said about the bytes in it (validator and total), so
    // that a later range is asked for the same file.
    static std::filesystem::path TagFile(const std::filesystem::path& destination);

private:
    HttpClient m_client;
};

} // namespace zorvane

#pragma once

#include "client/HttpClient.h"
#include "install/PartFetcher.h"

namespace zorvane {

// Parts over HTTPS with the service client's settings, streamed to disk as they arrive.
class HttpPartFetcher : public PartFetcher
{
public:
    explicit HttpPartFetcher(HttpClient client) : m_client(std::move(client)) {}

    Result Fetch(const std::string& address, const std::filesystem::path& destination,
                 const OnBytes& onBytes) override;

private:
    HttpClient m_client;
};

} // namespace zorvane

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zorvane {

// Fetches one part of a download into a file. The HTTP implementation lives with the service
// client; the downloader only sees this.
class PartFetcher
{
public:
    struct Result
    {
        bool Responded = false; // a status line, headers and the whole body arrived
        long Status = 0;
        std::string Error; // network error text when nothing (or not all) arrived
    };

    // Bytes as they arrive, so that the window can count them and stay alive.
    using OnBytes = std::function<void(std::uint64_t bytes)>;

    virtual ~PartFetcher() = default;

    // GET `address`; on a response with status 100-299 the body is in `destination` (replaced);
    // otherwise `destination` may hold anything and the caller discards it.
    virtual Result Fetch(const std::string& address, const std::filesystem::path& destination,
                         const OnBytes& onBytes) = 0;
};

} // namespace zorvane

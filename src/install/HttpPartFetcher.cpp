/*
 * Streams the body of one address straight into the destination file and passes progress on as
 * increments instead of totals.
 */
#include "install/HttpPartFetcher.h"

#include <fstream>

namespace zorvane {

PartFetcher::Result HttpPartFetcher::Fetch(const std::string& address,
                                           const std::filesystem::path& destination, const OnBytes& onBytes)
{
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out)
        return {false, 0, "cannot create " + destination.string()};

    // Totals of 100, 250 and 250 reach onBytes as 100 and 150; a total that repeats or falls
    // reports nothing.
    std::uint64_t reported = 0;
    const auto response = m_client.Download(
        address,
        [&](std::string_view chunk) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            return static_cast<bool>(out);
        },
        [&](std::uint64_t received, std::uint64_t) {
            if (received > reported && onBytes)
                onBytes(received - reported);
            reported = std::max(reported, received);
        });
    // Closing flushes the stream's buffer, so a write that fails only here still clears Responded
    // below.
    out.close();

    Result result;
    result.Responded = response.Completed && static_cast<bool>(out);
    result.Status = response.Status;
    result.Error = !out ? "cannot write " + destination.string() : response.Error;
    return result;
}

} // namespace zorvane

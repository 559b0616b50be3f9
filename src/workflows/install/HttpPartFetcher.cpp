/*
 * Streams one part from the HTTP client into a file, passes on how many bytes are new, and then
 * judges whether the body is complete. The chunk callback writes and counts, the progress callback
 * reports, and the checks after the transfer compare both with what the response announced.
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

    std::uint64_t reported = 0;
    std::uint64_t written = 0;
    const auto response = m_client.Download(
        address,
        [&](std::string_view chunk) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written += chunk.size();
            // A false return tells the client that the disk took no more of the body.
            return static_cast<bool>(out);
        },
        [&](std::uint64_t received, std::uint64_t) {
            // The client gives running totals and the caller wants steps: 3000 after 2000 passes
            // on 1000, and a repeated total passes on nothing.
            if (received > reported && onBytes)
                onBytes(received - reported);
            reported = std::max(reported, received);
        });
    // Closing flushes the last buffered bytes, so a full disk may show only here; the stream is
    // tested after this.
    out.close();

    Result result;
    result.Status = response.Status;
    result.Error = !out ? "cannot write " + destination.string() : response.Error;
    result.Responded = response.Completed && static_cast<bool>(out);
    // A part counts only when its end is known to be its end: the announced length, all of it.
    const bool success = response.Status >= 100 && response.Status <= 299;
    if (result.Responded && success) {
        if (!response.BodyDelimited) {
            result.Responded = false;
            result.Error = "the body of " + address + " has no length: it may be cut short";
        } else if (response.ContentLength >= 0 &&
                   written != static_cast<std::uint64_t>(response.ContentLength)) {
            result.Responded = false;
            result.Error = "the body of " + address + " holds " + std::to_string(written) +
                           " bytes instead of " + std::to_string(response.ContentLength);
        }
    }
    return result;
}

} // namespace zorvane

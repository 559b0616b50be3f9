#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace zorvane {

// Fetches parts of a download into files. The HTTP implementation (HttpPartFetcher, over the
// client's HttpClient) lives beside it in package/; the downloader only sees this.
class PartFetcher
{
public:
    struct Result
    {
        bool Responded = false; // a status line, headers and the whole body arrived
        long Status = 0;
        std::string Error; // network error text when nothing (or not all) arrived
        // The destination could not be written (no space, no permission, ...): not the network's
        // fault, and another attempt would fail the same way.
        std::error_code LocalError;
        // The SHA-256 digest (lower-case hex) of the whole destination, when the fetcher took it
        // while storing the bytes; empty when it did not.
        std::string Sha256;
        // The body ran past ByteLimit(): cut off there, nothing of it kept.
        bool Overran = false;

        // An answer that carries the part (the one rule for a status).
        bool Succeeded() const { return Responded && IsSuccessStatus(Status); }
        // An answer that refuses it.
        bool Refused() const { return Responded && !IsSuccessStatus(Status); }
    };

    static bool IsSuccessStatus(long status) { return status >= 100 && status <= 299; }

    // Bytes as they arrive, so that the window can count them and stay alive.
    using OnBytes = std::function<void(std::uint64_t bytes)>;

    // Several parts, each tried until the caller is content with it.
    struct Job
    {
        std::string Address;
        std::filesystem::path Destination;
    };
    struct Next
    {
        enum class Step
        {
            Done,  // this job is finished, well or not
            Retry, // try this job again after the pause
            Stop,  // give up the batch: nothing starts any more, attempts under way still end
        };
        Step What = Step::Done;
        std::chrono::milliseconds Pause{0};
    };
    struct Batch
    {
        std::vector<Job> Jobs;
        // How many jobs may be fetched at once; 1 fetches them in order, one after the other.
        unsigned AtOnce = 1;
        // Before the first attempt of a job.
        std::function<void(std::size_t job)> Started;
        std::function<void(std::size_t job, std::uint64_t bytes)> Bytes;
        // After every attempt of a job: what comes next.
        std::function<Next(std::size_t job, const Result& result)> Attempted;
        // Waits out a pause while no transfer runs.
        std::function<void(std::chrono::milliseconds)> Wait;
    };

    virtual ~PartFetcher() = default;

    // GET `address` into `destination`; on a response with status 100-299 the destination holds
    // the whole body; otherwise it may hold anything and the caller discards it. A destination
    // that holds the start of the body from an earlier attempt may be continued rather than
    // fetched again.
    virtual Result Fetch(const std::string& address, const std::filesystem::path& destination,
                         const OnBytes& onBytes) = 0;

    // The jobs in order, one at a time through Fetch.
    virtual void FetchBatch(const Batch& batch);

    // The most bytes one part may hold (what is on disk from an earlier attempt included): a host
    // that sends more, or never ends, is cut off there. Set by the downloader for each batch.
    static constexpr std::uint64_t kNoLimit = UINT64_MAX;
    void SetByteLimit(std::uint64_t limit) { m_byteLimit = limit; }
    std::uint64_t ByteLimit() const { return m_byteLimit; }

private:
    std::uint64_t m_byteLimit = kNoLimit;
};

} // namespace zorvane

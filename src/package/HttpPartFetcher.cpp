#include "package/HttpPartFetcher.h"

#include "package/DiskError.h"
#include "package/DownloadFiles.h"

#include "common/Paths.h"
#include "protocol/PartDigest.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zorvane {

namespace fs = std::filesystem;

namespace {

// What the tag file keeps: the validator for If-Range and the part's whole size (-1 unknown).
struct Tag
{
    std::string Validator;
    std::int64_t Total = -1;
};

std::optional<Tag> ReadTag(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    Tag tag;
    std::string total;
    if (!in || !std::getline(in, tag.Validator) || !std::getline(in, total))
        return std::nullopt;
    try {
        std::size_t used = 0;
        tag.Total = std::stoll(total, &used);
        if (used != total.size() || tag.Total < -1)
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return tag;
}

// A weak ETag cannot go in If-Range; the date can.
std::string ValidatorOf(const ResponseHead& head)
{
    if (!head.ETag.empty() && head.ETag.rfind("W/", 0) != 0)
        return head.ETag;
    return head.LastModified;
}

// One request for a part into its destination. With bytes of an earlier attempt on disk it asks
// for the rest: a 206 that continues exactly there is appended, a 200 starts the part again, and
// a range that does not fit (or 416) asks for a fresh request from byte 0.
class PartAttempt
{
public:
    PartAttempt(std::string address, fs::path destination, PartFetcher::OnBytes onBytes, bool mayResume,
                std::uint64_t limit)
        : m_address(std::move(address)), m_destination(std::move(destination)), m_onBytes(std::move(onBytes)),
          m_limit(limit)
    {
        if (mayResume)
            LookAtEarlierBytes();
    }

    DownloadRequest Request() const { return {m_address, m_from, m_from > 0 ? m_tag.Validator : ""}; }
    bool Head(const ResponseHead& head);
    bool Write(std::string_view chunk);
    // Nothing when the server would not continue the part: ask again from byte 0.
    std::optional<PartFetcher::Result> Finish(const HttpResponse& response);

private:
    void LookAtEarlierBytes();
    bool Open(bool append);
    void DigestEarlierBytes();
    PartFetcher::Result Check(const HttpResponse& response, PartFetcher::Result result) const;

    std::string m_address;
    fs::path m_destination;
    PartFetcher::OnBytes m_onBytes;
    std::uint64_t m_from = 0;
    Tag m_tag;
    std::ofstream m_out;
    bool m_storing = false;
    bool m_restart = false;
    std::string m_openError;
    std::error_code m_localError; // why the destination could not be written
    std::uint64_t m_written = 0;
    std::int64_t m_expectedSize = -1;
    std::uint64_t m_limit = PartFetcher::kNoLimit;
    bool m_overran = false;
    // Of the bytes in the destination, taken as they are written; none when the earlier bytes
    // could not be read.
    std::unique_ptr<protocol::PartDigest> m_digest;
};

void PartAttempt::LookAtEarlierBytes()
{
    std::error_code ec;
    if (!fs::is_regular_file(m_destination, ec))
        return;
    const auto size = fs::file_size(m_destination, ec);
    const auto tag = ReadTag(HttpPartFetcher::TagFile(m_destination));
    if (ec || size == 0)
        return;
    if (tag) {
        m_tag = *tag;
        // All of it already, or more: not a start to continue.
        if (m_tag.Total >= 0 && size >= static_cast<std::uint64_t>(m_tag.Total))
            return;
    }
    m_from = size;
}

bool PartAttempt::Open(bool append)
{
    errno = 0;
    m_out.open(m_destination, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!m_out) {
        m_localError = DiskError::Last();
        m_openError = "cannot create " + paths::ToUtf8(m_destination);
        return false;
    }
    m_storing = true;
    m_digest = std::make_unique<protocol::PartDigest>();
    if (append)
        DigestEarlierBytes();
    return true;
}

// A part continued: its digest starts with the bytes already on disk.
void PartAttempt::DigestEarlierBytes()
{
    std::ifstream in(m_destination, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::uint64_t left = m_from;
    while (left > 0 && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size())));
        const auto got = static_cast<std::uint64_t>(in.gcount());
        m_digest->Update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), got));
        left -= got;
    }
    if (left > 0)
        m_digest.reset();
}

bool PartAttempt::Head(const ResponseHead& head)
{
    if (head.Status == 416 && m_from > 0) {
        m_restart = true;
        return false;
    }
    if (!PartFetcher::IsSuccessStatus(head.Status))
        return true; // an error page: read, counted, not stored
    if (head.Status != 206) {
        // The whole part (a server that ignores ranges, or a file that changed): from byte 0.
        m_from = 0;
        if (head.ContentLength >= 0 && static_cast<std::uint64_t>(head.ContentLength) > m_limit) {
            m_overran = true;
            return false;
        }
        m_expectedSize = head.ContentLength;
        std::ofstream(HttpPartFetcher::TagFile(m_destination), std::ios::binary | std::ios::trunc)
            << ValidatorOf(head) << '\n'
            << head.ContentLength << '\n';
        return Open(false);
    }
    const auto& range = head.ContentRange;
    const bool fits = range && range->First == m_from && range->Total >= 0 &&
                      range->Last + 1 == static_cast<std::uint64_t>(range->Total) &&
                      (m_tag.Total < 0 || m_tag.Total == range->Total);
    if (!fits) {
        m_restart = true;
        return false;
    }
    m_expectedSize = range->Total;
    if (static_cast<std::uint64_t>(range->Total) > m_limit) {
        m_overran = true;
        return false;
    }
    return Open(m_from > 0);
}

bool PartAttempt::Write(std::string_view chunk)
{
    // Nothing past the limit is taken, stored or counted, error pages included.
    if (m_from + m_written + chunk.size() > m_limit) {
        m_overran = true;
        return false;
    }
    if (m_onBytes)
        m_onBytes(chunk.size());
    if (!m_storing) {
        m_written += chunk.size();
        return true;
    }
    errno = 0;
    if (!m_out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        m_localError = DiskError::Last();
        return false;
    }
    m_written += chunk.size();
    if (m_digest)
        m_digest->Update(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    return true;
}

std::optional<PartFetcher::Result> PartAttempt::Finish(const HttpResponse& response)
{
    const bool wasStoring = m_storing;
    if (m_out.is_open()) {
        errno = 0;
        m_out.close();
        if (!m_out && !m_localError)
            m_localError = DiskError::Last();
    }
    if (m_overran) {
        DownloadFiles::RemoveFile(m_destination);
        DownloadFiles::RemoveFile(HttpPartFetcher::TagFile(m_destination));
        PartFetcher::Result overran;
        overran.Status = response.Status;
        overran.Overran = true;
        overran.Error =
            "the body of " + m_address + " runs past the " + std::to_string(m_limit) + " bytes it may have";
        return overran;
    }
    if (m_restart) {
        DownloadFiles::RemoveFile(m_destination);
        DownloadFiles::RemoveFile(HttpPartFetcher::TagFile(m_destination));
        return std::nullopt;
    }
    PartFetcher::Result result;
    result.Status = response.Status;
    const bool stored = !wasStoring || static_cast<bool>(m_out);
    result.Error = !m_openError.empty() ? m_openError
                   : !stored            ? "cannot write " + paths::ToUtf8(m_destination)
                                        : response.Error;
    result.Responded = response.Completed && stored && m_openError.empty();
    result.LocalError = m_localError;
    result = Check(response, std::move(result));
    if (result.Responded && PartFetcher::IsSuccessStatus(response.Status) && m_digest)
        result.Sha256 = m_digest->FinishHex();
    // The tag serves a part that is to be continued; a whole part or an error page needs none.
    if (result.Responded)
        DownloadFiles::RemoveFile(HttpPartFetcher::TagFile(m_destination));
    return result;
}

// A part counts only when its end is known to be its end: the announced length, all of it.
PartFetcher::Result PartAttempt::Check(const HttpResponse& response, PartFetcher::Result result) const
{
    if (!result.Responded || !PartFetcher::IsSuccessStatus(response.Status))
        return result;
    const auto size = m_from + m_written;
    if (!response.BodyDelimited) {
        result.Responded = false;
        result.Error = "the body of " + m_address + " has no length: it may be cut short";
    } else if ((response.ContentLength >= 0 &&
                m_written != static_cast<std::uint64_t>(response.ContentLength)) ||
               (m_expectedSize >= 0 && size != static_cast<std::uint64_t>(m_expectedSize))) {
        result.Responded = false;
        result.Error = "the body of " + m_address + " holds " + std::to_string(size) + " bytes instead of " +
                       std::to_string(m_expectedSize >= 0 ? m_expectedSize : response.ContentLength);
    }
    return result;
}

PartFetcher::Result NotContinued(const std::string& address)
{
    return {false, 0, "the server would not send " + address + " from its start"};
}

// Up to AtOnce jobs at a time over one HttpTransfers; a job that waits for its next attempt
// keeps its place, so no more than AtOnce are ever under way.
class ParallelRun
{
public:
    ParallelRun(const HttpClient& client, const PartFetcher::Batch& batch, std::uint64_t limit)
        : m_batch(batch), m_limit(limit), m_transfers(client)
    {}
    void Run();

private:
    using Clock = std::chrono::steady_clock;
    struct Pending
    {
        std::unique_ptr<PartAttempt> Attempt;
        bool Restarted = false;
    };

    void StartDue();
    void Start(std::size_t job, bool mayResume);
    void Ended(std::size_t job, const HttpResponse& response);
    void WaitForPause();
    std::chrono::milliseconds PollTimeout() const;

    const PartFetcher::Batch& m_batch;
    std::uint64_t m_limit;
    std::size_t m_next = 0;
    bool m_stopping = false;
    std::map<std::size_t, Pending> m_running;
    std::map<std::size_t, Clock::time_point> m_paused;
    std::vector<HttpTransfers::Ended> m_failedStarts;
    // Last, so that it goes first: no transfer outlives the attempt it writes to.
    HttpTransfers m_transfers;
};

void ParallelRun::Run()
{
    for (;;) {
        StartDue();
        if (m_running.empty() && m_paused.empty())
            return;
        if (m_running.empty()) {
            WaitForPause();
            continue;
        }
        auto ended = std::exchange(m_failedStarts, {});
        if (ended.empty())
            ended = m_transfers.Wait(PollTimeout());
        for (const auto& one : ended)
            Ended(one.Transfer, one.Response);
    }
}

void ParallelRun::Ended(std::size_t job, const HttpResponse& response)
{
    const auto it = m_running.find(job);
    if (it == m_running.end())
        return;
    Pending pending = std::move(it->second);
    m_running.erase(it);
    auto result = pending.Attempt->Finish(response);
    if (!result && !pending.Restarted && !m_stopping) {
        Start(job, false);
        return;
    }
    const auto next = m_batch.Attempted(job, result ? *result : NotContinued(m_batch.Jobs[job].Address));
    if (next.What == PartFetcher::Next::Step::Stop) {
        // The attempts under way end as they will: what arrives whole is kept.
        m_stopping = true;
        m_paused.clear();
    } else if (next.What == PartFetcher::Next::Step::Retry && !m_stopping) {
        m_paused[job] = Clock::now() + next.Pause;
    }
}

// Nothing runs: the nearest pause is waited out (the window stays alive in the batch's Wait).
void ParallelRun::WaitForPause()
{
    auto nearest = std::min_element(m_paused.begin(), m_paused.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest->second - Clock::now());
    if (left.count() > 0)
        m_batch.Wait(left);
    nearest->second = Clock::now();
}

std::chrono::milliseconds ParallelRun::PollTimeout() const
{
    std::chrono::milliseconds timeout(30);
    for (const auto& [job, until] : m_paused)
        timeout =
            std::min(timeout, std::max(std::chrono::milliseconds(0),
                                       std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now())));
    return timeout;
}

void ParallelRun::StartDue()
{
    const auto now = Clock::now();
    for (auto it = m_paused.begin(); it != m_paused.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        const auto job = it->first;
        it = m_paused.erase(it);
        Start(job, true);
    }
    while (!m_stopping && m_next < m_batch.Jobs.size() &&
           m_running.size() + m_paused.size() < m_batch.AtOnce) {
        if (m_batch.Started)
            m_batch.Started(m_next);
        Start(m_next++, true);
    }
}

void ParallelRun::Start(std::size_t job, bool mayResume)
{
    const auto& target = m_batch.Jobs[job];
    auto attempt = std::make_unique<PartAttempt>(
        target.Address, target.Destination, [this, job](std::uint64_t bytes) { m_batch.Bytes(job, bytes); },
        mayResume, m_limit);
    PartAttempt* raw = attempt.get();
    auto& pending = m_running[job];
    pending.Restarted = !mayResume;
    pending.Attempt = std::move(attempt);
    if (!m_transfers.Start(
            job, raw->Request(), [raw](const ResponseHead& head) { return raw->Head(head); },
            [raw](std::string_view chunk) { return raw->Write(chunk); })) {
        HttpResponse failed;
        failed.Error = "cannot set up an HTTP client";
        // Reported through the loop like any other end, after this start.
        m_failedStarts.push_back({job, failed});
    }
}

} // namespace

fs::path HttpPartFetcher::TagFile(const fs::path& destination)
{
    return DownloadFiles::TagOf(destination);
}

PartFetcher::Result HttpPartFetcher::Fetch(const std::string& address, const fs::path& destination,
                                           const OnBytes& onBytes)
{
    for (const bool mayResume : {true, false}) {
        PartAttempt attempt(address, destination, onBytes, mayResume, ByteLimit());
        const auto response = m_client.Download(
            attempt.Request(), [&](const ResponseHead& head) { return attempt.Head(head); },
            [&](std::string_view chunk) { return attempt.Write(chunk); });
        if (auto result = attempt.Finish(response))
            return *result;
    }
    return NotContinued(address);
}

void HttpPartFetcher::FetchBatch(const Batch& batch)
{
    if (batch.AtOnce <= 1) {
        PartFetcher::FetchBatch(batch);
        return;
    }
    ParallelRun(m_client, batch, ByteLimit()).Run();
}

} // namespace zorvane

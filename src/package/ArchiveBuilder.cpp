/*
 * Turns a queue of enciphered files into one deciphered stream, with its digest and length. Paths
 * go from Add through m_queue to the Run thread, which fills slices in Read and queues them in
 * Submit; the Work threads decipher them in whatever order they finish, and WriteOldest hands them
 * to Put in stream order. One mutex and one condition variable cover the shared queues, the flags
 * and m_outcome. All Add calls belong before Finish, which lets the queue drain; the destructor
 * joins whatever still runs.
 */
#include "package/ArchiveBuilder.h"

#include "package/DiskError.h"
#include "protocol/PackageCipher.h"
#include "protocol/PartDigest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

namespace zorvane {

namespace fs = std::filesystem;

namespace {

// Large slices, never zero-filled: the cipher runs at the block cipher's own speed.
constexpr std::size_t kSlice = 1 << 20;
// kSlice must stay a multiple of this, because a full slice is submitted as whole blocks.
constexpr std::size_t kBlock = protocol::PackageCipher::kBlockSize;

unsigned ThreadCount(unsigned asked)
{
    if (asked > 0)
        return asked;
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one
    // thread.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

} // namespace

ArchiveBuilder::ArchiveBuilder(fs::path temporary, const std::string& keyText, unsigned threads,
                               const ThreadStart& start)
    : m_temporary(std::move(temporary)), m_cipher(std::make_unique<protocol::PackageCipher>(
                                             keyText, protocol::PackageCipher::Direction::Decipher)),
      m_digest(std::make_unique<protocol::PartDigest>())
{
    // Cleared so that a reason read after a failure is not left over from an earlier call.
    errno = 0;
    m_out.open(m_temporary, std::ios::binary | std::ios::trunc);
    // The sources are still taken, so that the caller fetches them all; the failure waits for Finish.
    if (!m_out)
        m_outcome = {Failure::Create, m_temporary, {}, DiskError::Last()};
    Start(threads, start);
}

ArchiveBuilder::ArchiveBuilder(Sink sink, const std::string& keyText, unsigned threads,
                               const ThreadStart& start)
    : m_cipher(
          std::make_unique<protocol::PackageCipher>(keyText, protocol::PackageCipher::Direction::Decipher)),
      m_digest(std::make_unique<protocol::PartDigest>()), m_sink(std::move(sink))
{
    Start(threads, start);
}

void ArchiveBuilder::Start(unsigned threads, const ThreadStart& start)
{
    // The first slice has no cipher block before it, so the chain starts from the initial vector.
    m_lastCipher = m_cipher->InitialVector();
    threads = ThreadCount(threads);
    // Slices being deciphered, one being written and one being filled.
    m_slots = threads + 2;
    const auto startThread = [&start](std::function<void()> body) {
        return start ? start(std::move(body)) : std::thread(std::move(body));
    };
    try {
        for (unsigned i = 0; i < threads; ++i)
            m_workers.push_back(startThread([this] { Work(); }));
        m_thread = startThread([this] { Run(); });
    } catch (const std::system_error& error) {
        // The threads that did start are stopped and joined here: a joinable thread left in a
        // member would end the program. Finish reports the failure.
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            m_done = true;
            m_outcome = {Failure::Threads, m_temporary, {}, error.code()};
        }
        m_changed.notify_all();
        for (auto& worker : m_workers)
            worker.join();
        m_workers.clear();
    }
}

bool ArchiveBuilder::Put(std::span<const std::uint8_t> plain)
{
    // The digest and the byte count take in everything, even what a full sink no longer receives.
    // A sink that wants no more is therefore not a failure, and this still returns true.
    m_digest->Update(plain);
    m_bytes += plain.size();
    if (m_sink) {
        if (!m_sinkFull && !plain.empty())
            m_sinkFull = !m_sink(plain);
        return true;
    }
    errno = 0;
    return static_cast<bool>(
        m_out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size())));
}

ArchiveBuilder::~ArchiveBuilder()
{
    {
        // The flag is set under the mutex so that a thread between testing its condition and going
        // to sleep cannot miss the notification.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // The threads use the stream, the slices and the cipher, so they must end before the file is
    // removed and the members are destroyed.
    if (m_thread.joinable())
        m_thread.join();
    for (auto& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
    if (!m_finished && !m_sink) {
        if (m_out.is_open())
            m_out.close();
        std::error_code ec;
        // A directory standing at this path is left alone, since remove would delete an empty one.
        if (!fs::is_directory(fs::symlink_status(m_temporary, ec)))
            fs::remove(m_temporary, ec);
    }
}

void ArchiveBuilder::Add(fs::path source)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(source));
    }
    // Workers, the Run thread and Finish wait on the same condition variable for different things;
    // waking just one could pick a thread that has nothing to do.
    m_changed.notify_all();
}

ArchiveBuilder::Outcome ArchiveBuilder::Finish(const std::function<void()>& idle)
{
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; }))
                break;
        }
        // Called without the lock, so a slow callback does not hold up the threads.
        if (idle)
            idle();
    }
    if (m_thread.joinable())
        m_thread.join();
    // Only a successful outcome keeps the temporary file; otherwise the destructor deletes it.
    m_finished = m_outcome.Ok();
    return m_outcome;
}

bool ArchiveBuilder::Stopped()
{
    const std::lock_guard lock(m_mutex);
    return m_stop;
}

void ArchiveBuilder::Work()
{
    for (;;) {
        Slice* slice = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_done || !m_work.empty(); });
            // m_done alone does not end a worker while slices are still queued; m_stop does at
            // once.
            if (m_stop || m_work.empty())
                return;
            slice = m_work.front();
            m_work.pop_front();
        }
        // Runs unlocked, which is what lets slices be deciphered side by side: each brings the
        // cipher block before it and needs no other slice's result.
        m_cipher->DecipherSlice(slice->Previous, std::span(slice->Input.get(), slice->Size),
                                slice->Output.get());
        {
            // Setting Done under the mutex also makes the finished output visible to the thread
            // that waits for it in WriteOldest.
            const std::lock_guard lock(m_mutex);
            slice->Done = true;
        }
        m_changed.notify_all();
    }
}

void ArchiveBuilder::Run()
{
    for (;;) {
        fs::path source;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_closing || !m_queue.empty(); });
            // Closing ends the loop only once the queue is empty, so sources added before Finish
            // are still read.
            if (m_stop || m_queue.empty())
                break;
            source = std::move(m_queue.front());
            m_queue.pop_front();
            // After a failure the rest is only taken off the queue.
            if (!m_outcome.Ok())
                continue;
        }
        if (Outcome outcome = Read(source); !outcome.Ok()) {
            const std::lock_guard lock(m_mutex);
            m_outcome = std::move(outcome);
        }
    }
    bool close = false;
    {
        const std::lock_guard lock(m_mutex);
        close = !m_stop && m_outcome.Ok();
    }
    Outcome closed = close ? Close() : Outcome{};
    {
        const std::lock_guard lock(m_mutex);
        if (!closed.Ok())
            m_outcome = std::move(closed);
        else if (close) {
            // Only the results are copied, and m_done is set after them, so Finish never wakes to
            // a half-filled outcome.
            m_outcome.Sha256 = std::move(closed.Sha256);
            m_outcome.Bytes = closed.Bytes;
        }
        m_done = true;
    }
    m_changed.notify_all();
}

bool ArchiveBuilder::Take(Outcome& failure)
{
    // With every slot made and none spare, all slices are in m_order, so waiting for the oldest
    // one frees a slot. This also holds reading back to the pace of deciphering and writing.
    if (m_spare.empty() && m_made == m_slots) {
        if (!WriteOldest(failure))
            return false;
    }
    if (!m_spare.empty()) {
        m_filling = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        m_filling = std::make_unique<Slice>();
        m_filling->Input = std::make_unique_for_overwrite<std::uint8_t[]>(kSlice);
        m_filling->Output = std::make_unique_for_overwrite<std::uint8_t[]>(kSlice);
        ++m_made;
    }
    m_filling->Size = 0;
    m_filling->Done = false;
    return true;
}

void ArchiveBuilder::Submit()
{
    Slice& slice = *m_filling;
    // Previous and m_lastCipher are settled before the slice is queued, because a worker may take
    // it at once.
    slice.Previous = m_lastCipher;
    if (slice.Size > 0)
        std::memcpy(m_lastCipher.data(), slice.Input.get() + slice.Size - kBlock, kBlock);
    {
        const std::lock_guard lock(m_mutex);
        m_work.push_back(&slice);
    }
    // Moving the pointer does not move the slice, so the address in m_work stays valid. m_order
    // itself needs no lock: only the Run thread uses it.
    m_order.push_back(std::move(m_filling));
    m_changed.notify_all();
}

bool ArchiveBuilder::WriteOldest(Outcome& failure)
{
    Slice& slice = *m_order.front();
    {
        std::unique_lock lock(m_mutex);
        // Waits for the front slice only; later ones that finish earlier stay in m_order until
        // their turn.
        m_changed.wait(lock, [&] { return m_stop || slice.Done; });
        if (m_stop)
            return false;
    }
    if (!Put(std::span<const std::uint8_t>(slice.Output.get(), slice.Size))) {
        failure = {Failure::Write, m_temporary, {}, DiskError::Last()};
        return false;
    }
    m_spare.push_back(std::move(m_order.front()));
    m_order.pop_front();
    return true;
}

ArchiveBuilder::Outcome ArchiveBuilder::Read(const fs::path& source)
{
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return {Failure::Missing, source};
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return {Failure::Read, source};
    while (in) {
        // An empty outcome counts as Ok here; Run then sees m_stop itself and leaves.
        if (Stopped())
            return {};
        if (Outcome failure; !m_filling && !Take(failure))
            return failure;
        Slice& slice = *m_filling;
        // Reading continues where the previous source stopped. With parts of 700,000 and 600,000
        // bytes, the second first adds 348,576 to fill the slice, and its other 251,424 start the
        // next one.
        in.read(reinterpret_cast<char*>(slice.Input.get() + slice.Size),
                static_cast<std::streamsize>(kSlice - slice.Size));
        slice.Size += static_cast<std::size_t>(in.gcount());
        if (slice.Size == kSlice)
            Submit();
    }
    // Reaching the end of the file is the normal way out of the loop; any other stream failure is
    // a read error.
    if (!in.eof())
        return {Failure::Read, source};
    return {};
}

ArchiveBuilder::Outcome ArchiveBuilder::Close()
{
    // The stream's last bytes that make no whole block are the final partial block.
    std::uint8_t tail[kBlock];
    std::size_t tailSize = 0;
    if (m_filling) {
        Slice& slice = *m_filling;
        // With 16-byte blocks, a last slice of 1,000,005 bytes leaves a tail of 5 and submits
        // 1,000,000. The tail is copied out first because Submit gives the slice away.
        tailSize = slice.Size % kBlock;
        slice.Size -= tailSize;
        std::memcpy(tail, slice.Input.get() + slice.Size, tailSize);
        if (slice.Size > 0)
            Submit();
        else
            m_filling.reset();
    }
    // Everything handed on must be written before the tail, which is the end of the stream.
    while (!m_order.empty()) {
        if (Outcome failure; !WriteOldest(failure))
            return failure;
    }
    std::uint8_t plain[kBlock];
    m_cipher->FinishSlice(m_lastCipher, std::span<const std::uint8_t>(tail, tailSize), plain);
    const bool put = Put(std::span<const std::uint8_t>(plain, tailSize));
    if (!m_sink)
        m_out.close();
    // The stream is tested after close, so a failure while flushing the last buffered bytes is
    // reported too.
    if (!put || (!m_sink && !m_out))
        return {Failure::Write, m_temporary, {}, DiskError::Last()};
    Outcome done;
    done.Sha256 = m_digest->FinishHex();
    done.Bytes = m_bytes;
    return done;
}

} // namespace zorvane

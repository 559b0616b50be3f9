/*
 * Joins enciphered parts into one deciphered file on a worker thread while the caller is still
 * adding parts. Add queues the paths, Run takes them off in order, and Decipher sends each through
 * the same cipher, output stream and digest. The first failure is kept in m_outcome, and Finish
 * returns it. The mutex guards the queue, the flags and the outcome; cipher, digest and stream are
 * the worker's alone until it is joined. Finish is called once, after the last Add, because it
 * joins the thread.
 */
#include "install/ArchiveBuilder.h"

#include "protocol/PackageCipher.h"
#include "protocol/PartDigest.h"

#include <chrono>
#include <span>

namespace zorvane {

namespace fs = std::filesystem;

namespace {

// Large slices, never zero-filled: the cipher runs at the block cipher's own speed.
constexpr std::size_t kSlice = 1 << 20;
constexpr std::size_t kBlock = protocol::PackageCipher::kBlockSize;

} // namespace

ArchiveBuilder::ArchiveBuilder(fs::path temporary, const std::string& keyText)
    : m_temporary(std::move(temporary)), m_cipher(std::make_unique<protocol::PackageCipher>(
                                             keyText, protocol::PackageCipher::Direction::Decipher)),
      m_digest(std::make_unique<protocol::PartDigest>())
{
    m_out.open(m_temporary, std::ios::binary | std::ios::trunc);
    // The sources are still taken, so that the caller fetches them all; the failure waits for Finish.
    if (!m_out)
        m_outcome = {Failure::Create, m_temporary};
    m_thread = std::thread([this] { Run(); });
}

ArchiveBuilder::~ArchiveBuilder()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // After Finish the thread is already joined; it still runs here when Finish was not called or
    // idle threw.
    if (m_thread.joinable())
        m_thread.join();
    if (!m_finished) {
        // Closed first, since Windows does not delete a file that is open.
        if (m_out.is_open())
            m_out.close();
        std::error_code ec;
        // remove would also delete an empty directory, so a directory in this place is left alone.
        // symlink_status does not follow links, so a link is judged as itself.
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
        // Called with the mutex released, so a slow idle does not hold up the worker.
        if (idle)
            idle();
    }
    m_thread.join();
    m_finished = m_outcome.Ok();
    return m_outcome;
}

void ArchiveBuilder::Run()
{
    for (;;) {
        fs::path source;
        {
            std::unique_lock lock(m_mutex);
            // Closing alone does not end the loop while parts are queued; m_stop ends it at once
            // and leaves them.
            m_changed.wait(lock, [this] { return m_stop || m_closing || !m_queue.empty(); });
            if (m_stop || m_queue.empty())
                break;
            source = std::move(m_queue.front());
            m_queue.pop_front();
            // After a failure the rest is only taken off the queue.
            if (!m_outcome.Ok())
                continue;
        }
        if (Outcome outcome = Decipher(source); !outcome.Ok()) {
            const std::lock_guard lock(m_mutex);
            m_outcome = std::move(outcome);
        }
    }
    const std::lock_guard lock(m_mutex);
    if (!m_stop && m_outcome.Ok()) {
        std::uint8_t tail[kBlock];
        const std::size_t n = m_cipher->Finish(std::span(tail));
        m_digest->Update(std::span<const std::uint8_t>(tail, n));
        m_out.write(reinterpret_cast<const char*>(tail), static_cast<std::streamsize>(n));
        // Closing flushes what is still buffered, so the stream is tested only afterwards: a full
        // disk may show up just here.
        m_out.close();
        if (!m_out)
            m_outcome = {Failure::Write, m_temporary};
        else
            m_outcome.Sha256 = m_digest->FinishHex();
    }
    m_done = true;
    m_changed.notify_all();
}

ArchiveBuilder::Outcome ArchiveBuilder::Decipher(const fs::path& source)
{
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return {Failure::Missing, source};
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return {Failure::Read, source};
    if (!m_input) {
        m_input = std::make_unique_for_overwrite<std::uint8_t[]>(kSlice);
        m_output = std::make_unique_for_overwrite<std::uint8_t[]>(kSlice + kBlock);
    }
    // One block longer than the input slice, so an update may give out more than it was handed.
    const std::span<std::uint8_t> room(m_output.get(), kSlice + kBlock);
    while (in) {
        {
            const std::lock_guard lock(m_mutex);
            // An empty outcome reads as success, but Run tests m_stop again before it completes
            // the archive.
            if (m_stop)
                return {};
        }
        // A part of 2.5 MiB takes three reads; the last one comes up short and ends the loop, and
        // gcount still tells how many bytes arrived.
        in.read(reinterpret_cast<char*>(m_input.get()), static_cast<std::streamsize>(kSlice));
        const std::size_t n = m_cipher->Update(
            std::span<const std::uint8_t>(m_input.get(), static_cast<std::size_t>(in.gcount())), room);
        if (!m_out.write(reinterpret_cast<const char*>(m_output.get()), static_cast<std::streamsize>(n)))
            return {Failure::Write, m_temporary};
        m_digest->Update(std::span<const std::uint8_t>(m_output.get(), n));
    }
    // The loop also ends on a read error; only the end of the file means the part was read whole.
    if (!in.eof())
        return {Failure::Read, source};
    return {};
}

} // namespace zorvane

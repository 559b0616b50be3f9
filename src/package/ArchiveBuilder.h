#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvane {

namespace protocol {
class PackageCipher;
class PartDigest;
} // namespace protocol

// Deciphers the parts of a package, in order, into the archive's temporary file (or hands the
// deciphered bytes, in order, to a sink) on threads of its own, so that a part is deciphered while the ones
// after it are still on their way. The cipher's chaining runs on from one part into the next, as if they were
// one file. One thread reads the parts and writes the archive in order; the block cipher, the slow stage,
// runs on slices of the stream on several. The threads touch nothing but these files: the window stays with
// the caller.
class ArchiveBuilder
{
public:
    enum class Failure
    {
        None,
        Create,  // the temporary file could not be made
        Missing, // a source is not there
        Read,    // a source could not be read to its end
        Write,   // the temporary file could not be written
        Threads, // a thread could not be started
    };
    struct Outcome
    {
        Failure What = Failure::None;
        std::filesystem::path File; // the file it failed on
        std::string Sha256;         // of the whole archive, lower-case hex; taken as it is written
        std::error_code Error;      // the system's reason, when it gave one
        std::uint64_t Bytes = 0;    // of the whole archive
        bool Ok() const { return What == Failure::None; }
    };

    // Starts a thread; the system may refuse (std::system_error). Tests make it refuse.
    using ThreadStart = std::function<std::thread(std::function<void()>)>;

    // Takes the deciphered bytes in order, on the builder's thread; false when it wants no more
    // (the rest is still deciphered, for the digest).
    using Sink = std::function<bool(std::span<const std::uint8_t>)>;

    // `threads`: how many slices are deciphered at once; 0 for one per processor, up to 4.
    ArchiveBuilder(std::filesystem::path temporary, const std::string& keyText, unsigned threads = 0,
                   const ThreadStart& start = {});
    // The same into a sink: no file is written.
    ArchiveBuilder(Sink sink, const std::string& keyText, unsigned threads = 0,
                   const ThreadStart& start = {});
    // Stops the thread; a temporary file that was not finished is deleted.
    ~ArchiveBuilder();
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    // The next source, after all those added before it.
    void Add(std::filesystem::path source);
    // No more sources: waits until all are deciphered and the temporary file is closed, calling
    // `idle` every few milliseconds meanwhile (it may throw: the thread is stopped then).
    Outcome Finish(const std::function<void()>& idle);

private:
    // A slice of the cipher stream, whole blocks, and what it deciphers to.
    struct Slice
    {
        std::unique_ptr<std::uint8_t[]> Input;
        std::unique_ptr<std::uint8_t[]> Output;
        std::size_t Size = 0;
        std::array<std::uint8_t, 16> Previous{}; // the cipher block before it
        bool Done = false;
    };

    void Start(unsigned threads, const ThreadStart& start);
    bool Put(std::span<const std::uint8_t> plain);
    void Run();
    void Work();
    Outcome Read(const std::filesystem::path& source);
    Outcome Close();
    // The reader's steps give false when they cannot go on: `failure` says why, or is fine when
    // the builder is stopped.
    // A slice to fill: a spare one, a new one, or the oldest once it is written.
    bool Take(Outcome& failure);
    // Hands the slice being filled to the workers.
    void Submit();
    // Waits for the oldest slice handed on and writes it.
    bool WriteOldest(Outcome& failure);
    bool Stopped();

    std::filesystem::path m_temporary;
    std::unique_ptr<protocol::PackageCipher> m_cipher;
    std::unique_ptr<protocol::PartDigest> m_digest;
    std::ofstream m_out;
    Sink m_sink;             // instead of the file, when given
    bool m_sinkFull = false; // it wants no more
    std::uint64_t m_bytes = 0;
    bool m_finished = false; // the temporary file is whole and stays

    // Reader's side: the slice being filled and the last cipher block handed on.
    std::unique_ptr<Slice> m_filling;
    std::array<std::uint8_t, 16> m_lastCipher{};
    std::vector<std::unique_ptr<Slice>> m_spare;
    std::size_t m_slots = 0; // slices that may exist at once
    std::size_t m_made = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::filesystem::path> m_queue;
    std::deque<Slice*> m_work;                  // to decipher, oldest first
    std::deque<std::unique_ptr<Slice>> m_order; // handed on and not yet written, oldest first
    bool m_closing = false;                     // no more sources come
    bool m_stop = false;                        // give up now
    bool m_done = false;                        // the thread has finished its work
    Outcome m_outcome;
    std::vector<std::thread> m_workers;
    std::thread m_thread; // last: it starts once everything above is there
};

} // namespace zorvane

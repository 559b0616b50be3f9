#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zorvane {

namespace protocol {
class PackageCipher;
class PartDigest;
} // namespace protocol

// Deciphers the parts of a package, in order, into the archive's temporary file on a thread of
// its own, so that a part is deciphered while the ones after it are still on their way. The
// cipher's chaining runs on from one part into the next, as if they were one file. The thread
// touches nothing but these files: the window stays with the caller.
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
    };
    struct Outcome
    {
        Failure What = Failure::None;
        std::filesystem::path File; // the file it failed on
        std::string Sha256;         // of the whole archive, lower-case hex; taken as it is written
        bool Ok() const { return What == Failure::None; }
    };

    ArchiveBuilder(std::filesystem::path temporary, const std::string& keyText);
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
    void Run();
    Outcome Decipher(const std::filesystem::path& source);

    std::filesystem::path m_temporary;
    std::unique_ptr<protocol::PackageCipher> m_cipher;
    std::unique_ptr<protocol::PartDigest> m_digest;
    std::ofstream m_out;
    std::unique_ptr<std::uint8_t[]> m_input;
    std::unique_ptr<std::uint8_t[]> m_output;
    bool m_finished = false; // the temporary file is whole and stays

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::filesystem::path> m_queue;
    bool m_closing = false; // no more sources come
    bool m_stop = false;    // give up now
    bool m_done = false;    // the thread has finished its work
    Outcome m_outcome;
    std::thread m_thread; // last: it starts once everything above is there
};

} // namespace zorvane

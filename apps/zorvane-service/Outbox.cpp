/*
 * Writes a message as a text file of its own in the outbox folder: header lines, a blank line,
 * then the body.
 */
#include "Outbox.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <botan/auto_rng.h>
#include <botan/hex.h>

#include <chrono>
#include <fstream>

namespace zorvane::service {

namespace fs = std::filesystem;

Outbox::Outbox(fs::path folder) : m_folder(std::move(folder)) {}

fs::path Outbox::Send(std::string_view to, std::string_view subject, std::string_view body)
{
    std::error_code ec;
    // The error codes here are not looked at; a folder that could not be made shows when the file
    // fails to open.
    fs::create_directories(m_folder, ec);
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace, ec);

    // Four random bytes, eight hex digits, keep apart messages sent within the same millisecond.
    Botan::AutoSeeded_RNG rng;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Time first so that a listing shows the messages in the order they were sent.
    const fs::path file =
        m_folder / (std::to_string(now) + "-" + Botan::hex_encode(rng.random_vec(4), false) + ".txt");
    {
        std::ofstream out(file, std::ios::binary);
        if (!out)
            throw IoError("cannot write " + paths::ToUtf8(file));
        // The mode is narrowed while the file is still empty, before the text goes in.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
        out << "To: " << to << "\r\nSubject: " << subject << "\r\n\r\n" << body;
        // Flushing here reports a failed write, which the stream's destructor would swallow.
        if (!out.flush())
            throw IoError("cannot write " + paths::ToUtf8(file));
    }
    return file;
}

} // namespace zorvane::service

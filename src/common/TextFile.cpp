/*
 * Writes and reads small text files through binary streams, so line ends reach the disk exactly as
 * the code gives them. The two writers and ReadAll clear errno, open a stream, check it and leave
 * every failure to one helper that throws IoError. ReadNamedValue builds on ReadAll but turns its
 * failure into an empty value.
 */
#include "common/TextFile.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zorvane::textfile {

namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& file)
{
    // Copied first, because building the message may itself change errno.
    const int err = errno;
    std::string message = std::string("Cannot ") + what + " \"" + paths::ToUtf8(file) + "\"";
    if (err != 0)
        message += ": " + std::string(std::strerror(err));
    throw IoError(message);
}

} // namespace

void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines)
{
    // Cleared so that Fail cannot report a stale code from an earlier call.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        Fail("create", file);
    for (const auto& line : lines)
        out << line << "\r\n";
    // Closing flushes buffered text, so a full disk may show up only here; the check has to
    // follow.
    out.close();
    if (!out)
        Fail("write", file);
}

void AppendLine(const std::filesystem::path& file, std::string_view line)
{
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out)
        Fail("open", file);
    out << line << "\r\n";
    out.close();
    if (!out)
        Fail("write", file);
}

std::string ReadAll(const std::filesystem::path& file)
{
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        Fail("read", file);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        Fail("read", file);
    return buffer.str();
}

std::string ReadNamedValue(const std::filesystem::path& file, std::string_view name)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {};
    std::string content;
    try {
        content = ReadAll(file);
    } catch (const IoError&) {
        return {};
    }
    for (const auto& line : text::SplitLines(content)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Only the first "=" splits: "a=1=2" gives "1=2" for "a".
        if (text::EqualsIgnoreAsciiCase(line.substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return {};
}

} // namespace zorvane::textfile

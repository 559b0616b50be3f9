/*
 * Writes ZIP archives from a folder or a single file and reads back their entry names, both
 * through libarchive. Make opens the output and hands a folder to AddFolder, which recurses and
 * passes what it finds to AddEntry; a single file goes straight to AddEntry. One archive handle
 * travels through these calls, and the entries land in the order in which it is given them.
 * Failures end as exceptions, while the unique_ptr deleters free the libarchive handles on every
 * way out.
 */
#include "ZipMaker.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <type_traits>

namespace zorvane::service {

namespace fs = std::filesystem;

namespace {

struct WriterCloser
{
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ReaderCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive takes a file name in the system's own characters: wide ones on Windows.
template <typename Path> int OpenForWriting(archive* a, const Path& file)
{
    if constexpr (std::is_same_v<typename Path::value_type, wchar_t>)
        return archive_write_open_filename_w(a, file.c_str());
    else
        return archive_write_open_filename(a, file.c_str());
}

template <typename Path> int OpenForReading(archive* a, const Path& file)
{
    if constexpr (std::is_same_v<typename Path::value_type, wchar_t>)
        return archive_read_open_filename_w(a, file.c_str(), 1 << 16);
    else
        return archive_read_open_filename(a, file.c_str(), 1 << 16);
}

// Appends libarchive's own message when the handle has one. The text belongs to the handle, so it
// is copied into the exception before unwinding frees that handle.
[[noreturn]] void Fail(archive* a, const std::string& what)
{
    const char* message = a ? archive_error_string(a) : nullptr;
    throw ArchiveError(what + (message ? std::string(": ") + message : std::string()));
}

void AddEntry(archive* zip, const fs::path& file, const std::string& name, bool isFolder)
{
    std::error_code ec;
    const fs::perms permissions = fs::status(file, ec).permissions();
    const auto modified = fs::last_write_time(file, ec);
    // A folder has no data, so its size is 0. The size is settled here because the header that
    // carries it is written before the first data byte.
    const uintmax_t size = isFolder || ec ? 0 : fs::file_size(file, ec);
    if (ec)
        throw IoError("cannot read " + paths::ToUtf8(file));
    // The file clock's epoch differs between standard libraries, so the time goes through the
    // system clock to become the Unix seconds that libarchive expects.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(modified).time_since_epoch());
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    // The trailing slash marks a folder in a ZIP: "bin" is stored as "bin/". The temporary string
    // lives until the call returns, by which time libarchive has copied it.
    archive_entry_set_pathname_utf8(entry.get(), isFolder ? (name + "/").c_str() : name.c_str());
    archive_entry_set_filetype(entry.get(), isFolder ? AE_IFDIR : AE_IFREG);
    // The execute bits matter: stand-in programs must still start after unpacking.
    archive_entry_set_perm(entry.get(), static_cast<unsigned>(permissions) & 07777);
    archive_entry_set_mtime(entry.get(), static_cast<time_t>(seconds.count()), 0);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    if (archive_write_header(zip, entry.get()) != ARCHIVE_OK)
        Fail(zip, "cannot add " + name);
    if (isFolder)
        return;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw IoError("cannot read " + paths::ToUtf8(file));
    std::vector<char> buffer(1 << 16);
    // The last read normally comes up short and sets the stream's fail state, yet gcount still
    // tells how much arrived. A file of 70000 bytes gives 65536, then 4464, and the loop ends. An
    // empty file writes nothing.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0 && archive_write_data(zip, buffer.data(), static_cast<size_t>(got)) < 0)
            Fail(zip, "cannot add " + name);
    }
    // Reaching the end sets eof and fail but not bad, so this catches only a real read error.
    if (in.bad())
        throw IoError("cannot read " + paths::ToUtf8(file));
}

// The prefix is empty at the top and otherwise ends in "/". A folder's own entry comes before its
// content: "bin" holding "tool", next to "readme.txt", gives bin/, bin/tool, readme.txt.
void AddFolder(archive* zip, const fs::path& folder, const std::string& prefix)
{
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry);
    // A directory iterator promises no order, so sorting is what makes the entry order repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        const std::string name = prefix + paths::ToUtf8(entry.path().filename());
        // Tested first because is_directory and is_regular_file follow links; a link to a parent
        // folder would otherwise recurse without end.
        if (entry.is_symlink())
            continue;
        if (entry.is_directory()) {
            AddEntry(zip, entry.path(), name, true);
            AddFolder(zip, entry.path(), name + "/");
        } else if (entry.is_regular_file()) {
            AddEntry(zip, entry.path(), name, false);
        }
    }
}

} // namespace

void ZipMaker::Make(const fs::path& source, const fs::path& zipFile)
{
    // A missing path yields a "not found" status instead of an exception, so it reaches the
    // IoError below, before the output file is created.
    const auto status = fs::status(source);
    if (!fs::is_directory(status) && !fs::is_regular_file(status))
        throw IoError("no such folder or file: " + paths::ToUtf8(source));

    std::unique_ptr<archive, WriterCloser> zip(archive_write_new());
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_set_options(zip.get(), "zip:compression=deflate") != ARCHIVE_OK ||
        // Names beyond ASCII carry the archive's UTF-8 flag, so that any reader takes them as UTF-8.
        archive_write_set_options(zip.get(), "zip:hdrcharset=UTF-8") != ARCHIVE_OK)
        Fail(zip.get(), "cannot set up a ZIP archive");
    if (OpenForWriting(zip.get(), zipFile) != ARCHIVE_OK)
        Fail(zip.get(), "cannot create " + paths::ToUtf8(zipFile));
    if (fs::is_directory(status))
        AddFolder(zip.get(), source, "");
    else
        AddEntry(zip.get(), source, paths::ToUtf8(source.filename()), false);
    // Closing writes the ZIP's central directory, so it can fail on its own. The deleter would
    // close too, but would drop the result.
    if (archive_write_close(zip.get()) != ARCHIVE_OK)
        Fail(zip.get(), "cannot finish " + paths::ToUtf8(zipFile));
}

std::vector<std::string> ZipMaker::List(const fs::path& zipFile)
{
    std::unique_ptr<archive, ReaderCloser> zip(archive_read_new());
    archive_read_support_format_zip(zip.get());
    if (OpenForReading(zip.get(), zipFile) != ARCHIVE_OK)
        Fail(zip.get(), "cannot read the archive " + paths::ToUtf8(zipFile));
    std::vector<std::string> names;
    archive_entry* entry = nullptr;
    int result = ARCHIVE_OK;
    // The entry belongs to the reader and is reused for the next header, so its name is copied at
    // once. Any result but ARCHIVE_OK ends the loop, and only the end of the archive counts as
    // success after it.
    while ((result = archive_read_next_header(zip.get(), &entry)) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname_utf8(entry);
        // The UTF-8 form is null when the stored name cannot be converted; the raw name then
        // stands in. An entry without either still gets its place in the list, as an empty string.
        if (!name)
            name = archive_entry_pathname(entry);
        names.emplace_back(name ? name : "");
        archive_read_data_skip(zip.get());
    }
    if (result != ARCHIVE_EOF)
        Fail(zip.get(), "cannot read the archive " + paths::ToUtf8(zipFile));
    return names;
}

} // namespace zorvane::service

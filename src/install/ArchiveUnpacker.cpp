/*
 * Streams a ZIP archive through two libarchive handles, one reading entries and the other creating
 * them on disk. Each entry name passes through SafeEntryPath and is rebased below the output
 * folder; header, data blocks and the finishing call then follow in that order. Failing to open
 * the archive or to read its first header throws ArchiveError. Any later problem ends the loop and
 * comes back in the Result, while entries already extracted stay on disk.
 */
#include "install/ArchiveUnpacker.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace zorvane {

namespace {

struct ReadCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
// Freeing also closes the disk writer, which is when libarchive applies folder attributes it had
// postponed.
struct WriteCloser
{
    void operator()(archive* a) const { archive_write_free(a); }
};

// The error string may be null, and a std::string must not be built from a null pointer.
std::string ErrorOf(archive* a, const char* fallback)
{
    const char* message = archive_error_string(a);
    return message != nullptr ? message : fallback;
}

} // namespace

// Works on the text alone, without touching the disk. "a\b/./c" becomes a/b/c, while "/a", "C:a"
// and "a/../b" give an empty path; the last is refused although it would stay inside.
std::filesystem::path ArchiveUnpacker::SafeEntryPath(const std::string& entryName)
{
    std::string name = entryName;
    // Archives made on Windows may use backslashes.
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    if (name.empty() || name.front() == '/' || (name.size() >= 2 && name[1] == ':'))
        return {};
    std::filesystem::path relative;
    size_t start = 0;
    // The "<=" lets a trailing slash end cleanly: for "a/" the first pass takes "a" and sets start
    // to 2, the second sees an empty element and sets start to 3.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string element = name.substr(start, end - start);
        if (element == "..")
            return {};
        if (!element.empty() && element != ".")
            relative /= paths::FromUtf8(element);
        start = end + 1;
    }
    return relative;
}

ArchiveUnpacker::Result ArchiveUnpacker::UnpackArchive(const std::filesystem::path& archivePath,
                                                       const std::filesystem::path& outputFolder,
                                                       const Progress& progress)
{
    std::error_code ec;
    // A missing file passes this check and is reported by the open call below. The error_code
    // overloads keep the queries themselves from throwing.
    if (std::filesystem::is_regular_file(archivePath, ec) && std::filesystem::file_size(archivePath, ec) == 0)
        throw ArchiveError("Cannot read the archive \"" + paths::ToUtf8(archivePath) +
                           "\": the file is empty");

    std::unique_ptr<archive, ReadCloser> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
#ifdef _WIN32
    const int opened = archive_read_open_filename_w(reader.get(), archivePath.c_str(), 64 * 1024);
#else
    const int opened = archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024);
#endif
    if (opened != ARCHIVE_OK)
        throw ArchiveError("Cannot open the archive \"" + paths::ToUtf8(archivePath) +
                           "\": " + ErrorOf(reader.get(), "unknown error"));

    std::unique_ptr<archive, WriteCloser> writer(archive_write_disk_new());
    // ARCHIVE_EXTRACT_UNLINK removes an existing file before creating its successor instead of
    // overwriting it in place. ARCHIVE_EXTRACT_PERM is not set, so the umask still reduces the
    // modes chosen below.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_UNLINK);

    Result result;
    bool first = true;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // The error codes of libarchive are negative and fall with severity, so a plain warning
        // passes and only real failures stop here.
        if (status < ARCHIVE_WARN) {
            const std::string error = ErrorOf(reader.get(), "unreadable entry");
            // Failing before the first entry means the directory itself is unreadable.
            if (first)
                throw ArchiveError("Cannot read the archive \"" + paths::ToUtf8(archivePath) +
                                   "\": " + error);
            result.Error = error;
            return result;
        }
        first = false;

        const std::string name =
            archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
        const auto type = archive_entry_filetype(entry);
        const auto relative = SafeEntryPath(name);
        // A hard link can carry the type of a regular file, hence its own test. A name such as
        // "./" is refused too, since nothing remains of it.
        if (relative.empty() || (type != AE_IFREG && type != AE_IFDIR) ||
            archive_entry_hardlink(entry) != nullptr) {
            result.Error = "Refused archive entry \"" + name + "\": it would leave the target folder";
            return result;
        }

        const std::filesystem::path target = outputFolder / relative;
#ifdef _WIN32
        archive_entry_copy_pathname_w(entry, target.c_str());
#else
        archive_entry_set_pathname(entry, target.c_str());
#endif
        // Packages carry no meaningful owners or odd permissions.
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        // Any execute bit in the entry makes the file 0755, so 0700 becomes 0755 and 0600 becomes
        // 0644. Folders need the bit to be entered.
        archive_entry_set_perm(entry, (type == AE_IFDIR || executable) ? 0755 : 0644);

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            result.Error = ErrorOf(writer.get(), "cannot create entry") + std::string(" (") + name + ")";
            return result;
        }
        if (type == AE_IFREG && archive_entry_size(entry) != 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                if (r < ARCHIVE_WARN) {
                    result.Error =
                        ErrorOf(reader.get(), "cannot read entry data") + std::string(" (") + name + ")";
                    return result;
                }
                // The block belongs to the reader and is valid only until its next read, so it is
                // written at once, at the offset the reader gave.
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                    result.Error =
                        ErrorOf(writer.get(), "cannot write entry data") + std::string(" (") + name + ")";
                    return result;
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            result.Error = ErrorOf(writer.get(), "cannot finish entry") + std::string(" (") + name + ")";
            return result;
        }
        ++result.Entries;
        if (progress)
            progress();
    }
    result.Ok = true;
    return result;
}

} // namespace zorvane

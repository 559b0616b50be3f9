/*
 * Fetches a package in numbered parts, joins them, deciphers the result into a ZIP archive and
 * unpacks that beside the download. DownloadComponent drives these steps in order and stops at the
 * first that fails, usually by returning false, though reading the index or merging can throw
 * IoError. Part 0 is an index whose line count gives the number of data parts. Finished parts stay
 * on disk when a download aborts, so a later call fetches just the missing ones. Long loops call
 * the view's Pump to keep the window responsive.
 */
#include "install/Downloader.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "install/ArchiveUnpacker.h"
#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"

#include <fstream>
#include <thread>
#include <vector>

namespace zorvane {

using protocol::PackageNaming;

namespace {

// An index line names a file next to the download only when it is a bare file name.
bool IsBareFileName(const std::string& line)
{
    // The colon is refused too, because on Windows it introduces a drive or an alternate stream.
    return !line.empty() && line != "." && line != ".." && line.find_first_of("/\\:") == std::string::npos;
}

// A file that does not exist is no error here, so callers may use it for files that were perhaps
// never created.
void RemoveQuietly(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

} // namespace

Downloader::Downloader(DownloadView& view, EventLog& log, Prompter& prompter, PartFetcher& fetcher,
                       LogStyle style)
    : m_view(view), m_log(log), m_prompter(prompter), m_fetcher(fetcher), m_style(style)
{}

// DownloadFile only adds to this counter, across parts and retries; here it starts again at zero.
void Downloader::ResetReceivedBytes()
{
    m_received = 0;
    m_view.SetReceivedBytes(m_received);
}

void Downloader::Pause(std::chrono::milliseconds duration)
{
    // A wait function, when set, replaces the real delay entirely, including the pumping below.
    if (m_wait) {
        m_wait(duration);
        return;
    }
    // Short slices so the window keeps repainting while we wait.
    const auto until = std::chrono::steady_clock::now() + duration;
    // The steady clock ignores changes of the system time. A pause of 500 ms takes about 25 slices
    // and may overrun by part of one.
    while (std::chrono::steady_clock::now() < until) {
        m_view.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Downloading, merging and cleaning up all derive part names here, so they must keep agreeing for
// a resumed download to find its parts.
std::filesystem::path Downloader::PartFile(const std::filesystem::path& downloadFile, unsigned part)
{
    // Appended rather than `"." + PartNumber(...)`: GCC 12 at -O3 misreads that as an
    // overlapping copy (-Wrestrict) and fails the -Werror build.
    std::string extension = ".";
    extension += PackageNaming::PartNumber(part);
    return paths::FromUtf8(PackageNaming::WithExtension(paths::ToUtf8(downloadFile), extension));
}

std::filesystem::path Downloader::LocalDownloadFile(const std::filesystem::path& targetFolder,
                                                    const std::string& fileId)
{
    // The literals stand for two backslashes and one: a doubled backslash left in the name
    // collapses to a single one.
    const std::string name = text::ReplaceAll(PackageNaming::LastPathElement(fileId), "\\\\", "\\");
    return targetFolder / paths::FromUtf8(name);
}

// Returns true only when the archive was unpacked completely. A failure while fetching leaves the
// finished parts for the next call, but once the parts are joined they are gone, so a failure in
// deciphering or unpacking means downloading everything again.
bool Downloader::DownloadComponent(const std::string& serviceBase, const std::string& componentName,
                                   std::string fileId, const std::string& version,
                                   const std::string& subVersion, const std::string& key,
                                   const std::filesystem::path& targetFolder)
{
    // An empty id ends here without a message; front() below depends on this check.
    if (fileId.empty())
        return false;
    if (fileId.front() == '/')
        fileId.erase(0, 1);
    // Without an extension the part names would cut at an earlier "."; with ".zip" the archive
    // would overwrite the download.
    if (!PackageNaming::IsAcceptableFileId(fileId)) {
        m_view.ShowLine("Refused file id \"" + fileId + "\": it needs an extension other than .zip");
        return false;
    }

    const std::string address =
        PackageNaming::ComponentAddress(serviceBase, componentName, version, subVersion, fileId);
    const auto downloadFile = LocalDownloadFile(targetFolder, fileId);
    const auto archive = paths::FromUtf8(PackageNaming::WithExtension(paths::ToUtf8(downloadFile), ".zip"));

    const std::string folderText = paths::WithoutTrailingSeparator(paths::ToUtf8(targetFolder));
    m_log.LogLine("md 4", folderText);
    m_log.CreateFolder(folderText);
    std::error_code ec;
    // The folder itself is tested, so one that already existed passes just like a new one.
    if (!std::filesystem::is_directory(targetFolder, ec)) {
        m_prompter.Inform(kCreateFolderId, "Could not create " + paths::WithTrailingSeparator(targetFolder) +
                                               ". Please run the installer with sufficient rights.");
        return false;
    }

    if (!DownloadParts(address, downloadFile))
        return false;
    Pause(std::chrono::milliseconds(500));

    m_view.ShowLine("Verifying download " + paths::ToUtf8(downloadFile));
    bool installed = DecipherDownload(downloadFile, archive, protocol::PackageCipher::KeyText(key, version));
    if (installed) {
        m_view.ShowLine("Installing...");
        installed = UnpackArchive(archive, downloadFile.parent_path());
    }
    // Both files go whether or not the installation worked; what was extracted stays.
    RemoveQuietly(downloadFile);
    RemoveQuietly(archive);
    return installed;
}

// Fetches the index first and then as many parts as it has lines: three lines mean parts 0 to 3.
// An empty joinedFile means that the parts are joined into downloadFile itself.
bool Downloader::DownloadParts(const std::string& address, const std::filesystem::path& downloadFile,
                               const std::filesystem::path& joinedFile)
{
    // Provisional until the index part says how many data parts there are.
    unsigned count = 99;
    std::vector<std::string> indexLines;
    for (unsigned part = 0; part <= count; ++part) {
        const auto partFile = PartFile(downloadFile, part);
        std::error_code ec;
        // A part from an earlier call can be taken as whole because DownloadFile gives a body its
        // final name only after a successful fetch.
        if (std::filesystem::is_regular_file(partFile, ec)) {
            m_view.ShowLine(paths::ToUtf8(partFile) + " skipped");
        } else if (!DownloadFile(PackageNaming::PartName(address, part), partFile)) {
            m_view.ShowLine("Download aborted due to too many retries. Please try again later.");
            return false;
        }
        if (part == 0) {
            indexLines = text::SplitLines(textfile::ReadAll(partFile));
            // Checked before the cast and before count is set, so an oversized index never steers
            // the loop.
            if (indexLines.size() > kMaxParts) {
                m_view.ShowLine("The index " + paths::ToUtf8(partFile) + " lists too many parts");
                return false;
            }
            // The loop condition reads the new count on its next pass; with an empty index the
            // loop ends after part 0.
            count = static_cast<unsigned>(indexLines.size());
        }
        m_view.SetPartProgress(part, count);
        m_view.Pump();
    }

    if (!MergeParts(downloadFile, count, joinedFile.empty() ? downloadFile : joinedFile))
        return false;
    // The lines were kept in memory because MergeParts has already deleted the index file. Lines
    // that are not bare names are skipped, which keeps the removal inside the download's folder.
    for (const auto& line : indexLines) {
        if (IsBareFileName(line))
            RemoveQuietly(downloadFile.parent_path() / paths::FromUtf8(line));
    }
    return true;
}

// Returns true only when a response with a status from 100 to 299 arrived and its body has been
// renamed to partFile.
bool Downloader::DownloadFile(const std::string& address, const std::filesystem::path& partFile)
{
    m_view.ShowLine("download ==>" + paths::ToUtf8(partFile));
    m_log.LogToFile("download " + address + (m_style == LogStyle::Release ? "==>  " : " to ") +
                    paths::ToUtf8(partFile));

    // The body goes to a temporary name first: a part file on disk is always a whole part.
    const auto partial = std::filesystem::path(partFile).concat(".partial");
    const auto onBytes = [this](std::uint64_t bytes) {
        m_received += bytes;
        m_view.SetReceivedBytes(m_received);
        m_view.Pump();
    };

    PartFetcher::Result result;
    // Only a missing response is retried, after 500 ms and then 1000 ms. Any response ends the
    // loop, so a 404 fails below without another attempt.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1)
            Pause(std::chrono::milliseconds(attempt == 2 ? 500 : 1000));
        result = m_fetcher.Fetch(address, partial, onBytes);
        if (attempt > 1)
            m_view.ShowLine("retry attempt " + std::to_string(attempt));
        if (result.Responded)
            break;
    }

    if (!result.Responded || result.Status < 100 || result.Status > 299) {
        RemoveQuietly(partial);
        return false;
    }
    std::error_code ec;
    // Both names lie in the same folder, so this is a plain rename rather than a copy between
    // volumes.
    std::filesystem::rename(partial, partFile, ec);
    if (ec) {
        RemoveQuietly(partial);
        m_view.ShowLine("download failed due to code " + std::to_string(result.Status));
        return false;
    }
    return true;
}

// Checks that every data part exists before creating the joined file, so a missing part leaves any
// existing file untouched. The parts are deleted only after the joined file has been closed
// without error; an IoError leaves them in place for another try.
bool Downloader::MergeParts(const std::filesystem::path& downloadFile, unsigned count,
                            const std::filesystem::path& joinedFile)
{
    m_view.ShowLine("merging... ");
    for (unsigned part = 1; part <= count; ++part) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(PartFile(downloadFile, part), ec)) {
            m_view.ShowLine("Part " + paths::ToUtf8(PartFile(downloadFile, part)) + " is missing");
            return false;
        }
    }

    {
        std::ofstream out(joinedFile, std::ios::binary | std::ios::trunc);
        if (!out)
            throw IoError("Cannot create \"" + paths::ToUtf8(joinedFile) + "\"");
        std::vector<char> buffer(1 << 20);
        // Starts at 1, since part 0 holds the index and not package data.
        for (unsigned part = 1; part <= count; ++part) {
            std::ifstream in(PartFile(downloadFile, part), std::ios::binary);
            while (in) {
                // The last read usually falls short and fails the stream, but gcount() still tells
                // how much arrived, so the write comes before the next test. A part of 2.5 MiB
                // gives blocks of 1, 1 and 0.5 MiB.
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                out.write(buffer.data(), in.gcount());
            }
            // bad() rather than fail(), because reaching the end of a part sets the fail bit as
            // well.
            if (in.bad() || !out)
                throw IoError("Cannot join the parts into \"" + paths::ToUtf8(joinedFile) + "\"");
            m_view.Pump();
        }
        out.close();
        if (!out)
            throw IoError("Cannot write \"" + paths::ToUtf8(joinedFile) + "\"");
    }
    for (unsigned part = 0; part <= count; ++part)
        RemoveQuietly(PartFile(downloadFile, part));
    return true;
}

// The result speaks for the file streams alone; whether the deciphered bytes form a readable ZIP
// archive shows when UnpackArchive opens it.
bool Downloader::DecipherDownload(const std::filesystem::path& downloadFile,
                                  const std::filesystem::path& archive, const std::string& keyText)
{
    bool ok = true;
    {
        // The enclosing block closes both streams before the caller unpacks the archive and
        // deletes the files, which Windows normally refuses for open ones.
        std::ifstream in(downloadFile, std::ios::binary);
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        if (!in || !out) {
            ok = false;
        } else {
            protocol::PackageCipher cipher(keyText, protocol::PackageCipher::Direction::Decipher);
            std::vector<char> input(1 << 20);
            std::vector<std::uint8_t> output;
            // clear() keeps the capacity, so the vector is not reallocated as long as a chunk
            // yields at most one cipher block more than went in.
            output.reserve(input.size() + protocol::PackageCipher::kBlockSize);
            while (in && out) {
                in.read(input.data(), static_cast<std::streamsize>(input.size()));
                output.clear();
                // When the file size is a multiple of 1 MiB, the last pass hands over an empty
                // span.
                cipher.Update(std::span(reinterpret_cast<const std::uint8_t*>(input.data()),
                                        static_cast<size_t>(in.gcount())),
                              output);
                out.write(reinterpret_cast<const char*>(output.data()),
                          static_cast<std::streamsize>(output.size()));
                m_view.Pump();
            }
            output.clear();
            // Must follow the last Update and precede close(), so that the cipher's remaining
            // output still reaches the archive.
            cipher.Finish(output);
            out.write(reinterpret_cast<const char*>(output.data()),
                      static_cast<std::streamsize>(output.size()));
            out.close();
            // Evaluated after close(), so an error while flushing the last bytes counts too.
            ok = !in.bad() && static_cast<bool>(out);
        }
    }
    if (!ok) {
        m_prompter.Inform(kFileIoErrorId, "File IO error");
        return false;
    }
    m_view.ShowLine("File verified.");
    return true;
}

// Brings the two ways in which ArchiveUnpacker reports failure, an exception and a Result that is
// not Ok, down to one line in the view and a false return.
bool Downloader::UnpackArchive(const std::filesystem::path& archive,
                               const std::filesystem::path& outputFolder)
{
    m_view.SetBusy(false);
    ArchiveUnpacker::Result result;
    try {
        result = ArchiveUnpacker::UnpackArchive(archive, outputFolder, [this] {
            m_view.UnpackStep();
            m_view.Pump();
        });
    } catch (const ArchiveError& error) {
        // A package that cannot be read fails its component, not the whole sequence.
        m_view.ShowLine(error.what());
        return false;
    }
    if (!result.Ok) {
        m_view.ShowLine("Extraction failed: " + result.Error);
        return false;
    }
    return true;
}

// DownloadComponent does not raise this message itself; it returns false and leaves the choice to
// its caller.
void Downloader::ShowDownloadError()
{
    m_prompter.Inform(
        kDownloadErrorId,
        "Download error\nPlease verify your internet connection, after several retries we could not "
        "download one of more files.\n\nYou can retry downloading the missing files any time");
}

} // namespace zorvane

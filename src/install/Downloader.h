#pragma once

#include "install/DownloadView.h"
#include "install/PartFetcher.h"
#include "shell/EventLog.h"
#include "shell/Prompter.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zorvane {

// Brings one package from the download area: index part and data parts (reusing parts already
// on disk), joined, deciphered into a ZIP archive and unpacked. The release window and the module
// window each own one, with their own received-byte counter.
class Downloader
{
public:
    // How the log file names the local file: the release window writes "==>  ", the module
    // window " to ".
    enum class LogStyle
    {
        Release,
        Module,
    };

    using Wait = std::function<void(std::chrono::milliseconds)>;

    Downloader(DownloadView& view, EventLog& log, Prompter& prompter, PartFetcher& fetcher, LogStyle style);

    // A release component into target folder T. False on any failure (after its own line or box).
    bool DownloadComponent(const std::string& serviceBase, const std::string& componentName,
                           std::string fileId, const std::string& version, const std::string& subVersion,
                           const std::string& key, const std::filesystem::path& targetFolder);

    // Every part of `address` on disk (fetching the missing ones) and joined into D, or into
    // `joinedFile` when given (the parts are still named after D).
    bool DownloadParts(const std::string& address, const std::filesystem::path& downloadFile,
                       const std::filesystem::path& joinedFile = {});
    bool DownloadFile(const std::string& address, const std::filesystem::path& partFile);
    // Joins exactly the data parts 1..count of D into `joinedFile` and removes the part files.
    bool MergeParts(const std::filesystem::path& downloadFile, unsigned count,
                    const std::filesystem::path& joinedFile);
    bool DecipherDownload(const std::filesystem::path& downloadFile, const std::filesystem::path& archive,
                          const std::string& keyText);
    bool UnpackArchive(const std::filesystem::path& archive, const std::filesystem::path& outputFolder);
    void ShowDownloadError();

    // The local file of part k of download file D: D with its extension replaced by ".%03u".
    static std::filesystem::path PartFile(const std::filesystem::path& downloadFile, unsigned part);
    // T + the last path element of the file id, doubled backslashes made single.
    static std::filesystem::path LocalDownloadFile(const std::filesystem::path& targetFolder,
                                                   const std::string& fileId);

    std::uint64_t ReceivedBytes() const { return m_received; }
    void ResetReceivedBytes();

    // Pauses between attempts; tests may shorten them. The default keeps the window alive.
    void SetWait(Wait wait) { m_wait = std::move(wait); }

    static constexpr unsigned kMaxParts = 100000;
    static constexpr const char* kFileIoErrorId = "file-io-error";
    static constexpr const char* kCreateFolderId = "create-folder";
    static constexpr const char* kDownloadErrorId = "download-error";

private:
    void Pause(std::chrono::milliseconds duration);

    DownloadView& m_view;
    EventLog& m_log;
    Prompter& m_prompter;
    PartFetcher& m_fetcher;
    LogStyle m_style;
    std::uint64_t m_received = 0;
    Wait m_wait;
};

} // namespace zorvane

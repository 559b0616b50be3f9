#pragma once

#include "ModuleRecord.h"
#include "ReleaseRecord.h"

#include "protocol/TrustedKeys.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::service {

class CatalogueStore;
class PublishStaging;

// Turns a folder or a ZIP archive into what the installer downloads: the ZIP archive
// enciphered with a fresh random key, cut into data parts, plus the index part (".000") that
// names them; then records it in the catalogue. Files are streamed, so memory stays fixed
// whatever the size of the package. A publish is all or nothing, also when the process is killed
// (see PublishStaging).
class PackagePublisher
{
public:
    static constexpr uint64_t kDefaultPartSize = 8ull * 1024 * 1024;

    struct ComponentSource
    {
        std::filesystem::path Source; // a folder, a file, or a ".zip" archive taken as it is
        std::string Version;          // "VID.SUBVID"
    };

    struct ReleaseRequest
    {
        std::string Id;
        std::string Date; // yyyy-mm-dd
        std::string Type; // "Release-3"
        std::string Dispatch;
        // In the order of ReleaseRecord::kComponents; a component not given is taken over from
        // the newest release dated on or before this one.
        std::array<std::optional<ComponentSource>, 4> Components;
        std::optional<std::string> PatchVersion; // "VID.SUBVID"
    };

    struct ModuleRequest
    {
        std::string Name;
        std::string Version;
        std::string Type; // "release-3"
        std::string Date; // yyyy-mm-dd
        std::string Location;
        std::string Kind; // "Folder" or "File"
        std::filesystem::path Source;
    };

    PackagePublisher(std::filesystem::path dataFolder, CatalogueStore& catalogue,
                     uint64_t partSize = kDefaultPartSize);

    // With a key, every release record and module row published is signed with it.
    void SetSigningKey(std::optional<protocol::SigningKey> key) { m_signingKey = std::move(key); }

    // Throw ZorvaneError (bad request, or the id exists already), IoError or ArchiveError;
    // nothing is published then.
    ReleaseRecord PublishRelease(const ReleaseRequest& request);
    ModuleRecord PublishModule(const ModuleRequest& request);

    // The archive before it is enciphered, as the installer has it once deciphered.
    struct PlainArchive
    {
        std::string Sha256; // hex
        uint64_t Size = 0;  // bytes
    };

    // The parts of one package: `stem`.000 in `folder` lists `stem`.001 ... one a line, each
    // name followed by a space and the part's SHA-256 digest.
    // `source` as for ComponentSource. Gives the data parts' names, and the plain archive's
    // digest and size in `plain` when given.
    static std::vector<std::string> WriteParts(const std::filesystem::path& source, std::string_view keyText,
                                               const std::filesystem::path& folder, std::string_view stem,
                                               uint64_t partSize, PlainArchive* plain = nullptr);
    // The same for bytes that are taken as they are, not checked to be a ZIP archive.
    static std::vector<std::string> SplitIntoParts(std::istream& zip, std::string_view keyText,
                                                   const std::filesystem::path& folder, std::string_view stem,
                                                   uint64_t partSize, PlainArchive* plain = nullptr);

    // A fresh random key for one package.
    static std::string NewKey();

    // Where the download area lies in a data folder.
    static std::filesystem::path DownloadArea(const std::filesystem::path& dataFolder);

private:
    ComponentRelease PublishComponent(size_t component, const std::string& releaseId,
                                      const ComponentSource& source, PublishStaging& staging);

    std::string Sign(const std::optional<std::string>& text) const;

    std::filesystem::path m_dataFolder;
    CatalogueStore& m_catalogue;
    uint64_t m_partSize;
    std::optional<protocol::SigningKey> m_signingKey;
};

} // namespace zorvane::service

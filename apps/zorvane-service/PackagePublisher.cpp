/*
 * Publishes releases and modules: a request is checked, its packages are zipped if need be,
 * enciphered and cut into parts in staging folders, and a catalogue record is then committed
 * together with those files. PublishRelease and PublishModule share this path through WriteParts,
 * which hands the archive to SplitIntoParts for the streaming work. The order matters: texts are
 * checked before the staging is taken, existing ids are looked up while it is held, and a record
 * is signed once its other fields are filled in. The catalogue is written only from the callback
 * given to Commit.
 */
#include "PackagePublisher.h"

#include "CatalogueStore.h"
#include "PublishFault.h"
#include "PublishStaging.h"
#include "ZipMaker.h"
#include "system/ServiceSystem.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"
#include "protocol/PartDigest.h"
#include "protocol/SignedText.h"

#include <botan/auto_rng.h>
#include <botan/hex.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace zorvane::service {

namespace fs = std::filesystem;
using protocol::PackageCipher;
using protocol::PackageNaming;

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale; slashes and backslashes never
// pass.
bool IsNameCharacter(char c, bool dotAllowed)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || (dotAllowed && c == '.');
}

// Ids, versions and names become folder names of the download area and parts of addresses.
void RequireName(std::string_view what, std::string_view value, bool dotAllowed)
{
    // "." and ".." consist of allowed characters when dots are permitted, yet as folder names they
    // would point to the folder itself or its parent, so they are refused by name.
    bool ok = !value.empty() && value.size() <= 64 && value != "." && value != "..";
    for (char c : value)
        ok = ok && IsNameCharacter(c, dotAllowed);
    if (!ok) {
        throw ZorvaneError(std::string(what) + " \"" + std::string(value) +
                           "\" must be 1 to 64 of A-Z a-z 0-9 _ -" + (dotAllowed ? " ." : ""));
    }
}

// Free texts travel inside command texts and replies: no ";" (it splits a command) and no
// control characters.
void RequireText(std::string_view what, std::string_view value, bool emptyAllowed)
{
    // The limit counts bytes, not characters. Reading them as unsigned lets UTF-8 text through: a
    // signed char above 127 would be negative and fail the test against 32.
    bool ok = (emptyAllowed || !value.empty()) && value.size() <= 200;
    for (unsigned char c : value)
        ok = ok && c >= 32 && c != 127 && c != ';';
    if (!ok)
        throw ZorvaneError(std::string(what) + " must be a line of text without \";\"");
}

void RequireDate(std::string_view value)
{
    if (!CatalogueStore::IsDate(value))
        throw ZorvaneError("the date \"" + std::string(value) + "\" is not of the form yyyy-mm-dd");
}

// Cuts at the first dot, so "3.1.2" gives "3" and "1.2"; further dots stay in the second half. An
// empty half, as in "3." or ".1", is refused by RequireName.
std::pair<std::string, std::string> SplitVersion(std::string_view what, std::string_view version)
{
    const size_t dot = version.find('.');
    if (dot == std::string_view::npos)
        throw ZorvaneError(std::string(what) + " \"" + std::string(version) +
                           "\" is not of the form VID.SUBVID");
    std::string vid(version.substr(0, dot));
    std::string subVid(version.substr(dot + 1));
    RequireName(what, vid, false);
    RequireName(what, subVid, true);
    return {vid, subVid};
}

// A part file written through the system's calls, so that a failed write says why (a full disk,
// most likely).
class PartFile
{
public:
    // The disk-full switch is read once, when the part is opened, and holds for that whole part.
    explicit PartFile(const fs::path& file) : m_file(file), m_out(file), m_full(publish_fault::DiskFull()) {}

    void Write(const uint8_t* data, size_t size)
    {
        // Raises the error a really full disk would give; an empty write still passes.
        if (m_full && size > 0)
            throw IoError("cannot write " + paths::ToUtf8(m_file) + ": " + std::strerror(ENOSPC));
        m_out.Write(data, size);
    }

    void Close() { m_out.Close(); }

private:
    fs::path m_file;
    sys::WrittenFile m_out;
    bool m_full;
};

} // namespace

PackagePublisher::PackagePublisher(fs::path dataFolder, CatalogueStore& catalogue, uint64_t partSize)
    : m_dataFolder(std::move(dataFolder)), m_catalogue(catalogue), m_partSize(partSize)
{
    // With a size of zero a part would count as full the moment it was opened, and the splitting
    // loop would open new parts without end.
    if (m_partSize == 0)
        throw ZorvaneError("the part size must be at least one byte");
}

fs::path PackagePublisher::DownloadArea(const fs::path& dataFolder)
{
    return dataFolder / "dl" / "software";
}

std::string PackagePublisher::NewKey()
{
    // Sixteen random bytes become 32 upper-case hex digits. The text itself, not the bytes, is
    // what goes into the key text and the record.
    Botan::AutoSeeded_RNG rng;
    return Botan::hex_encode(rng.random_vec(16));
}

std::vector<std::string> PackagePublisher::WriteParts(const fs::path& source, std::string_view keyText,
                                                      const fs::path& folder, std::string_view stem,
                                                      uint64_t partSize, PlainArchive* plain)
{
    if (partSize == 0)
        throw ZorvaneError("the part size must be at least one byte");
    fs::create_directories(folder);

    fs::path zip = source;
    // Only a regular file ending in .zip, in either case, is taken as it is. A folder named
    // "x.zip" is still packed, and so is a single file of another kind.
    const bool madeZip = !(fs::is_regular_file(source) &&
                           text::EqualsIgnoreAsciiCase(paths::ToUtf8(source.extension()), ".zip"));
    if (madeZip) {
        // The temporary archive lies beside the parts, so the folder has to exist before this
        // point.
        zip = folder / (std::string(stem) + ".zip.tmp");
        ZipMaker::Make(source, zip);
    } else {
        ZipMaker::List(zip); // refuses what is not a ZIP archive before anything is published
    }

    std::vector<std::string> names;
    {
        // The inner block closes the stream before the temporary archive is removed.
        std::ifstream in(zip, std::ios::binary);
        if (!in)
            throw IoError("cannot read " + paths::ToUtf8(zip));
        names = SplitIntoParts(in, keyText, folder, stem, partSize, plain);
    }
    if (madeZip)
        fs::remove(zip);
    return names;
}

// Reads the stream a chunk at a time, enciphers it and lets emit spread the output over the parts.
// Chunk borders and part borders are independent: a part may take several chunks, and one chunk
// may fill several parts.
std::vector<std::string> PackagePublisher::SplitIntoParts(std::istream& in, std::string_view keyText,
                                                          const fs::path& folder, std::string_view stem,
                                                          uint64_t partSize, PlainArchive* plain)
{
    if (partSize == 0)
        throw ZorvaneError("the part size must be at least one byte");
    fs::create_directories(folder);

    PackageCipher cipher(keyText, PackageCipher::Direction::Encipher);
    std::vector<std::string> names;
    std::string index;
    protocol::PartDigest digest;
    protocol::PartDigest archiveDigest;
    uint64_t archiveSize = 0;
    // Empty until the first bytes arrive; emplace replaces the finished part with the next.
    std::optional<PartFile> part;
    // Must run before the next name is pushed, since names.back() has to be the part being closed.
    // The one digest object serves part after part, so it is finished here before bytes of the
    // next part reach it.
    const auto closePart = [&] {
        part->Close();
        index += protocol::PartDigest::IndexLine(names.back(), digest.FinishHex()) + "\r\n";
        publish_fault::Reach("part");
    };
    uint64_t partFill = partSize; // forces the first part to open
    const auto emit = [&](const std::vector<uint8_t>& bytes) {
        size_t offset = 0;
        while (offset < bytes.size()) {
            // A new part opens only when there are bytes left to put in it, so no empty part
            // trails behind. With a part size of 10, 24 bytes give parts of 10, 10 and 4, and 20
            // bytes give just two.
            if (partFill == partSize) {
                if (part)
                    closePart();
                // Data parts count from 1 because number 0 belongs to the index.
                names.push_back(std::string(stem) + "." +
                                PackageNaming::PartNumber(static_cast<unsigned>(names.size() + 1)));
                part.emplace(folder / names.back());
                partFill = 0;
            }
            // Takes what fits in the part or what is left of the chunk, whichever is less: at part
            // size 100 with 70 filled, 50 bytes go in as 30, then 20 into the next part.
            const size_t take =
                static_cast<size_t>(std::min<uint64_t>(partSize - partFill, bytes.size() - offset));
            part->Write(bytes.data() + offset, take);
            digest.Update(std::span(bytes.data() + offset, take));
            offset += take;
            partFill += take;
        }
    };

    std::vector<char> buffer(1 << 20);
    std::vector<uint8_t> output;
    output.reserve(buffer.size() + PackageCipher::kBlockSize);
    // The last read usually comes up short and sets the fail bit, but gcount still tells how many
    // bytes arrived. They are processed before the loop condition is tested again.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        // Digest and size are taken from the plain bytes, before enciphering; the digests in the
        // index cover the enciphered ones.
        archiveDigest.Update(std::span(reinterpret_cast<const uint8_t*>(buffer.data()), got));
        archiveSize += got;
        output.clear();
        cipher.Update(std::span(reinterpret_cast<const uint8_t*>(buffer.data()), got), output);
        emit(output);
    }
    // Reaching the end also sets the fail bit, so only the bad bit tells a read error from a
    // normal end.
    if (in.bad())
        throw IoError("cannot read the package to publish");
    // Without clearing, the last chunk's output would be written a second time along with what
    // Finish adds.
    output.clear();
    cipher.Finish(output);
    emit(output);
    if (part)
        closePart();

    // The index comes last because its lines need the digests of the closed parts. It is written
    // as readable text, not enciphered, is never split, and is left out of the returned names.
    PartFile indexPart(folder / (std::string(stem) + "." + PackageNaming::PartNumber(0)));
    indexPart.Write(reinterpret_cast<const uint8_t*>(index.data()), index.size());
    indexPart.Close();
    if (plain)
        *plain = {archiveDigest.FinishHex(), archiveSize};
    return names;
}

ComponentRelease PackagePublisher::PublishComponent(size_t component, const std::string& releaseId,
                                                    const ComponentSource& source, PublishStaging& staging)
{
    const std::string name(ReleaseRecord::kComponents[component]);
    ComponentRelease published;
    // Vid and SubVid are needed apart: both become folders, but only Vid goes into the key text.
    std::tie(published.Vid, published.SubVid) = SplitVersion("the " + name + " version", source.Version);
    // One folder per release below the version, so that releases sharing a version never
    // share files; the ".dat" name gives the local files the prefix the installer looks for.
    published.FileId = "/" + releaseId + "/" + name + ".dat";
    published.Key = NewKey();

    // For release "R7" and version "3.1.2" the path below the component's folder is 3/1.2/R7. The
    // parts are written to the folder that Stage gives for this target.
    const fs::path target = DownloadArea(m_dataFolder) / std::string(ReleaseRecord::kFolders[component]) /
                            published.Vid / published.SubVid / releaseId;
    PlainArchive plain;
    WriteParts(source.Source, PackageCipher::KeyText(published.Key, published.Vid), staging.Stage(target),
               name, m_partSize, &plain);
    published.Sha256 = plain.Sha256;
    published.Size = std::to_string(plain.Size);
    return published;
}

// Callers check that a signing key is set before coming here, as it is dereferenced without a
// test.
std::string PackagePublisher::Sign(const std::optional<std::string>& text) const
{
    // The requests' checks keep line feeds out; a text that still has none is not signed.
    if (!text)
        throw ZorvaneError("a member of the record holds a line feed: it cannot be signed");
    return m_signingKey->SignHex(*text);
}

ReleaseRecord PackagePublisher::PublishRelease(const ReleaseRequest& request)
{
    RequireName("the release id", request.Id, true);
    RequireDate(request.Date);
    RequireText("the release type", request.Type, false);
    RequireText("the dispatch", request.Dispatch, true);
    // The split versions are dropped here; the point is to refuse a bad one before any package is
    // read. PublishComponent splits them again for use.
    for (size_t c = 0; c < request.Components.size(); ++c) {
        if (request.Components[c]) {
            SplitVersion("the " + std::string(ReleaseRecord::kComponents[c]) + " version",
                         request.Components[c]->Version);
        }
    }

    // From here on no other publish runs in this data folder.
    PublishStaging staging(m_dataFolder, m_catalogue);
    // Asked while the staging is held, so that no other publish can add the same id between this
    // answer and the commit.
    if (m_catalogue.Release(request.Id))
        throw ZorvaneError("the release " + request.Id + " exists already");

    ReleaseRecord release;
    release.Id = request.Id;
    release.Date = request.Date;
    release.Type = request.Type;
    release.Dispatch = request.Dispatch;

    // Chosen by the request's date, not by what was published last: a release dated back takes
    // over from those dated up to its own day.
    const auto earlier = m_catalogue.NewestReleaseUpTo(request.Date);
    // Checked for the whole request before the first package is enciphered. It also guarantees
    // that earlier holds a release wherever it is dereferenced further down.
    for (size_t c = 0; c < release.Components.size(); ++c) {
        if (!request.Components[c] && !earlier) {
            throw ZorvaneError("no earlier release provides the component " +
                               std::string(ReleaseRecord::kComponents[c]) + ": give it");
        }
    }
    if (request.PatchVersion) {
        std::tie(release.PatchVid, release.PatchSubVid) =
            SplitVersion("the patch version", *request.PatchVersion);
    } else if (earlier) {
        release.PatchVid = earlier->PatchVid;
        release.PatchSubVid = earlier->PatchSubVid;
    } else {
        // New strings moved in: GCC 12 -O3 takes copying a literal over the old text for an
        // overlapping copy (-Wrestrict).
        release.PatchVid = std::string(1, '0');
        release.PatchSubVid = std::string(1, '0');
    }

    // A component taken over keeps its FileId, key, digest and size, so the new record points at
    // the files of the earlier release and nothing is written for it.
    for (size_t c = 0; c < release.Components.size(); ++c) {
        release.Components[c] = request.Components[c]
                                    ? PublishComponent(c, request.Id, *request.Components[c], staging)
                                    : earlier->Components[c];
    }
    // The signed text is built from the record, so the components and the patch version have to be
    // final by now.
    if (m_signingKey)
        release.Signature = Sign(protocol::ReleaseSignedText(release.Download()));
    staging.Commit({PublishStaging::Kind::Release, release.Id, {}}, [&] { m_catalogue.AddRelease(release); });
    return release;
}

ModuleRecord PackagePublisher::PublishModule(const ModuleRequest& request)
{
    RequireName("the module name", request.Name, false);
    RequireName("the module version", request.Version, true);
    RequireText("the module type", request.Type, false);
    RequireDate(request.Date);
    RequireText("the module location", request.Location, true);
    // Both kinds of slash count as separators, whatever the platform. "a/..\b" falls into "a",
    // ".." and "b" and is refused, while "a..b" is a single element and passes.
    for (const auto& element :
         text::SplitLines(text::ReplaceAll(text::ReplaceAll(request.Location, "\\", "\n"), "/", "\n"))) {
        if (element == "..")
            throw ZorvaneError("the module location must stay inside the installation");
    }
    // Any letter case is accepted, but the record holds one spelling: "FILE" is stored as "File".
    ModuleRecord module;
    if (text::EqualsIgnoreAsciiCase(request.Kind, "File"))
        module.Kind = "File";
    else if (text::EqualsIgnoreAsciiCase(request.Kind, "Folder"))
        module.Kind = "Folder";
    else
        throw ZorvaneError("the module kind must be Folder or File");

    PublishStaging staging(m_dataFolder, m_catalogue);
    // Name and version together identify a module, so a new version of a known name is accepted.
    if (m_catalogue.HasModule(request.Name, request.Version))
        throw ZorvaneError("the module " + request.Name + " version " + request.Version + " exists already");

    module.Name = request.Name;
    module.Version = request.Version;
    module.Type = request.Type;
    module.Date = request.Date;
    module.Location = request.Location;
    module.Passphrase = NewKey();

    // Name and version also make up the folder, such as _package/Tool/v1.2, so two different
    // modules never share one.
    const fs::path target = DownloadArea(m_dataFolder) / "_package" / module.Name / ("v" + module.Version);
    PlainArchive plain;
    // The whole version goes into the key text here, unlike for components, where only Vid does.
    WriteParts(request.Source, PackageCipher::KeyText(module.Passphrase, module.Version),
               staging.Stage(target), module.Name, m_partSize, &plain);
    module.Sha256 = plain.Sha256;
    module.Size = std::to_string(plain.Size);
    if (m_signingKey)
        module.Signature = Sign(protocol::ModuleSignedText(module));
    // The version is part of this entry's identity; for a release the same field stays empty, as
    // its id is enough.
    staging.Commit({PublishStaging::Kind::Module, module.Name, module.Version},
                   [&] { m_catalogue.AddModule(module); });
    return module;
}

} // namespace zorvane::service

/*
 * Turns a ZipBuilder into the files of a published package: the archive is written to a scratch
 * folder, read back, enciphered as a whole and cut into numbered parts. The index grows along with
 * the parts and is written after them.
 */
#include "support/ModulePublisher.h"

#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>
#include <vector>

namespace zorvane::test {

namespace {

void WriteBytes(const std::filesystem::path& file, const char* data, std::size_t size)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

} // namespace

void PublishModulePackage(const std::filesystem::path& areaRoot, const std::string& name,
                          const std::string& version, const std::string& passphrase, const ZipBuilder& zip,
                          std::size_t partSize)
{
    TempFolder scratch("zorvane-publish");
    const auto archive = scratch.Path() / "package.zip";
    zip.Write(archive);
    const std::string plain = ReadFile(archive);
    // Enciphering comes before cutting, so the parts are slices of one ciphertext and must be
    // joined in order before deciphering.
    const auto sealed = protocol::PackageCipher::Transform(
        protocol::PackageCipher::KeyText(passphrase, version), protocol::PackageCipher::Direction::Encipher,
        std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));

    const auto folder = areaRoot / "dl" / "software" / "_package" / name / ("v" + version);
    std::string index;
    unsigned part = 1;
    // With 250 enciphered bytes and partSize 100 the offsets are 0, 100 and 200, giving parts 1 to
    // 3 of 100, 100 and 50 bytes. partSize must be above zero, or the offset would never advance.
    for (std::size_t offset = 0; offset < sealed.size(); offset += partSize, ++part) {
        const std::string partName = name + "." + protocol::PackageNaming::PartNumber(part);
        WriteBytes(folder / partName, reinterpret_cast<const char*>(sealed.data() + offset),
                   std::min(partSize, sealed.size() - offset));
        // Each name ends in CR LF, the last one included.
        index += protocol::PackageNaming::LastPathElement(partName) + "\r\n";
    }
    WriteBytes(folder / (name + ".000"), index.data(), index.size());
}

} // namespace zorvane::test

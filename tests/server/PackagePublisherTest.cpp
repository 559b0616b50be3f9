/*
 * Publishes small source trees into a temporary data folder and then reads the result back as an
 * installer would: index part, data parts, deciphering, ZIP entries. What comes out is compared
 * with the sources and with the records in the catalogue, so files and records are checked against
 * each other. The tests cover modules, ready-made archives, releases that inherit components from
 * an earlier one, and requests that must be refused. The fixture's publisher, catalogue and
 * database share one data folder.
 */
#include "PackagePublisher.h"

#include "CatalogueStore.h"
#include "PackageParts.h"
#include "ServiceDatabase.h"
#include "ZipMaker.h"

#include "common/Errors.h"
#include "package/DownloadIndex.h"
#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"
#include "protocol/PartDigest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using protocol::PackageCipher;
using test::JoinAndDecipher;
using test::TempFolder;

// A linear congruential generator with a fixed seed, so each call with the same size returns the
// same bytes and a test can compare unpacked content with a second call. The unsigned state wraps
// at 32 bits, and the top byte is used because the low bits repeat quickly. The first state is
// 3554416254, which gives the byte 211.
std::string Noise(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string Sha256(const std::string& bytes)
{
    protocol::PartDigest digest;
    digest.Update(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return digest.FinishHex();
}

class PackagePublisherTest : public ::testing::Test
{
protected:
    // Writes three files in two nested folders, five archive entries in all. The content does not
    // depend on the name, so trees of different names differ only in where they lie.
    fs::path Tree(const std::string& name)
    {
        const fs::path root = m_sources.Path() / name;
        m_sources.Write(name + "/readme.txt", "read me\r\n");
        m_sources.Write(name + "/sub/data.bin", Noise(50000)); // does not compress: several parts
        // An empty file has to survive packing as an entry of its own.
        m_sources.Write(name + "/sub/deeper/empty.txt", "");
        return root;
    }

    // Looks at one level only, but subfolders are listed by name too, so an unexpected folder
    // would also show up.
    std::set<std::string> FilesIn(const fs::path& folder) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path Area() const { return PackagePublisher::DownloadArea(m_data.Path()); }

    TempFolder m_data{"zorvane-publish"};
    TempFolder m_sources{"zorvane-sources"};
    // The database, catalogue and publisher are built in this order, since each is handed the one
    // before. The publisher's last argument, 4096, is the part size that the tests count with.
    ServiceDatabase m_database{ServiceDatabase::FileIn(m_data.Path())};
    CatalogueStore m_catalogue{m_database};
    PackagePublisher m_publisher{m_data.Path(), m_catalogue, 4096};
};

TEST_F(PackagePublisherTest, PublishedFolderModuleRoundTrips)
{
    // The kind is given as "folder" and comes back as "Folder": case is accepted loosely but
    // stored in one spelling.
    const auto module = m_publisher.PublishModule(
        {"snippets", "1.2", "release-3", "2026-02-01", "[%instance%]\\m", "folder", Tree("t")});
    EXPECT_EQ(module.Kind, "Folder");
    EXPECT_EQ(module.Passphrase.size(), 32u);

    const fs::path folder = Area() / "_package" / "snippets" / "v1.2";
    const auto index = DownloadIndex::Parse(test::ReadFile(folder / "snippets.000"));
    ASSERT_TRUE(index.Ok) << index.Error;
    // The 50000 bytes of noise alone fill twelve parts of 4096 (49152 bytes) and begin a
    // thirteenth, so more than ten is a cautious bound.
    ASSERT_GT(index.Parts.size(), 10u);
    // The index names exactly the data parts, in order, each with its digest, and nothing else
    // lies there.
    std::set<std::string> expected{"snippets.000"};
    for (size_t k = 0; k < index.Parts.size(); ++k) {
        const auto& part = index.Parts[k];
        expected.insert(part.Name);
        // Number 000 is the index itself, so the first data part, at k = 0, carries number 1.
        EXPECT_EQ(part.Name, protocol::PackageNaming::PartName("snippets.000", static_cast<unsigned>(k + 1)));
        EXPECT_EQ(fs::file_size(folder / part.Name),
                  k + 1 < index.Parts.size() ? 4096u : fs::file_size(folder / part.Name));
        const std::string bytes = test::ReadFile(folder / part.Name);
        protocol::PartDigest digest;
        digest.Update(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        // The digest in the index covers the part as stored, still enciphered, so a part can be
        // checked before the package is joined.
        EXPECT_EQ(part.Sha256, digest.FinishHex()) << part.Name;
    }
    EXPECT_EQ(FilesIn(folder), expected);

    // A module's key text is made from its passphrase and its whole version, "1.2"; for a release
    // component only the number before the dot goes in.
    const auto zip = JoinAndDecipher(folder, "snippets", PackageCipher::KeyText(module.Passphrase, "1.2"));
    const auto entries = test::ZipEntries(zip);
    EXPECT_EQ(entries.size(), 5u); // two folders, three files
    EXPECT_EQ(entries.at("readme.txt"), "read me\r\n");
    EXPECT_EQ(entries.at("sub/data.bin"), Noise(50000));
    EXPECT_EQ(entries.at("sub/deeper/empty.txt"), "");

    // The recorded size is that of the deciphered archive, not the sum of the files in it.
    EXPECT_EQ(module.Size, std::to_string(zip.size()));
    ASSERT_EQ(m_catalogue.Modules().size(), 1u);
    EXPECT_EQ(m_catalogue.Modules().front(), module);
}

// A ZIP archive given as the source is published as it is, whatever the part size.
TEST_F(PackagePublisherTest, ZipSourceIsTheDecipheredPackage)
{
    const fs::path zip = m_sources.Path() / "given.zip";
    ZipMaker::Make(Tree("z"), zip);
    const std::string original = test::ReadFile(zip);
    // Covers many parts, an archive that fills one part exactly, one that falls a byte short of
    // it, and the default size.
    for (uint64_t partSize : {uint64_t{1000}, uint64_t{original.size()}, uint64_t{original.size() + 1},
                              PackagePublisher::kDefaultPartSize}) {
        // A new folder for each size, so that parts from the previous round cannot mix with these.
        TempFolder folder("zorvane-parts");
        const auto names = PackagePublisher::WriteParts(zip, "k_1", folder.Path(), "bin", partSize);
        // Division rounded up: 2500 bytes in parts of 1000 give (2500 + 999) / 1000 = 3. The
        // returned names are the data parts; the index is not among them.
        EXPECT_EQ(names.size(), (original.size() + partSize - 1) / partSize) << partSize;
        EXPECT_EQ(JoinAndDecipher(folder.Path(), "bin", "k_1"), original) << partSize;
    }
}

TEST_F(PackagePublisherTest, ReleaseTakesOverComponentsItDoesNotGive)
{
    using Source = PackagePublisher::ComponentSource;
    PackagePublisher::ReleaseRequest first{"9.4.0", "2026-01-15", "Release-3", "std", {}, "9.0"};
    // The position decides the component: 0 is bin, 1 comp, 2 lib and 3 xampp.
    first.Components = {Source{Tree("bin"), "9.40"}, Source{Tree("comp"), "9.40"},
                        Source{Tree("lib"), "9.40"}, Source{Tree("xampp"), "8.2"}};
    const auto published = m_publisher.PublishRelease(first);
    EXPECT_EQ(published.Components[2].FileId, "/9.4.0/lib.dat");
    const fs::path libFolder = Area() / "_libs" / "9" / "40" / "9.4.0";
    EXPECT_TRUE(fs::exists(libFolder / "lib.000"));
    // Version 9.40 contributes only its "9" to the key text.
    const std::string lib =
        JoinAndDecipher(libFolder, "lib", PackageCipher::KeyText(published.Components[2].Key, "9"));
    EXPECT_FALSE(test::ZipEntries(lib).empty());
    // The digest and size the installer checks are the deciphered archive's, and the catalogue
    // keeps them.
    EXPECT_EQ(published.Components[2].Sha256, Sha256(lib));
    EXPECT_EQ(published.Components[2].Size, std::to_string(lib.size()));
    EXPECT_EQ(m_catalogue.Release("9.4.0")->Components, published.Components);

    PackagePublisher::ReleaseRequest update{"9.4.1", "2026-02-20", "Release-3", "std", {}, std::nullopt};
    // Only the binaries are given; the other three stay empty and have to come from the earlier
    // release.
    update.Components[0] = Source{Tree("bin2"), "9.41"};
    const auto updated = m_publisher.PublishRelease(update);
    EXPECT_EQ(updated.Components[0].FileId, "/9.4.1/bin.dat");
    EXPECT_NE(updated.Components[0].Key, published.Components[0].Key);
    for (size_t c = 1; c < 4; ++c) {
        // An inherited component keeps its file id, which names 9.4.0, so it still points to the
        // parts published then. Its key has to stay the same as well, or those parts could not be
        // deciphered.
        EXPECT_EQ(updated.Components[c].FileId, published.Components[c].FileId);
        EXPECT_EQ(updated.Components[c].Key, published.Components[c].Key);
        EXPECT_EQ(updated.Components[c].SubVid, published.Components[c].SubVid);
        EXPECT_EQ(updated.Components[c].Sha256, published.Components[c].Sha256);
    }
    // The update gave no patch version, so the "9.0" of the first release carries over, split at
    // the dot into its two fields.
    EXPECT_EQ(updated.PatchVid + "." + updated.PatchSubVid, "9.0");
    EXPECT_EQ(m_catalogue.Release("9.4.1")->Components[3].Key, published.Components[3].Key);
}

// A refused request leaves neither files nor records behind.
TEST_F(PackagePublisherTest, RefusedRequestsPublishNothing)
{
    using Source = PackagePublisher::ComponentSource;
    const fs::path tree = Tree("t");
    // Builds a request that is good except for what the caller spoils; the version applies to the
    // first component only.
    const auto release = [&](std::string id, std::string date, std::string dispatch, std::string version) {
        PackagePublisher::ReleaseRequest request{id, date, "Release-3", dispatch, {}, std::nullopt};
        request.Components = {Source{tree, version}, Source{tree, "1.0"}, Source{tree, "1.0"},
                              Source{tree, "1.0"}};
        return request;
    };
    // One fault in each: an id that is a parent folder or holds a slash, month 13, a semicolon in
    // the dispatch, and versions without a dot, with a path or with nothing between the dots.
    const std::vector<PackagePublisher::ReleaseRequest> releases = {
        release("..", "2026-01-01", "std", "1.0"), release("a/b", "2026-01-01", "std", "1.0"),
        release("r1", "2026-13-01", "std", "1.0"), release("r1", "2026-01-01", "a;b", "1.0"),
        release("r1", "2026-01-01", "std", "10"),  release("r1", "2026-01-01", "std", "../1.0"),
        release("r1", "2026-01-01", "std", "1.."),
    };
    for (const auto& request : releases)
        EXPECT_THROW(m_publisher.PublishRelease(request), ZorvaneError) << request.Id << " " << request.Date;
    auto partial = release("r1", "2026-01-01", "std", "1.0");
    partial.Components[3].reset(); // nothing earlier to take xampp from
    EXPECT_THROW(m_publisher.PublishRelease(partial), ZorvaneError);
    auto missingSource = release("r1", "2026-01-01", "std", "1.0");
    // The components before this one are good, so the checks for leftovers below also cover a
    // request that fails partway through its list.
    missingSource.Components[2]->Source = m_sources.Path() / "missing";
    EXPECT_THROW(m_publisher.PublishRelease(missingSource), ZorvaneError);
    auto notZip = release("r1", "2026-01-01", "std", "1.0");
    // Begins with the letters of a ZIP signature, so a look at the first two bytes is not enough
    // to accept it.
    notZip.Components[1]->Source = m_sources.Write("fake.zip", "PK but not really");
    EXPECT_THROW(m_publisher.PublishRelease(notZip), ZorvaneError);

    // Again one fault each: a dot in the name, a parent folder as version, a location that climbs
    // out, an unknown kind and an empty third field.
    const std::vector<PackagePublisher::ModuleRequest> modules = {
        {"a.b", "1", "release-3", "2026-01-01", "x", "Folder", tree},
        {"m", "..", "release-3", "2026-01-01", "x", "Folder", tree},
        {"m", "1", "release-3", "2026-01-01", "x\\..\\..\\y", "Folder", tree},
        {"m", "1", "release-3", "2026-01-01", "x", "Link", tree},
        {"m", "1", "", "2026-01-01", "x", "Folder", tree},
    };
    for (const auto& request : modules)
        EXPECT_THROW(m_publisher.PublishModule(request), ZorvaneError)
            << request.Name << " " << request.Location;

    EXPECT_TRUE(m_catalogue.Releases().empty());
    EXPECT_TRUE(m_catalogue.Modules().empty());
    size_t files = 0;
    // The area may not exist at all after refusals alone, and iterating a missing folder would
    // throw. Empty folders are tolerated; only regular files count as leftovers.
    if (fs::exists(Area())) {
        for (const auto& entry : fs::recursive_directory_iterator(Area()))
            files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 0u);

    // Publishing the same release twice keeps the first one intact.
    const auto first = m_publisher.PublishRelease(release("r1", "2026-01-01", "std", "1.0"));
    EXPECT_THROW(m_publisher.PublishRelease(release("r1", "2026-01-01", "std", "1.0")), ZorvaneError);
    // Publishing draws a new key, so an unchanged key shows that the second attempt did not
    // replace the record. Deciphering the parts with it shows that the files were left alone too.
    EXPECT_EQ(m_catalogue.Release("r1")->Components[0].Key, first.Components[0].Key);
    EXPECT_FALSE(test::ZipEntries(JoinAndDecipher(Area() / "_bin" / "1" / "0" / "r1", "bin",
                                                  PackageCipher::KeyText(first.Components[0].Key, "1")))
                     .empty());
}

} // namespace
} // namespace zorvane::service

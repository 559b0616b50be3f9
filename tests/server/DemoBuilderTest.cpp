#include "DemoBuilder.h"

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "DownloadArea.h"
#include "PackageParts.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"
#include "SigningKeyFile.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "protocol/PackageCipher.h"
#include "protocol/PartDigest.h"
#include "protocol/SignedText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <unistd.h>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using protocol::PackageCipher;

const fs::path kStandins = fs::path(ZORVANE_TEST_BINARY_DIR) / "tools" / "standins";

// Entry name -> permission bits, for the programs that must still start after unpacking.
std::map<std::string, unsigned> ZipModes(const std::string& zip)
{
    std::map<std::string, unsigned> modes;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    // libarchive reads straight from the string's memory without copying it, so zip has to outlive
    // the reader.
    archive_read_open_memory(reader, zip.data(), zip.size());
    archive_entry* entry = nullptr;
    // Moving to the next header skips the data of the entry before it. The loop ends at any result
    // but ARCHIVE_OK, so a damaged archive gives a shorter map, not an error.
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
        modes[archive_entry_pathname(entry)] = archive_entry_perm(entry);
    archive_read_free(reader);
    return modes;
}

TEST(DemoBuilderTest, MakesAReadyDataFolder)
{
    test::TempFolder data("zorvane-demo");
    std::ostringstream out;
    DemoBuilder::Build(data.Path(), kStandins, out);
    EXPECT_NE(out.str().find(std::string(DemoBuilder::kPassword)), std::string::npos);
    EXPECT_FALSE(fs::exists(data.Path() / ".demo-sources"));

    ServiceDatabase database(ServiceDatabase::FileIn(data.Path()));
    AccountStore accounts(database);
    CatalogueStore catalogue(database);
    EXPECT_TRUE(accounts.Verify(DemoBuilder::kEmail, AccountStore::PasswordDigest(DemoBuilder::kPassword)));

    std::set<std::string> types;
    const fs::path area = PackagePublisher::DownloadArea(data.Path());
    for (const auto& release : catalogue.Releases()) {
        types.insert(release.Type);
        // The index ties three lists together: Components, kComponents and kFolders must keep the
        // same order, or a part would be looked for in another component's folder.
        for (size_t c = 0; c < release.Components.size(); ++c) {
            const auto& component = release.Components[c];
            const std::string name(ReleaseRecord::kComponents[c]);
            // For a FileId of "/9.4.0/bin.dat", substr(1) leaves "9.4.0/bin.dat" and parent_path()
            // leaves "9.4.0". With the leading slash kept, the path would be absolute and the join
            // would drop everything to its left. An empty FileId makes substr throw.
            const fs::path folder = area / std::string(ReleaseRecord::kFolders[c]) / component.Vid /
                                    component.SubVid / fs::path(component.FileId.substr(1)).parent_path();
            const std::string zip =
                test::JoinAndDecipher(folder, name, PackageCipher::KeyText(component.Key, component.Vid));
            const auto entries = test::ZipEntries(zip);
            ASSERT_FALSE(entries.empty()) << release.Id << " " << name;
            // Size is the decimal text of the plain zip's length, after joining and deciphering.
            EXPECT_EQ(component.Size, std::to_string(zip.size())) << release.Id << " " << name;
            if (name == "bin") {
                // Unpacked into the instance folder: the programs sit at the archive's root.
                for (const std::string program : {"zorvaneide", "zorvaneserver"}) {
                    const std::string entry = paths::ExecutableName(program);
                    EXPECT_EQ(entries.at(entry), test::ReadFile(kStandins / entry));
                    // 0100 is the owner's execute bit. A missing entry makes at() throw, which
                    // also fails the test.
                    EXPECT_NE(ZipModes(zip).at(entry) & 0100, 0u) << entry;
                }
            } else if (name == "xampp") {
                EXPECT_TRUE(entries.count("xampp/" + paths::ExecutableName("xamppconfig")));
                EXPECT_TRUE(text::StartsWith(entries.at("xampp/php/zorvane.ver"), "folder=php"));
                EXPECT_TRUE(entries.count("xampp/htdocs/_libs/_extlib4/"));
            }
        }
    }
    // The set drops repeats, so this shows which types occur, not how many releases each type has.
    EXPECT_EQ(types, (std::set<std::string>{"Release-3", "Beta-3", "Pre-release-3", "Release-2"}));

    std::set<std::string> kinds;
    for (const auto& module : catalogue.Modules()) {
        kinds.insert(module.Kind);
        const fs::path folder = area / "_package" / module.Name / ("v" + module.Version);
        // For modules the version takes the place that Vid has in a component's key text.
        const std::string zip = test::JoinAndDecipher(
            folder, module.Name, PackageCipher::KeyText(module.Passphrase, module.Version));
        EXPECT_FALSE(test::ZipEntries(zip).empty()) << module.Name;
        EXPECT_EQ(module.Size, std::to_string(zip.size())) << module.Name;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"Folder", "File"}));

    // Everything signed with the key in the data folder, whose public half is printed; the
    // private key is the owner's alone and nowhere the service serves from.
    const fs::path keyFile = SigningKeyFile::DemoFile(data.Path());
    // The mask keeps the permission bits alone, so the comparison is exact: one more bit for group
    // or others fails it.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto key = SigningKeyFile::Read(keyFile);
    EXPECT_NE(out.str().find("public key: " + key.PublicKeyHex()), std::string::npos) << out.str();
    EXPECT_EQ(test::ReadFile(data.Path() / "signing-key.pub"), key.PublicKeyHex() + "\n");
    EXPECT_EQ(out.str().find(key.SeedHex()), std::string::npos);
    // Built from the public half alone, so the checks below need nothing of the private key.
    const auto trusted = *protocol::TrustedKeys::Parse(key.PublicKeyHex());
    for (const auto& release : catalogue.Releases()) {
        const auto text = protocol::ReleaseSignedText(release.Download());
        ASSERT_TRUE(text);
        // Signer names the key that fits the signature, so one comparison covers both a valid
        // signature and the right signer.
        EXPECT_EQ(trusted.Signer(*text, release.Signature), key.PublicKeyHex()) << release.Id;
    }
    for (const auto& module : catalogue.Modules()) {
        EXPECT_TRUE(protocol::PartDigest::IsDigestText(module.Sha256)) << module.Name;
        EXPECT_EQ(trusted.Signer(*protocol::ModuleSignedText(module), module.Signature), key.PublicKeyHex())
            << module.Name;
    }
    const DownloadArea served(area);
    EXPECT_FALSE(served.Resolve("../../signing-key"));
    EXPECT_FALSE(served.Resolve("../signing-key"));
    for (const auto& entry : fs::recursive_directory_iterator(data.Path() / "dl")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(test::ReadFile(entry.path()).find(key.SeedHex()), std::string::npos) << entry.path();
        }
    }

    // Building again into a folder that already holds a demo has to throw.
    EXPECT_THROW(DemoBuilder::Build(data.Path(), kStandins, out), ZorvaneError);
    test::TempFolder other("zorvane-demo-other");
    // A fresh folder is needed here; in the first one the existing demo would already be a reason
    // to throw.
    EXPECT_THROW(DemoBuilder::Build(other.Path(), other.Path(), out), ZorvaneError) << "no stand-ins there";
}

TEST(DemoBuilderTest, StandInsRecordHowTheyWereStarted)
{
    test::TempFolder folder("zorvane-standin");
    for (const std::string program : {"zorvaneide", "zorvaneserver", "xamppconfig"}) {
        // The variable is set for this one command only, and the quotes carry 'two words' through
        // the shell as a single argument.
        const std::string command = "cd '" + folder.Path().string() + "' && ZORVANE_STANDIN_SECONDS=0 '" +
                                    (kStandins / program).string() + "' /ver-9.4 'two words'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto lines = text::SplitLines(test::ReadFile(folder.Path() / "started.txt"));
    ASSERT_EQ(lines.size(), 3u);
    // std::system starts its child in the caller's session, so the recorded session id must equal
    // the test's own. Tabs separate the fields, which keeps the space in the last argument
    // unambiguous.
    const std::string tail =
        "\t" + folder.Path().string() + "\t" + std::to_string(::getsid(0)) + "\t/ver-9.4\ttwo words";
    EXPECT_EQ(lines[0], "zorvaneide" + tail);
    EXPECT_EQ(lines[1], "zorvaneserver" + tail);
    EXPECT_EQ(lines[2], "xamppconfig" + tail);
}

} // namespace
} // namespace zorvane::service

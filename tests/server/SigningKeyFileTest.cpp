// The publisher's key through the real program: keygen makes it for the owner alone and never
// overwrites one; publish signs with it, and a file that holds no key stops the publish before
// anything is published.
#include "SigningKeyFile.h"
#include "CatalogueStore.h"
#include "ServiceDatabase.h"
#include "ServiceProgram.h"

#include "protocol/SignedText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;

// Runs the real program step by step on one key file: make it, fail to replace it, fail to publish
// with a wrong file, then publish with it and check the stored signature.
TEST(SigningKeyFileTest, KeygenMakesAPrivateKeyAndPublishSignsWithIt)
{
    test::TempFolder folder("zorvane-keygen");
    // The "keys" folder does not exist yet, so keygen has to create it as well.
    const fs::path keyFile = folder.Path() / "keys" / "release.key";
    const auto made = test::RunService({"keygen", keyFile.string()});
    ASSERT_EQ(made.Status, 0) << made.Err;
    // The mask keeps only the nine permission bits, and the comparison is exact: any right for
    // group or others, or execute for the owner, fails it.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string seed = test::ReadFile(keyFile);
    const auto key = SigningKeyFile::Read(keyFile);

    // A second keygen keeps the first key.
    const auto again = test::RunService({"keygen", keyFile.string()});
    EXPECT_NE(again.Status, 0);
    EXPECT_NE(again.Err.find("never overwritten"), std::string::npos) << again.Err;
    EXPECT_EQ(test::ReadFile(keyFile), seed);

    const fs::path data = folder.Path() / "data";
    folder.Write("module/tool/tool.txt", "tool");
    const std::vector<std::string> publish{
        "publish", "module",    "--data", data.string(), "--name",     "tool",    "--version", "1.0",
        "--type",  "release-3", "--date", "2026-12-01",  "--location", "modules", "--kind",    "Folder"};
    // Copies the common arguments for each run, then adds the key option and, last, the folder to
    // publish.
    auto withKey = [&](const fs::path& file) {
        auto arguments = publish;
        arguments.insert(arguments.end(),
                         {"--signing-key", file.string(), (folder.Path() / "module").string()});
        return test::RunService(arguments);
    };
    const fs::path notAKey = folder.Write("not-a-key", "secret words\n");
    // Runs before the good publish and into the same data folder, so that the count of one module
    // further down also covers this attempt.
    const auto refused = withKey(notAKey);
    EXPECT_NE(refused.Status, 0);
    EXPECT_NE(refused.Err.find("holds no signing key"), std::string::npos) << refused.Err;
    EXPECT_EQ(refused.Err.find("secret words"), std::string::npos) << "the file's text is never shown";

    const auto published = withKey(keyFile);
    ASSERT_EQ(published.Status, 0) << published.Err;
    ServiceDatabase database(ServiceDatabase::FileIn(data));
    const auto modules = CatalogueStore(database).Modules();
    ASSERT_EQ(modules.size(), 1u) << "the refused publish left nothing";
    const auto trusted = *protocol::TrustedKeys::Parse(key.PublicKeyHex());
    // Signer returns the public key that verified the signature, which ties the published row to
    // the very file keygen wrote.
    EXPECT_EQ(trusted.Signer(*protocol::ModuleSignedText(modules[0]), modules[0].Signature),
              key.PublicKeyHex());
}

} // namespace
} // namespace zorvane::service

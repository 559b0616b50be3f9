// zorvane-cli with trusted keys, against a stand-in host that serves the real service's packages:
// a release another key signed is refused with its own exit status before anything is fetched;
// the trusted key's release installs, and the verbose list names the key.
#include "cli/CliFixture.h"

#include "CatalogueStore.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include "protocol/SignedText.h"
#include "protocol/TrustedKeys.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using protocol::SigningKey;

// The constructor publishes a signed release with the real publisher into a temporary folder that
// the scripted service then serves. Trust picks the key the client accepts and Serve picks the
// record it is handed, so signer and trusted key vary independently.
class CliSignedTest : public test::CliFixture
{
protected:
    CliSignedTest()
    {
        // The text "ide 9.4" is what the test reads back from the installed file at the end.
        m_data.Write("trees/bin/zorvaneide", "ide 9.4");
        m_data.Write("trees/comp/comp.txt", "components");
        m_data.Write("trees/lib/_libs/zorvane.php", "<?php");
        m_data.Write("trees/xampp/xampp/htdocs/index.php", "<?php");
        const fs::path trees = m_data.Path() / "trees";
        service::ServiceDatabase database(service::ServiceDatabase::FileIn(m_data.Path()));
        service::CatalogueStore catalogue(database);
        service::PackagePublisher publisher(m_data.Path(), catalogue, 256);
        // The key has to be set before PublishRelease, because the test expects the record
        // returned there to carry the signature of m_key.
        publisher.SetSigningKey(m_key);
        using Source = service::PackagePublisher::ComponentSource;
        service::PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3",
                                                          "std", {},           std::nullopt};
        release.Components = {Source{trees / "bin", "9.41"}, Source{trees / "comp", "9.40"},
                              Source{trees / "lib", "9.42"}, Source{trees / "xampp", "8.2"}};
        m_record = publisher.PublishRelease(release).Download();
        m_service.ServeFolder(m_data.Path());
        m_service.Reply(
            "getversions",
            protocol::GetVersionsReply{{{"9.4", "2026-12-01", {}, {}, "Release-3", "std"}}}.Json());
        m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
    }

    // Assigns the whole environment text, so a second call replaces the first key instead of
    // adding to it.
    void Trust(const SigningKey& key) { m_environment = "ZORVANE_TRUSTED_KEYS=" + key.PublicKeyHex(); }
    void Serve(const protocol::ReleaseDownload& record)
    {
        m_service.Reply("getversion", protocol::GetVersionReply{{record}}.Json());
    }
    // Counts requests, not files: a package fetched in several pieces would count several times.
    // Zero therefore means that no package was even asked for.
    int Downloads()
    {
        int count = 0;
        for (const auto& request : m_service.Server().Requests())
            count += request.Path.find("/dl/") != std::string::npos ? 1 : 0;
        return count;
    }

    // Fixed seeds of 64 hex digits keep both keys the same from run to run.
    SigningKey m_key = *SigningKey::FromSeedHex(std::string(64, '7'));
    SigningKey m_other = *SigningKey::FromSeedHex(std::string(64, '8'));
    test::TempFolder m_data{"zorvane-cli-signed-data"};
    protocol::ReleaseDownload m_record;
};

TEST_F(CliSignedTest, ARecordAnotherKeySignedIsRefusedAndTheTrustedOneInstalls)
{
    Trust(m_key);
    // The forged record differs in its signature alone, and that signature is made by a real key
    // over the record's own text. The refusal must therefore come from who signed, not from a
    // damaged record.
    auto forged = m_record;
    forged.Signature = m_other.SignHex(*protocol::ReleaseSignedText(forged));
    Serve(forged);
    const Run refused = Cli("--yes install --components bin");
    // Status 4 sets this refusal apart from the 1 and 2 of other failures. The message may arrive
    // on either stream, so both are searched.
    EXPECT_EQ(refused.Status, 4) << refused.Out << refused.Err;
    EXPECT_NE((refused.Out + refused.Err).find("Release 9.4 is not signed by a trusted key"),
              std::string::npos)
        << refused.Out << refused.Err;
    EXPECT_EQ(Downloads(), 0);
    EXPECT_FALSE(fs::exists(m_program.Path() / "release" / "zorvaneide"));

    // With the forged record still served, listing succeeds and merely marks the release.
    const Run listed = Cli("--verbose releases");
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_NE(listed.Out.find("\tnot signed by a trusted key\n"), std::string::npos) << listed.Out;

    Serve(m_record);
    const Run verbose = Cli("releases --verbose");
    EXPECT_EQ(verbose.Status, 0) << verbose.Err;
    // The list shows the first 16 hex digits of the public key.
    EXPECT_NE(verbose.Out.find("\tsigned by key " + m_key.PublicKeyHex().substr(0, 16) + "\n"),
              std::string::npos)
        << verbose.Out;
    // The same command as the refused one; just the served record has changed.
    const Run installed = Cli("--yes install --components bin");
    EXPECT_EQ(installed.Status, 0) << installed.Out << installed.Err;
    EXPECT_EQ(test::ReadFile(m_program.Path() / "release" / "zorvaneide"), "ide 9.4");
}

} // namespace
} // namespace zorvane

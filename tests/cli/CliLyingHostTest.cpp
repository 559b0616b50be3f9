// zorvane-cli with a trusted key against a host that lies with records the key really signed: an
// older release offered as the newest, a beta record listed as a release, a list row that hides a
// changed component, a forged record. Nothing of it is installed unless the user names it, and a
// refusal leaves the installation as it was.
#include "cli/CliFixture.h"

#include "CatalogueStore.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include "protocol/SignedText.h"
#include "protocol/TrustedKeys.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using protocol::ReleaseDownload;
using protocol::SigningKey;

class CliLyingHostTest : public test::CliFixture
{
protected:
    CliLyingHostTest()
    {
        for (const char* release : {"9.4.4", "9.4.5", "9.4.6", "9.4.9"})
            m_data.Write(std::string("trees/") + release + "/zorvaneide", std::string("ide ") + release);
        m_data.Write("trees/comp/comp.txt", "components");
        m_data.Write("trees/lib/_libs/zorvane.php", "<?php");
        m_data.Write("trees/xampp/xampp/htdocs/index.php", "<?php");
        const fs::path trees = m_data.Path() / "trees";
        service::ServiceDatabase database(service::ServiceDatabase::FileIn(m_data.Path()));
        service::CatalogueStore catalogue(database);
        service::PackagePublisher publisher(m_data.Path(), catalogue, 256);
        publisher.SetSigningKey(m_key);
        using Source = service::PackagePublisher::ComponentSource;
        const auto publish = [&](const std::string& id, const std::string& date, const std::string& type,
                                 const std::string& bin) {
            service::PackagePublisher::ReleaseRequest release{id, date, type, "std", {}, std::nullopt};
            release.Components[0] = Source{trees / id, bin};
            if (id == "9.4.4")
                release.Components = {Source{trees / id, bin}, Source{trees / "comp", "9.40"},
                                      Source{trees / "lib", "9.42"}, Source{trees / "xampp", "8.2"}};
            return publisher.PublishRelease(release).Download();
        };
        m_records["9.4.4"] = publish("9.4.4", "2026-11-01", "Release-3", "3.11");
        m_records["9.4.5"] = publish("9.4.5", "2026-12-01", "Release-3", "3.12");
        m_records["9.4.6"] = publish("9.4.6", "2026-12-05", "Beta-3", "3.12");
        m_records["9.4.9"] = publish("9.4.9", "2026-12-09", "Release-3", "3.13");
        m_service.ServeFolder(m_data.Path());
        m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
        m_environment = "ZORVANE_TRUSTED_KEYS=" + m_key.PublicKeyHex();
    }

    // The list row the record's own members make.
    static protocol::ReleaseSummary RowOf(const ReleaseDownload& record)
    {
        protocol::ReleaseSummary row{record.Id, record.Date, {}, {}, record.Type, record.Dispatch};
        for (size_t i = 0; i < row.Components.size(); ++i)
            row.Components[i] = {record.Components[i].Vid, record.Components[i].SubVid};
        return row;
    }
    // The host lists `rows` and answers getversion with `record`.
    void Serve(const std::vector<protocol::ReleaseSummary>& rows, const ReleaseDownload& record)
    {
        m_service.Reply("getversions", protocol::GetVersionsReply{rows}.Json());
        m_service.Reply("getversion", protocol::GetVersionReply{{record}}.Json());
    }
    void ServeRelease(const std::string& id) { Serve({RowOf(m_records[id])}, m_records[id]); }
    int Downloads()
    {
        int count = 0;
        for (const auto& request : m_service.Server().Requests())
            count += request.Path.find("/dl/") != std::string::npos ? 1 : 0;
        return count;
    }
    std::string Ide() const { return test::ReadFile(m_program.Path() / "release" / "zorvaneide"); }
    bool Complete() const { return fs::exists(m_program.Path() / "install.ver"); }
    ReleaseDownload Resigned(ReleaseDownload record) const
    {
        record.Signature.clear();
        record.Signature = m_key.SignHex(*protocol::ReleaseSignedText(record));
        return record;
    }

    SigningKey m_key = *SigningKey::FromSeedHex(std::string(64, '7'));
    test::TempFolder m_data{"zorvane-cli-lying-data"};
    std::map<std::string, ReleaseDownload> m_records;
};

// With 9.4.5 installed the host offers only the older 9.4.4, which the key once signed: it is not
// taken by itself; named, it is installed only after the question is answered Yes.
TEST_F(CliLyingHostTest, AnOlderSignedReleaseIsInstalledOnlyWhenNamedAndAccepted)
{
    ServeRelease("9.4.5");
    const Run first = Cli("--yes install");
    ASSERT_EQ(first.Status, 0) << first.Out << first.Err;
    ASSERT_EQ(Ide(), "ide 9.4.5");
    const std::string settings = Settings();

    ServeRelease("9.4.4");
    const int before = Downloads();
    const Run unnamed = Cli("--yes install");
    EXPECT_EQ(unnamed.Status, 0) << unnamed.Out << unnamed.Err;
    EXPECT_TRUE(HasLine(unnamed.Out, "Nothing newer than the installed 9.4.5 is offered.")) << unnamed.Out;
    EXPECT_EQ(Downloads(), before);

    const Run declined = Cli("--no install 9.4.4");
    EXPECT_EQ(declined.Status, 1) << declined.Out << declined.Err;
    EXPECT_NE(declined.Err.find("9.4.4 is older than the installed 9.4.5. Install the older release?"),
              std::string::npos)
        << declined.Err;
    EXPECT_EQ(Downloads(), before);
    EXPECT_EQ(Ide(), "ide 9.4.5");
    EXPECT_EQ(Settings(), settings);
    EXPECT_TRUE(Complete());

    const Run accepted = Cli("--yes install 9.4.4");
    EXPECT_EQ(accepted.Status, 0) << accepted.Out << accepted.Err;
    EXPECT_NE(accepted.Err.find("9.4.4 is older than the installed 9.4.5."), std::string::npos)
        << accepted.Err;
    EXPECT_EQ(Ide(), "ide 9.4.4");
    EXPECT_TRUE(Complete());
}

// What the list says and the signed record says must agree; where they do not, nothing is fetched
// or recorded and the completion marker stays. A record that leaves a member out takes the list's.
TEST_F(CliLyingHostTest, AListThatDisagreesWithItsSignedRecordIsRefusedAndChangesNothing)
{
    ServeRelease("9.4.5");
    ASSERT_EQ(Cli("--yes install").Status, 0);
    const std::string settings = Settings();

    struct Case
    {
        const char* What;
        protocol::ReleaseSummary Row;
        std::string Id;
    };
    auto beta = RowOf(m_records["9.4.6"]);
    beta.Type = "Release-3";
    auto hiding = RowOf(m_records["9.4.9"]);
    hiding.Components[0] = {"3", "12"}; // bin as installed, while the record brings 3.13
    auto redated = RowOf(m_records["9.4.9"]);
    redated.Dispatch = "vip";
    const Case cases[] = {
        {"a beta record listed as a release", beta, "9.4.6"},
        {"a row that hides a changed component", hiding, "9.4.9"},
        {"a row with another dispatch", redated, "9.4.9"},
    };
    for (const auto& c : cases) {
        Serve({c.Row}, m_records[c.Id]);
        const int before = Downloads();
        const Run run = Cli("--yes install");
        EXPECT_EQ(run.Status, 4) << c.What << "\n" << run.Out << run.Err;
        EXPECT_NE((run.Out + run.Err)
                      .find("The service's list and its signed record of " + c.Id +
                            " disagree: nothing was installed."),
                  std::string::npos)
            << c.What << "\n"
            << run.Out << run.Err;
        EXPECT_EQ(Downloads(), before) << c.What;
        EXPECT_EQ(Ide(), "ide 9.4.5") << c.What;
        EXPECT_EQ(Settings(), settings) << c.What;
        EXPECT_TRUE(Complete()) << c.What;
        EXPECT_FALSE(fs::exists(m_program.Path() / "beta")) << c.What;
    }

    // A forged record: refused for its signature, and the marker stays too.
    auto forged = m_records["9.4.9"];
    forged.Signature =
        SigningKey::FromSeedHex(std::string(64, '8'))->SignHex(*protocol::ReleaseSignedText(forged));
    Serve({RowOf(forged)}, forged);
    const Run refused = Cli("--yes install");
    EXPECT_EQ(refused.Status, 4) << refused.Out << refused.Err;
    EXPECT_TRUE(Complete());
    EXPECT_EQ(Settings(), settings);

    // Signed without a type: the list's type stands, and the newer bin comes.
    auto untyped = m_records["9.4.9"];
    untyped.Type.clear();
    untyped = Resigned(untyped);
    Serve({RowOf(m_records["9.4.9"])}, untyped);
    const Run installed = Cli("--yes install");
    EXPECT_EQ(installed.Status, 0) << installed.Out << installed.Err;
    EXPECT_EQ(Ide(), "ide 9.4.9");
    EXPECT_NE(Settings().find("version=9.4.9"), std::string::npos) << Settings();
}

// Set, the trusted-key variable must name a key: a value without one never means "trust nothing".
TEST_F(CliLyingHostTest, ATrustedKeyValueWithoutAKeyStopsTheStart)
{
    ServeRelease("9.4.5");
    for (const char* value : {"''", "','", "' '", "' , '"}) {
        m_environment = std::string("ZORVANE_TRUSTED_KEYS=") + value;
        const Run run = Cli("--yes install");
        EXPECT_EQ(run.Status, 2) << value << "\n" << run.Out << run.Err;
        EXPECT_NE(run.Err.find("ZORVANE_TRUSTED_KEYS is"), std::string::npos) << value << "\n" << run.Err;
        EXPECT_EQ(Downloads(), 0) << value;
        EXPECT_FALSE(fs::exists(m_program.Path() / "release" / "zorvaneide")) << value;
    }
}

} // namespace
} // namespace zorvane

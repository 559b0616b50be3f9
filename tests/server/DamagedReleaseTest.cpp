// A release whose parts arrive damaged, through the whole install sequence against the service
// counterpart: nothing of the component is installed and no marker is written; once the parts
// arrive whole, the same sequence installs, and its clean-up keeps the installed files.
#include "CatalogueStore.h"
#include "HttpsService.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"
#include "StandardRelease.h"

#include "client/TDM.h"
#include "install/InstallSequence.h"
#include "package/Downloader.h"
#include "package/HttpPartFetcher.h"
#include "package/VersionMarkerFile.h"
#include "support/FakeProcesses.h"
#include "support/RecordingReleaseView.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using Outcome = InstallSequence::Outcome;

// Flips one bit of every part whose address contains a text once it is stored, as a faulty disk
// would; counts the fetches of such parts, and runs a hook after each.
class FlippingFetcher : public PartFetcher
{
public:
    explicit FlippingFetcher(PartFetcher& real) : m_real(real) {}
    void Flip(std::string addressPart) { m_part = std::move(addressPart); }
    void Watch(std::string addressPart, std::function<void()> afterFetch)
    {
        m_watched = std::move(addressPart);
        m_afterFetch = std::move(afterFetch);
    }
    int Fetches() const { return m_fetches; }
    Result Fetch(const std::string& address, const fs::path& destination, const OnBytes& onBytes) override
    {
        Result result = m_real.Fetch(address, destination, onBytes);
        if (!m_part.empty() && address.find(m_part) != std::string::npos && result.Responded) {
            std::fstream file(destination, std::ios::in | std::ios::out | std::ios::binary);
            char byte = 0;
            file.seekg(7);
            file.get(byte);
            file.seekp(7);
            file.put(static_cast<char>(byte ^ 0x10));
        }
        if (!m_watched.empty() && address.find(m_watched) != std::string::npos) {
            ++m_fetches;
            if (m_afterFetch)
                m_afterFetch();
        }
        return result;
    }

private:
    PartFetcher& m_real;
    std::string m_part;
    std::string m_watched;
    std::function<void()> m_afterFetch;
    int m_fetches = 0;
};

void Write(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

class DamagedReleaseTest : public ::testing::Test
{
protected:
    DamagedReleaseTest()
    {
        const fs::path trees = m_data.Path() / "trees";
        Write(trees / "bin" / "zorvaneide", "ide");
        Write(trees / "bin" / "bin.ini", "installed, not a leftover");
        Write(trees / "comp" / "comp.txt", "installed, not a leftover");
        Write(trees / "comp" / "more" / "x.txt", std::string(2000, 'x'));
        Write(trees / "lib" / "_libs" / "zorvane.php", "<?php");
        Write(trees / "xampp" / "xampp" / "htdocs" / "index.php", "<?php");
        PublishStandardRelease(m_data.Path(), trees, 128);
        m_service.Start();

        ProgramContext context;
        context.ProgramFolder = m_install.Path();
        context.PrimaryBase = m_service.BaseAddress();
        context.MirrorBase = m_service.MirrorAddress();
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        m_session->Settings().AccountEmail = "ann@example.test";
        m_session->Settings().AccountPassword = AccountStore::PasswordDigest("secret");
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.Tls().Ca.string()});
        m_fetcher = std::make_unique<HttpPartFetcher>(m_dm->NewHttpClient());
        m_flipping = std::make_unique<FlippingFetcher>(*m_fetcher);
        m_downloader = std::make_unique<Downloader>(m_view, m_session->Log(), m_session->Settings(),
                                                    m_prompter, *m_flipping, Downloader::LogStyle::Release);
        m_downloader->SetWait([](std::chrono::milliseconds) {});
    }

    // The published part file in the service's download area.
    fs::path ServedPart() const { return m_data.Path() / "dl/software/_comp/9/40/9.4/comp.002"; }
    void FlipServedPart() const
    {
        std::fstream file(ServedPart(), std::ios::in | std::ios::out | std::ios::binary);
        char byte = 0;
        file.seekg(3);
        file.get(byte);
        file.seekp(3);
        file.put(static_cast<char>(byte ^ 0x01));
    }
    std::vector<std::string> ComponentFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_install.Path() / "release" / "zorvcomp"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Outcome Install()
    {
        InstallSequence sequence(*m_session, *m_dm, m_prompter, m_processes, *m_downloader, m_view, [] {});
        InstallSequence::Choice choice{"9.4", "2026-12-01", "std", "release", {true, true, false, false}};
        return sequence.BitBtn1Click(choice).Kind;
    }

    test::TempFolder m_data{"zorvane-service-data"};
    HttpsService m_service{{m_data.Path(), "127.0.0.1", 0, {}, nullptr}};
    test::TempFolder m_install{"zorvane install"};
    BufferLogSink m_sink;
    test::ScriptedPrompter m_prompter;
    test::RecordingReleaseView m_view;
    test::FakeProcesses m_running;
    ProcessControl m_processes{m_install.Path(), m_running};
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<HttpPartFetcher> m_fetcher;
    std::unique_ptr<FlippingFetcher> m_flipping;
    std::unique_ptr<Downloader> m_downloader;
};

TEST_F(DamagedReleaseTest, AFlippedByteInstallsNothingAndTheNextRunInstallsAll)
{
    const fs::path I = m_install.Path();
    m_flipping->Flip("/_comp/9/40/9.4/comp.002");
    EXPECT_EQ(Install(), Outcome::Failed);
    EXPECT_EQ(m_view.CountLines("Download COMP: retrying (attempt 2 of 3)"), 1);
    EXPECT_EQ(m_view.CountLines("Download COMP: retrying (attempt 3 of 3)"), 1);
    EXPECT_EQ(m_view.CountLines("Download COMP failed"), 1);
    EXPECT_EQ(m_view.Light(ComponentId::Comp), LightColour::Red);
    // Damage is named as such: no word of the internet connection.
    EXPECT_EQ(m_prompter.Count(Downloader::kDownloadErrorId), 0);
    EXPECT_EQ(m_prompter.Count(InstallSequence::kDamagedId), 1);
    EXPECT_FALSE(fs::exists(I / "install.ver"));
    EXPECT_FALSE(fs::exists(I / "release" / "zorvcomp" / "zorvane.ver"));
    // Not one file of the damaged component. The byte flips on disk after the part's digest was
    // taken on its way in: the archive's check refuses the package and its download files go.
    EXPECT_EQ(ComponentFiles(), std::vector<std::string>{});
    // The bin component is whole and installed, with its file that shares the download's prefix.
    EXPECT_EQ(VersionMarkerFile::Read(I / "release" / "zorvane.ver"), "9.41");
    EXPECT_EQ(test::ReadFile(I / "release" / "bin.ini"), "installed, not a leftover");

    m_flipping->Flip("");
    ASSERT_EQ(Install(), Outcome::Completed);
    EXPECT_EQ(test::ReadFile(I / "release" / "zorvcomp" / "comp.txt"), "installed, not a leftover");
    EXPECT_EQ(test::ReadFile(I / "release" / "zorvcomp" / "more" / "x.txt"), std::string(2000, 'x'));
    EXPECT_EQ(VersionMarkerFile::Read(I / "release" / "zorvcomp" / "zorvane.ver"), "9.40");
    EXPECT_EQ(test::ReadFile(I / "release" / "bin.ini"), "installed, not a leftover");
    EXPECT_TRUE(fs::exists(I / "install.ver"));
    EXPECT_EQ(m_view.Light(ComponentId::Comp), LightColour::Blue);
    EXPECT_EQ(m_view.Light(ComponentId::Bin), LightColour::Blue);
}

// A part damaged in the service's own download area is refused by its digest and fetched again:
// once it arrives whole the release installs.
TEST_F(DamagedReleaseTest, APartDamagedOnTheServiceIsFetchedAgain)
{
    const std::string whole = test::ReadFile(ServedPart());
    FlipServedPart();
    m_flipping->Watch("/_comp/9/40/9.4/comp.002", [&] { Write(ServedPart(), whole); });

    ASSERT_EQ(Install(), Outcome::Completed);
    EXPECT_EQ(m_flipping->Fetches(), 2);
    EXPECT_EQ(m_view.CountLines((m_install.Path() / "release" / "zorvcomp" / "comp.002").string() +
                                " does not match its SHA-256 digest"),
              1);
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "zorvcomp" / "comp.txt"),
              "installed, not a leftover");
    EXPECT_EQ(m_prompter.Count(Downloader::kDownloadErrorId), 0);
}

// A part that stays damaged fails the component after three attempts of each of its three tries:
// nothing of it installed, the user told, the memo naming the part.
TEST_F(DamagedReleaseTest, APartThatStaysDamagedFailsTheDownload)
{
    const fs::path I = m_install.Path();
    const std::string whole = test::ReadFile(ServedPart());
    FlipServedPart();
    m_flipping->Watch("/_comp/9/40/9.4/comp.002", {});

    EXPECT_EQ(Install(), Outcome::Failed);
    EXPECT_EQ(m_flipping->Fetches(), 9);
    EXPECT_EQ(m_view.CountLines("Part comp.002 arrived damaged 3 times (its SHA-256 digest does not match)"),
              3);
    EXPECT_EQ(m_view.CountLines("Download COMP: retrying (attempt 2 of 3)"), 1);
    EXPECT_EQ(m_view.CountLines("Download COMP: retrying (attempt 3 of 3)"), 1);
    EXPECT_EQ(m_view.CountLines("Download COMP failed"), 1);
    EXPECT_EQ(m_prompter.Count(Downloader::kDownloadErrorId), 1);
    EXPECT_FALSE(fs::exists(I / "install.ver"));
    EXPECT_EQ(ComponentFiles(), std::vector<std::string>{"comp.001"});

    Write(ServedPart(), whole);
    ASSERT_EQ(Install(), Outcome::Completed);
    EXPECT_EQ(VersionMarkerFile::Read(I / "release" / "zorvcomp" / "zorvane.ver"), "9.40");
    EXPECT_EQ(ComponentFiles(), (std::vector<std::string>{"comp.txt", "more", "zorvane.ver"}));
}

// A service that gives another archive digest than its parts make: each part matches its own
// digest, yet the component is refused with its download files deleted and nothing of it
// installed, while the others, whose digests match, install. With the right digest it installs.
TEST_F(DamagedReleaseTest, AnArchiveNotMatchingTheServicesDigestInstallsNothing)
{
    const fs::path I = m_install.Path();
    ServiceDatabase database(ServiceDatabase::FileIn(m_data.Path()));
    const std::string right = CatalogueStore(database).Release("9.4")->Components[1].Sha256;
    ASSERT_EQ(right.size(), 64u);
    const auto publishDigest = [&](const std::string& digest) {
        database.Execute("UPDATE releases SET comp_sha256 = '" + digest + "'");
    };
    publishDigest(std::string(64, 'a'));

    EXPECT_EQ(Install(), Outcome::Failed);
    EXPECT_EQ(m_view.CountLines((I / "release" / "zorvcomp" / "comp.dat").string() +
                                " does not match the archive's SHA-256 digest"),
              3);
    EXPECT_EQ(m_view.CountLines("Download COMP: retrying (attempt 2 of 3)"), 1);
    EXPECT_EQ(m_view.CountLines("Download COMP: retrying (attempt 3 of 3)"), 1);
    EXPECT_EQ(m_view.CountLines("Download COMP failed"), 1);
    EXPECT_EQ(m_view.CountLines("Installing..."), 1); // bin's
    EXPECT_EQ(m_prompter.Count(Downloader::kDownloadErrorId), 0);
    ASSERT_EQ(m_prompter.Count(InstallSequence::kDamagedId), 1);
    EXPECT_EQ(m_prompter.Prompts().back().Text,
              "The download arrived damaged every time:\n" +
                  (I / "release" / "zorvcomp" / "comp.dat").string() +
                  " does not match the archive's SHA-256 digest\n\nIts files were deleted: install again to "
                  "fetch it anew.");
    EXPECT_EQ(ComponentFiles(), std::vector<std::string>{});
    EXPECT_EQ(VersionMarkerFile::Read(I / "release" / "zorvane.ver"), "9.41");
    EXPECT_FALSE(fs::exists(I / "install.ver"));

    publishDigest(right);
    ASSERT_EQ(Install(), Outcome::Completed);
    EXPECT_EQ(test::ReadFile(I / "release" / "zorvcomp" / "comp.txt"), "installed, not a leftover");
    EXPECT_EQ(VersionMarkerFile::Read(I / "release" / "zorvcomp" / "zorvane.ver"), "9.40");
}

} // namespace
} // namespace zorvane::service

// A release whose parts arrive damaged, through the whole install sequence against the service
// counterpart: nothing of the component is installed and no marker is written; once the parts
// arrive whole, the same sequence installs, and its clean-up keeps the installed files.
#include "CatalogueStore.h"
#include "HttpsService.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include "install/Downloader.h"
#include "install/HttpPartFetcher.h"
#include "install/InstallSequence.h"
#include "install/VersionMarkerFile.h"
#include "client/TDM.h"
#include "support/FakeProcesses.h"
#include "support/RecordingInstallView.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using Outcome = InstallSequence::Outcome;

// Flips one bit of every part whose address contains a text, as a faulty line would.
class FlippingFetcher : public PartFetcher
{
public:
    explicit FlippingFetcher(PartFetcher& real) : m_real(real) {}
    void Flip(std::string addressPart) { m_part = std::move(addressPart); }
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
        return result;
    }

private:
    PartFetcher& m_real;
    std::string m_part;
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
        {
            ServiceDatabase database(ServiceDatabase::FileIn(m_data.Path()));
            CatalogueStore catalogue(database);
            PackagePublisher publisher(m_data.Path(), catalogue, 128);
            using Source = PackagePublisher::ComponentSource;
            PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3",
                                                     "std", {},           std::nullopt};
            release.Components = {Source{trees / "bin", "9.41"}, Source{trees / "comp", "9.40"},
                                  Source{trees / "lib", "9.42"}, Source{trees / "xampp", "8.2"}};
            publisher.PublishRelease(release);
            AccountStore(database).Add("ann@example.test", AccountStore::PasswordDigest("secret"));
        }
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
        m_downloader = std::make_unique<Downloader>(m_view, m_session->Log(), m_prompter, *m_flipping,
                                                    Downloader::LogStyle::Release);
        m_downloader->SetWait([](std::chrono::milliseconds) {});
    }

    Outcome Install()
    {
        InstallSequence sequence(*m_session, *m_dm, m_prompter, m_processes, *m_downloader, m_view, [] {});
        InstallSequence::Choice choice{"9.4", "2026-12-01", "std", "release", {true, true, false, false}};
        return sequence.BitBtn1Click(choice);
    }

    test::TempFolder m_data{"zorvane-service-data"};
    HttpsService m_service{{m_data.Path(), "127.0.0.1", 0, {}, nullptr}};
    test::TempFolder m_install{"zorvane install"};
    BufferLogSink m_sink;
    test::ScriptedPrompter m_prompter;
    test::RecordingInstallView m_view;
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
    EXPECT_EQ(m_view.Release.CountLines("Download COMP failed"), 3);
    EXPECT_EQ(m_view.Release.Light(ComponentId::Comp), LightColour::Red);
    EXPECT_EQ(m_prompter.Count(Downloader::kDownloadErrorId), 1);
    EXPECT_FALSE(fs::exists(I / "install.ver"));
    EXPECT_FALSE(fs::exists(I / "release" / "zorvcomp" / "zorvane.ver"));
    // Not one file of the damaged component, and none of its download files to skip next time.
    EXPECT_TRUE(fs::is_empty(I / "release" / "zorvcomp"));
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
    EXPECT_EQ(m_view.Release.Light(ComponentId::Comp), LightColour::Blue);
    EXPECT_EQ(m_view.Release.Light(ComponentId::Bin), LightColour::Blue);
}

} // namespace
} // namespace zorvane::service

// Signed releases and modules against a stand-in for a compromised download host: it serves the
// real service's packages with whatever records it likes. With a trusted key only what that key
// signed is installed, and a refused release fetches nothing; with none, everything works as it
// did before signatures.
#include "AccountStore.h"
#include "CatalogueStore.h"
#include "CommandEndpoint.h"
#include "Outbox.h"
#include "PackageParts.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"
#include "Throttle.h"

#include "client/TDM.h"
#include "install/InstallSequence.h"
#include "modules/ModuleCatalogue.h"
#include "modules/ModuleInstaller.h"
#include "package/Downloader.h"
#include "package/HttpPartFetcher.h"
#include "package/SignatureCheck.h"
#include "package/VersionMarkerFile.h"
#include "protocol/FlatReply.h"
#include "protocol/PackageCipher.h"
#include "protocol/ReplyFlattening.h"
#include "protocol/SignedText.h"
#include "protocol/TrustedKeys.h"
#include "support/FakeProcesses.h"
#include "support/RecordingModuleView.h"
#include "support/RecordingReleaseView.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using Outcome = InstallSequence::Outcome;
using protocol::SigningKey;

// The seed is one hex digit repeated 64 times, so a given digit yields the same key pair on every
// run, and '1' and '2' give two different signers. The result is dereferenced without a check, so
// `digit` must be a hex digit.
SigningKey Key(char digit)
{
    return *SigningKey::FromSeedHex(std::string(64, digit));
}

// Works on a copy, so the published record it is given stays as it was. The signature covers the
// members as they stand at the call and replaces the one already there, so any change that is
// meant to be signed has to be made before calling it.
protocol::ReleaseDownload SignedBy(protocol::ReleaseDownload release, const SigningKey& key)
{
    release.Signature = key.SignHex(*protocol::ReleaseSignedText(release));
    return release;
}

protocol::ModuleRelease SignedBy(protocol::ModuleRelease module, const SigningKey& key)
{
    // As with releases, the row is signed exactly as it arrives: the digest test first puts the
    // wrong Sha256 in and then signs, which gives a valid signature over a wrong digest.
    module.Signature = key.SignHex(*protocol::ModuleSignedText(module));
    return module;
}

// The real service's data folder, published with the first key: releases 9.4 (every component)
// and 9.5 (new binaries), modules alpha, beta and gamma. The stand-in serves its download area.
class SignedReleaseTest : public ::testing::Test
{
protected:
    // Publishes through the real PackagePublisher before each test, so the records kept here carry
    // genuine signatures, digests and file ids. Tests change copies of them and never need to
    // build a record by hand.
    SignedReleaseTest()
    {
        m_data.Write("trees/bin94/zorvaneide", "ide 9.4");
        m_data.Write("trees/bin95/zorvaneide", "ide 9.5");
        m_data.Write("trees/comp/comp.txt", "components");
        m_data.Write("trees/lib/_libs/zorvane.php", "<?php");
        m_data.Write("trees/xampp/xampp/htdocs/index.php", "<?php");
        // Each name appears twice as a folder: the outer one is the source given to the publisher,
        // the inner one is part of the package. That is why alpha's file ends up at
        // modules/alpha/alpha.txt in an installation.
        for (const std::string name : {"alpha", "beta", "gamma"})
            m_data.Write("trees/" + name + "/" + name + "/" + name + ".txt", name);

        const fs::path trees = m_data.Path() / "trees";
        ServiceDatabase database(ServiceDatabase::FileIn(m_data.Path()));
        CatalogueStore catalogue(database);
        // The last argument is the part size, the same one PublishStandardRelease passes on.
        PackagePublisher publisher(m_data.Path(), catalogue, 256);
        // Has to come before the first publish: the tests take the signatures in m_release94,
        // m_release95 and m_modules to be made with m_first.
        publisher.SetSigningKey(m_first);
        using Source = PackagePublisher::ComponentSource;
        // The release number and the component versions differ on purpose: 9.4 is the release,
        // 9.41 its binaries. The tests can then tell which of the two ends up in the marker file
        // and which in the settings.
        PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3", "std", {}, std::nullopt};
        release.Components = {Source{trees / "bin94", "9.41"}, Source{trees / "comp", "9.40"},
                              Source{trees / "lib", "9.42"}, Source{trees / "xampp", "8.2"}};
        m_release94 = publisher.PublishRelease(release).Download();
        PackagePublisher::ReleaseRequest update{"9.5", "2026-12-02", "Release-3", "std", {}, std::nullopt};
        // Only slot 0, the binaries, gets a source. This gives the tests a second published build
        // whose file id and digest belong together, ready to be grafted onto the 9.4 record.
        update.Components[0] = Source{trees / "bin95", "9.51"};
        m_release95 = publisher.PublishRelease(update).Download();
        for (const std::string name : {"alpha", "beta", "gamma"}) {
            // The order matters: tests address the rows by index, 1 for beta and 2 for gamma.
            m_modules.push_back(publisher.PublishModule(
                {name, "1.0", "release-3", "2026-12-01", "modules", "Folder", trees / name}));
        }
        m_service.ServeFolder(m_data.Path());
    }

    // A fresh installation that trusts `keys`.
    void Start(const std::vector<const SigningKey*>& keys)
    {
        // May be called repeatedly in one test. Every call replaces the folder, prompter, release
        // view, session, TDM and fetcher, while m_service, m_modulesView and m_processes live on,
        // so the request history keeps growing across calls.
        m_install = std::make_unique<test::TempFolder>("zorvane signed");
        ProgramContext context;
        context.ProgramFolder = m_install->Path();
        context.PrimaryBase = m_service.Base();
        context.MirrorBase = m_service.Base("/mirror/");
        // Each key is followed by a comma, the last one too, so two keys give "A,B,". An empty
        // list leaves the text empty, which is how a test asks for an installation that trusts no
        // key.
        for (const auto* key : keys)
            context.TrustedKeys += key->PublicKeyHex() + ",";
        // The sink is shared by all sessions of a test. Without clearing it, Logged could find a
        // refusal written during an earlier case.
        m_sink.Clear();
        m_prompter = std::make_unique<test::ScriptedPrompter>();
        m_view = std::make_unique<test::RecordingReleaseView>();
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        m_session->Settings().AccountEmail = "ann@example.test";
        m_session->Settings().AccountPassword = "DIGEST";
        // The client is given the scripted service's own CA file, so that its HTTPS certificate is
        // accepted. The fetcher below gets its HTTP client from this object and therefore has to
        // be made after it.
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), *m_prompter,
                                     HttpOptions{m_service.CaFile().string()});
        m_fetcher = std::make_unique<HttpPartFetcher>(m_dm->NewHttpClient());
    }

    // Scripts the getversion reply and then drives the real install sequence, as if the button had
    // been clicked. Only the kind of outcome is returned; the rest is read from m_view,
    // m_prompter, the sink and the folder. Start must have run first, since the objects used here
    // come from it.
    Outcome InstallRelease(const protocol::ReleaseDownload& served)
    {
        m_service.Reply("getversion", protocol::GetVersionReply{{served}}.Json());
        Downloader downloader(*m_view, m_session->Log(), m_session->Settings(), *m_prompter, *m_fetcher,
                              Downloader::LogStyle::Release);
        // Pauses return at once, so a retry costs the test no time.
        downloader.SetWait([](std::chrono::milliseconds) {});
        InstallSequence sequence(*m_session, *m_dm, *m_prompter, m_processes, downloader, *m_view, [] {});
        // The choice is always 9.4, whatever record is served, which is what makes the 9.5 record
        // a mismatch. The flags follow the component order and pick the first two, binaries and
        // comp, so a digest missing from Components[1] concerns a component that is to be
        // installed.
        InstallSequence::Choice choice{"9.4", "2026-12-01", "std", "release", {true, true, false, false}};
        return sequence.BitBtn1Click(choice).Kind;
    }

    // Loads the list from the scripted reply and installs what the listing itself has marked:
    // nothing here ticks a row, so a module is left out only by the catalogue's or the installer's
    // own decision. Needs Start first.
    ModuleInstaller::RunOutcome InstallModules(const std::vector<protocol::ModuleRelease>& served)
    {
        m_service.Reply("getmodules", protocol::ModulesReply{served}.Json());
        ModuleCatalogue catalogue(*m_session, *m_dm, *m_prompter, m_modulesView, m_modulesView);
        EXPECT_EQ(catalogue.LoadModuleList(), ModuleCatalogue::LoadResult::Listed);
        // Copied before the installer runs, because the installer is given the same view. The
        // tests can then check what the user saw before anything was installed.
        m_shownRows = m_modulesView.Rows;
        Downloader downloader(m_modulesView, m_session->Log(), m_session->Settings(), *m_prompter, *m_fetcher,
                              Downloader::LogStyle::Module);
        ModuleInstaller installer(*m_session, m_dm->Hosts(), *m_prompter, downloader, m_modulesView,
                                  [] { return std::string(); });
        installer.SetWait([](std::chrono::milliseconds) {});
        return installer.InstallMarked(catalogue);
    }

    // Requests for anything of the download area since the service started.
    int Downloads(const std::string& part = "/dl/")
    {
        // The count is cumulative over the whole test, so a test that calls Start in a loop
        // compares it with a value taken just before. A narrower text such as "/_package/beta/"
        // counts the requests for a single module.
        const auto requests = m_service.Server().Requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            return request.Path.find(part) != std::string::npos;
        }));
    }

    // Looks for a part of a line, so the tag that EventLog puts before the text does not matter.
    bool Logged(const std::string& text) const
    {
        const auto& lines = m_sink.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    const fs::path& Installed() const { return m_install->Path(); }

    SigningKey m_first = Key('1');
    // Never given to the publisher. It serves as the signer nobody trusts and as the first entry
    // of the two-key list.
    SigningKey m_second = Key('2');
    test::TempFolder m_data{"zorvane-signed-data"};
    test::ScriptedService m_service;
    protocol::ReleaseDownload m_release94;
    protocol::ReleaseDownload m_release95;
    std::vector<protocol::ModuleRelease> m_modules; // alpha, beta, gamma
    std::vector<ModuleEntry> m_shownRows;

    // The order of these members matters on destruction, which runs backwards: the fetcher, TDM
    // and session go before the views, prompter, sink and folder they were given.
    std::unique_ptr<test::TempFolder> m_install;
    BufferLogSink m_sink;
    std::unique_ptr<test::ScriptedPrompter> m_prompter;
    std::unique_ptr<test::RecordingReleaseView> m_view;
    test::RecordingModuleView m_modulesView;
    test::FakeProcesses m_running;
    // Takes m_running at construction, so it has to be declared after it.
    ProcessControl m_processes{fs::path(), m_running};
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<HttpPartFetcher> m_fetcher;
};

// Each case pairs a set of trusted keys with a served record and runs a complete installation.
// Installing cases are checked down to the file's content, refused ones for having left no trace
// on disk, in the settings or among the requests.
TEST_F(SignedReleaseTest, OnlyAReleaseATrustedKeySignedIsFetched)
{
    const auto changed = [&] {
        // Another file id with its matching digest: what a host would serve to plant its own build.
        auto release = m_release94;
        // These four members move together so that the planted component is consistent in itself:
        // the file exists and its digest fits. Only the signature, still the one made for the
        // original 9.4 record, can give the change away.
        release.Components[0].FileId = m_release95.Components[0].FileId;
        release.Components[0].Vid = m_release95.Components[0].Vid;
        release.Components[0].SubVid = m_release95.Components[0].SubVid;
        release.Components[0].Sha256 = m_release95.Components[0].Sha256;
        return release;
    }();
    // Keeps its digests, so the refusal under a trusted key is due to the missing signature alone.
    // withoutDigests is copied after the signature is cleared and so lacks both.
    auto unsignedRelease = m_release94;
    unsignedRelease.Signature.clear();
    auto withoutDigests = unsignedRelease;
    for (auto& component : withoutDigests.Components)
        component.Sha256.clear();
    // Signed again by the trusted key in the table below. The signature is then good, and the
    // empty digest is the only reason left to refuse.
    auto compDigestMissing = m_release94;
    compDigestMissing.Components[1].Sha256.clear();

    struct Case
    {
        const char* Name;
        std::vector<const SigningKey*> Trusted;
        protocol::ReleaseDownload Served;
        bool Installs;
    };
    // The 9.5 record carries a valid signature by the trusted key and is still refused, because
    // 9.4 was asked for. In the two-key case the signer stands second, so a check that stopped at
    // the first key would fail it. The last two cases show that an empty trust list ignores both a
    // missing and a foreign signature.
    const Case cases[] = {
        {"signed by the trusted key", {&m_first}, m_release94, true},
        {"signed by another key", {&m_first}, SignedBy(m_release94, m_second), false},
        {"a member changed after signing", {&m_first}, changed, false},
        {"the signed record of another release", {&m_first}, m_release95, false},
        {"no signature while a key is trusted", {&m_first}, unsignedRelease, false},
        {"a component to install without a signed digest",
         {&m_first},
         SignedBy(compDigestMissing, m_first),
         false},
        {"signed by the second of two trusted keys", {&m_second, &m_first}, m_release94, true},
        {"no trusted key: unsigned, without digests", {}, withoutDigests, true},
        {"no trusted key: a signature is not looked at", {}, SignedBy(m_release94, m_second), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Trusted);
        // Earlier cases have already fetched parts from the same service, so a refusal is proved
        // by an unchanged count, not by zero.
        const int before = Downloads();
        const Outcome outcome = InstallRelease(c.Served);
        const fs::path marker = Installed() / "release" / "zorvane.ver";
        if (c.Installs) {
            EXPECT_EQ(outcome, Outcome::Completed);
            // The marker holds the version of the binaries, 9.41, while InstalledVersion below
            // holds the release, 9.4.
            EXPECT_EQ(VersionMarkerFile::Read(marker), "9.41");
            EXPECT_EQ(test::ReadFile(Installed() / "release" / "zorvaneide"), "ide 9.4");
            // In both installing cases with trusted keys the signer is m_first, also where it is
            // second in the list. The view names it by the first 16 hex characters of its public
            // key.
            EXPECT_EQ(m_view->Signer, c.Trusted.empty()
                                          ? "signature not checked: no key is trusted"
                                          : "signed by key " + m_first.PublicKeyHex().substr(0, 16));
            EXPECT_EQ(m_session->Settings().InstalledVersion, "9.4");
        } else {
            EXPECT_EQ(outcome, Outcome::Untrusted);
            EXPECT_EQ(Downloads(), before) << "a part of a refused release was fetched";
            const std::string refusal = "Release 9.4 is not signed by a trusted key";
            // Start made a new prompter, so the count covers this case only: the user is told
            // once.
            EXPECT_EQ(m_prompter->Count(InstallSequence::kUntrustedId), 1);
            EXPECT_TRUE(m_view->HasLine(refusal));
            EXPECT_TRUE(Logged(refusal));
            EXPECT_FALSE(fs::exists(marker));
            EXPECT_FALSE(fs::exists(Installed() / "release"));
            // Not recorded as the installed release, nor asked about: nothing of it was touched.
            EXPECT_EQ(m_session->Settings().InstalledVersion, "");
            EXPECT_EQ(m_prompter->Count(InstallSequence::kBackupQuestionId), 0);
        }
    }
}

// What the service's getversion and getmodules send: each package's size is its plain archive's,
// and the signature is over the record with the size in it.
TEST_F(SignedReleaseTest, SizesAreThePlainArchivesAndSignedWithTheRest)
{
    // Opens the folder the constructor published into and asks the real CommandEndpoint, not the
    // scripted service, so this test needs no Start.
    ServiceDatabase database(ServiceDatabase::FileIn(m_data.Path()));
    CatalogueStore catalogue(database);
    AccountStore accounts(database);
    const std::string credentials = "EMA=ann@example.test;PSW=" + AccountStore::PasswordDigest("secret");
    accounts.Add("ann@example.test", AccountStore::PasswordDigest("secret"));
    Outbox outbox(m_data.Path() / "outbox");
    Throttle throttle(database, nullptr);
    CommandEndpoint endpoint(accounts, catalogue, outbox, throttle);
    // Flattens the endpoint's JSON and reads it back as a FlatReply, so the members below are
    // looked up by their flat names.
    const auto ask = [&](const std::string& command) {
        return FlatReply::FromText(protocol::FlattenReply(endpoint.Handle(command, "127.0.0.1").Json));
    };
    const auto trusted = protocol::TrustedKeys::Parse(m_first.PublicKeyHex());
    ASSERT_TRUE(trusted);
    const fs::path area = PackagePublisher::DownloadArea(m_data.Path());

    // 9.5 gives new binaries and takes the other components over from 9.4.
    const auto versions = ask(credentials + ";VER=9.5;DSP=std;CMD=getversion").Records();
    ASSERT_EQ(versions.size(), 1u);
    const auto& record = versions.front();
    for (size_t c = 0; c < ReleaseRecord::kComponents.size(); ++c) {
        const std::string name(ReleaseRecord::kComponents[c]);
        SCOPED_TRACE(name);
        const auto member = [&](const std::string& what) {
            return record.Member("zorv_" + name + "_" + what);
        };
        const std::string fileId = member("fileid"); // "/9.4/bin.dat"
        // The folder name is cut out of the file id: in "/9.4/bin.dat" the second slash is at
        // index 4, so substr(1, 3) gives "9.4". Using the id and not the version asked for finds a
        // component taken over from an older release where its record says it is.
        const fs::path folder = area / std::string(ReleaseRecord::kFolders[c]) / member("vid") /
                                member("subvid") / fileId.substr(1, fileId.find('/', 1) - 1);
        // Deciphers with the key and vid of the record just received, so this also shows that what
        // the service sends is enough to open the parts.
        const std::string plain = test::JoinAndDecipher(
            folder, name, protocol::PackageCipher::KeyText(member("key"), member("vid")));
        // An empty archive would match a size of "0" and prove nothing, so the test stops here.
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(member("size"), std::to_string(plain.size()));
    }
    // The signed text is rebuilt from the received members, so a value altered between signing and
    // sending would make the check fail. The version is passed separately, as the one that was
    // asked for.
    const auto releaseText = protocol::ReleaseSignedText("9.5", record);
    ASSERT_TRUE(releaseText);
    EXPECT_TRUE(trusted->Signer(*releaseText, record.Member(protocol::kReleaseSignatureMember)));

    const auto rows = ask("CMD=getmodules;" + credentials).Records();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        const std::string name = row.Member("module_name");
        SCOPED_TRACE(name);
        // The folder is named with a "v", but the key text takes the bare version: "v1.0" against
        // "1.0".
        const std::string plain =
            test::JoinAndDecipher(area / "_package" / name / "v1.0", name,
                                  protocol::PackageCipher::KeyText(row.Member("passphrase"), "1.0"));
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(row.Member(protocol::kModuleSizeMember), std::to_string(plain.size()));
        const auto moduleText = protocol::ModuleSignedText(row);
        ASSERT_TRUE(moduleText);
        EXPECT_TRUE(trusted->Signer(*moduleText, row.Member(protocol::kModuleSignatureMember)));
    }
}

TEST_F(SignedReleaseTest, AModuleRowChangedAfterSigningIsRefusedAndTheOthersInstall)
{
    Start({&m_first});
    auto rows = m_modules;
    // Location decides where the module would be written. The row keeps its old signature, which
    // no longer fits.
    rows[1].Location = "release"; // beta, moved after it was signed
    const auto outcome = InstallModules(rows);

    // A refused row does not stop the run: gamma, which comes after beta, is still installed.
    EXPECT_EQ(outcome.Installed, (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_EQ(outcome.Untrusted, std::vector<std::string>{"beta"});
    // A refusal counts against the whole run, even though every other module was installed.
    EXPECT_FALSE(outcome.AllInstalled());
    EXPECT_EQ(test::ReadFile(Installed() / "modules" / "alpha" / "alpha.txt"), "alpha");
    EXPECT_EQ(test::ReadFile(Installed() / "modules" / "gamma" / "gamma.txt"), "gamma");
    // Zero can be expected here because Start ran once and the service is new with each test.
    EXPECT_EQ(Downloads("/_package/beta/"), 0);
    // Shown as refused, not ticked, and not tickable.
    ASSERT_EQ(m_shownRows.size(), 3u);
    // Taken from the copy made before installing, so the refusal is already settled when the list
    // is loaded.
    EXPECT_TRUE(m_shownRows[1].Untrusted);
    EXPECT_EQ(m_shownRows[1].Mark, ModuleEntry::kRefused);
    EXPECT_TRUE(m_modulesView.HasLine("Module beta is not signed by a trusted key: it is not installed"));
    EXPECT_TRUE(Logged("Module beta is not signed by a trusted key"));
}

TEST_F(SignedReleaseTest, AModuleArchiveThatDoesNotMatchItsDigestIsRefused)
{
    // Signed or not, the row's digest decides: here gamma's names beta's archive.
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "signed" : "no key trusted");
        Start(trusted ? std::vector<const SigningKey*>{&m_first} : std::vector<const SigningKey*>{});
        auto rows = m_modules;
        rows[2].Sha256 = m_modules[1].Sha256;
        // Signed again after the digest was changed, so the row passes as trusted and only the
        // comparison with the downloaded archive can fail.
        rows[2] = trusted ? SignedBy(rows[2], m_first) : rows[2];
        if (!trusted) {
            for (auto& row : rows)
                row.Signature.clear();
            // Alpha with no digest still installs while gamma with a wrong one does not: a missing
            // digest is accepted when no key is trusted, a mismatch never is here.
            rows[0].Sha256.clear(); // no digest: the archive's own checks only, as before
        }
        const auto outcome = InstallModules(rows);
        EXPECT_EQ(outcome.Installed, (std::vector<std::string>{"alpha", "beta"}));
        // Reported as Failed and not as Untrusted: the row itself was accepted, and its archive
        // was not.
        EXPECT_EQ(outcome.Failed, std::vector<std::string>{"gamma"});
        EXPECT_FALSE(fs::exists(Installed() / "modules" / "gamma"));
        EXPECT_EQ(test::ReadFile(Installed() / "modules" / "beta" / "beta.txt"), "beta");
    }
}

TEST_F(SignedReleaseTest, WithoutAKeyTheRowsOfAServiceThatDoesNotSignInstall)
{
    Start({});
    auto rows = m_modules;
    // Both members are cleared, so the test shows that neither is required when the trust list is
    // empty.
    for (auto& row : rows) {
        row.Signature.clear();
        row.Sha256.clear();
    }
    const auto outcome = InstallModules(rows);
    EXPECT_EQ(outcome.Installed, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_TRUE(outcome.AllInstalled());
}

} // namespace
} // namespace zorvane::service

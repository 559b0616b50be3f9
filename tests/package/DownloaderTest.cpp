#include "package/Downloader.h"
#include "common/Text.h"
#include "install/DownloadArtefacts.h"
#include "package/HttpPartFetcher.h"
#include "protocol/PartDigest.h"
#include "support/PackageServer.h"
#include "support/RecordingReleaseView.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"
#include "support/ZipBuilder.h"

#include <gtest/gtest.h>

#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>

namespace zorvane {
namespace {

using Fault = test::PackageServer::Fault;

constexpr const char* kStem = "dl/software/_bin/3/12/x/bin";

std::string Part(unsigned part)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", part);
    return std::string("bin.") + digits;
}

const std::vector<std::string> kInstalled{"docs/", "docs/readme.txt", "zorvaneide"};

class DownloaderTest : public ::testing::Test
{
protected:
    DownloaderTest()
    {
        m_downloader.SetWait([](std::chrono::milliseconds) {});
        m_zip = test::ZipBytes({{"zorvaneide", "the ide"}, {"docs/readme.txt", std::string(5000, 'r')}});
    }

    bool Download(const std::string& fileId = "/x/bin.dat", const std::string& key = "k")
    {
        return m_downloader.DownloadComponent(m_server.Base(), "_bin", fileId, "3", "12", key, m_target);
    }
    static std::string Path(unsigned part)
    {
        std::string path = "/"; // appended: GCC 12 -O3 misreads "/" + string as an overlapping copy
        path += std::string(kStem).substr(0, 24);
        return path + Part(part);
    }
    bool OnDisk(unsigned part) const { return std::filesystem::exists(m_target / Part(part)); }
    PackageOutcome Install(const std::filesystem::path& target, const std::string& archiveSha256 = {})
    {
        return m_downloader.InstallComponent(m_server.Base(), "_bin", "/x/bin.dat", "3", "12", "k", target,
                                             archiveSha256);
    }
    // The archive's digest, as getversion names it.
    std::string ZipSha256() const
    {
        protocol::PartDigest digest;
        digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(m_zip.data()), m_zip.size()));
        return digest.FinishHex();
    }
    // The bytes of a published part, as the server has them.
    std::string Served(unsigned part) const { return m_server.Get(Path(part).substr(1)); }
    void Serve(unsigned part, const std::string& content) { m_server.Put(Path(part).substr(1), content); }

    test::TempFolder m_install;
    std::filesystem::path m_target = m_install.Path() / "release";
    test::PackageServer m_server;
    test::RecordingReleaseView m_view;
    test::ScriptedPrompter m_prompter;
    BufferLogSink m_sink;
    EventLog m_log{m_install.Path(), &m_sink};
    HttpPartFetcher m_fetcher{HttpClient(HttpOptions{m_server.CaFile().string()})};
    Settings m_settings;
    Downloader m_downloader{m_view, m_log, m_settings, m_prompter, m_fetcher, Downloader::LogStyle::Release};
    std::string m_zip;
};

// An archive that cannot be read as it arrives (stored entries whose sizes follow their data) is
// deciphered whole after the last part and read by its directory; the memo says so.
TEST_F(DownloaderTest, AnArchiveThatCannotStreamIsUnpackedFromTheWholeArchive)
{
    m_zip =
        test::StoredAfterDataZip({{"zorvaneide", "the ide"}, {"docs/readme.txt", std::string(5000, 'r')}});
    ASSERT_EQ(m_server.Publish(kStem, m_zip, "k_3", m_zip.size() / 3 + 1), 3u);
    ASSERT_TRUE(Install(m_target, ZipSha256()).Installed());

    EXPECT_EQ(test::Listing(m_target), kInstalled);
    EXPECT_EQ(test::ReadFile(m_target / "docs/readme.txt"), std::string(5000, 'r'));
    EXPECT_TRUE(m_view.HasLine("Unpacking from the whole archive " + (m_target / "bin.zip").string() +
                               " (a stored entry gives its size after its data)"));
    EXPECT_FALSE(
        m_view.HasLine("Unpacked while downloading, every entry checked against the central directory"));
    EXPECT_TRUE(m_view.HasLine("File verified."));
    for (unsigned part = 0; part <= 3; ++part)
        EXPECT_EQ(m_server.RequestsFor(Path(part)), 1) << Path(part);
}

TEST_F(DownloaderTest, FetchesJoinsDeciphersAndUnpacksAComponent)
{
    ASSERT_EQ(m_server.Publish(kStem, m_zip, "k_3", m_zip.size() / 3 + 1), 3u);
    ASSERT_TRUE(Download());

    EXPECT_EQ(test::ReadFile(m_target / "zorvaneide"), "the ide");
    EXPECT_EQ(test::ReadFile(m_target / "docs/readme.txt"), std::string(5000, 'r'));
    for (const char* leftover : {"bin.000", "bin.001", "bin.003", "bin.dat", "bin.zip"})
        EXPECT_FALSE(std::filesystem::exists(m_target / leftover)) << leftover;
    for (unsigned part = 0; part <= 3; ++part)
        EXPECT_EQ(m_server.RequestsFor(Path(part)), 1) << Path(part);
    EXPECT_EQ(m_view.Part, 3u);
    EXPECT_EQ(m_view.PartCount, 3u);
    EXPECT_EQ(m_view.Received, m_zip.size() + Served(0).size());
    // The package's size is known once a part has come, never below what did come, and exact
    // at the end: three parts of which the last is the shortest.
    ASSERT_FALSE(m_view.Expected.empty());
    EXPECT_EQ(m_view.Expected.back(), m_zip.size());
    EXPECT_EQ(m_view.PackageReceived, m_zip.size());
    EXPECT_GE(*std::max_element(m_view.Expected.begin(), m_view.Expected.end()), m_zip.size());
    EXPECT_EQ(PackageTotalLabel(m_view.PackageReceived, m_view.Expected.back()),
              "package: " + std::to_string((m_zip.size() + 1023) / 1024) + " of " +
                  std::to_string((m_zip.size() + 1023) / 1024) + " KB (100 %)");
    EXPECT_TRUE(m_view.HasLine("Verifying download " + (m_target / "bin.dat").string()));
    EXPECT_TRUE(m_view.HasLine("File verified."));
    EXPECT_TRUE(
        m_view.HasLine("Unpacked while downloading, every entry checked against the central directory"));
    EXPECT_EQ(m_sink.Lines().front(), "md 4 => " + m_target.string());
    EXPECT_EQ(test::ReadFile(m_install.Path() / "zorvlog.txt")
                  .find("download " + m_server.Base() + kStem + ".000==>  " +
                        (m_target / "bin.000").string() + "\r\n"),
              0u);
}

TEST_F(DownloaderTest, PartsOnDiskAreSkippedAndNothingIsRequested)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 1000);
    for (unsigned part = 0; part <= count; ++part)
        m_install.Write("release/" + Part(part), m_server.Get(std::string(kStem).substr(0, 24) + Part(part)));
    ASSERT_TRUE(Download());
    EXPECT_EQ(m_server.RequestCount(), 0);
    EXPECT_EQ(m_view.CountLines((m_target / "bin.000").string() + " skipped"), 1);
    EXPECT_EQ(test::ReadFile(m_target / "zorvaneide"), "the ide");
}

// Whatever the number of connections, the memo and the log file show the same: the lines up to
// the failing part in part order, then the abort. The parts that arrived stay, and the next run
// fetches only the others.
TEST_F(DownloaderTest, APartFailingThreeTimesAbortsAndTheNextRunFetchesOnlyWhatIsMissing)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 64);
    ASSERT_GE(count, 5u);
    std::vector<std::vector<std::string>> seen;
    for (const unsigned connections : {1U, 4U}) {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        const auto logged = test::ReadFile(m_install.Path() / "zorvlog.txt");
        std::vector<int> asked(count + 1);
        for (unsigned part = 0; part <= count; ++part)
            asked[part] = m_server.RequestsFor(Path(part));
        m_settings.DownloadConnections = connections;
        m_view.Lines.clear();
        m_server.Fail(Path(2), Fault::Drop, 3);

        EXPECT_EQ(Install(target).Result, PackageOutcome::Kind::DownloadFailed);
        EXPECT_EQ(m_server.RequestsFor(Path(2)) - asked[2], 3);
        auto lines = m_view.Lines;
        lines.push_back(test::ReadFile(m_install.Path() / "zorvlog.txt").substr(logged.size()));
        for (auto& line : lines)
            line = text::ReplaceAll(line, target.string(), "T");
        seen.push_back(lines);
        EXPECT_EQ(
            std::vector<std::string>(lines.end() - 4, lines.end() - 1),
            (std::vector<std::string>{"retry attempt 2", "retry attempt 3",
                                      "Download aborted due to too many retries. Please try again later."}));
        EXPECT_FALSE(std::filesystem::exists(target / Part(2)));
        EXPECT_FALSE(std::filesystem::exists(target / "bin.zip.partial"));
        std::vector<bool> kept(count + 1);
        for (unsigned part = 0; part <= count; ++part)
            kept[part] = std::filesystem::exists(target / Part(part));
        EXPECT_TRUE(kept[0] && kept[1]);

        m_view.Lines.clear();
        ASSERT_TRUE(Install(target).Installed()) << connections;
        for (unsigned part = 0; part <= count; ++part) {
            EXPECT_EQ(m_server.RequestsFor(Path(part)) - asked[part], part == 2 ? 4 : 1)
                << connections << " connections, part " << part;
            EXPECT_EQ(m_view.HasLine((target / Part(part)).string() + " skipped"), kept[part]) << part;
        }
        EXPECT_EQ(test::Listing(target), kInstalled);
    }
    EXPECT_EQ(seen[0], seen[1]);
}

// Parts that arrive early wait for the ones before them: lines, the part bar and the log file
// follow the part order, while the parts themselves travel side by side.
TEST_F(DownloaderTest, PartsArrivingOutOfOrderAreShownInPartOrder)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 64);
    m_server.Fail(Path(1), Fault::Slow, 1);
    m_settings.DownloadConnections = 4;
    ASSERT_TRUE(Download());

    std::vector<std::string> fetched;
    for (const auto& line : m_view.Lines) {
        if (line.rfind("download ==>", 0) == 0)
            fetched.push_back(line);
    }
    std::vector<std::string> expected;
    std::vector<unsigned> bar;
    for (unsigned part = 0; part <= count; ++part) {
        expected.push_back("download ==>" + (m_target / Part(part)).string());
        bar.push_back(part);
    }
    EXPECT_EQ(fetched, expected);
    EXPECT_EQ(m_view.Parts, bar);
    const std::string log = test::ReadFile(m_install.Path() / "zorvlog.txt");
    for (unsigned part = 1; part <= count; ++part)
        EXPECT_LT(log.find(Part(part - 1) + "\r\n"), log.find(Part(part) + "\r\n")) << part;
    EXPECT_EQ(m_view.Received, m_zip.size() + Served(0).size());

    // Part 1 was held back, yet the later ones were asked for while it was: side by side.
    std::set<int> connections;
    for (const auto& request : m_server.Server().Requests())
        connections.insert(request.RemotePort);
    EXPECT_GT(connections.size(), 1u);
}

// A part cut short at 60 % is continued from there with a range, in the same run or the next;
// a server that answers the range with the whole part (200) still gives a whole part.
TEST_F(DownloaderTest, APartCutShortIsContinuedWithARange)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 4000);
    ASSERT_GE(count, 1u);
    const std::string part1 = Served(1);
    const std::string rest = "bytes=" + std::to_string(part1.size() * 6 / 10) + "-";
    const auto rangesAskedFor = [&] {
        std::vector<std::string> ranges;
        for (const auto& request : m_server.Server().Requests()) {
            if (request.Path == Path(1))
                ranges.push_back(request.Range);
        }
        return ranges;
    };

    m_server.Fail(Path(1), Fault::Truncate, 1);
    ASSERT_TRUE(Download());
    EXPECT_EQ(rangesAskedFor(), (std::vector<std::string>{"", rest}));
    EXPECT_EQ(test::Listing(m_target), kInstalled);

    // Cut three times: the run fails and keeps the 60 %; the next run asks only for the rest.
    std::filesystem::remove_all(m_target);
    m_server.Fail(Path(1), Fault::Truncate, 3);
    EXPECT_FALSE(Download());
    EXPECT_EQ(std::filesystem::file_size(m_target / "bin.001.partial"), part1.size() * 6 / 10);
    ASSERT_TRUE(Download());
    EXPECT_EQ(rangesAskedFor(), (std::vector<std::string>{"", rest, "", rest, rest, rest}));
    EXPECT_EQ(test::Listing(m_target), kInstalled);

    std::filesystem::remove_all(m_target);
    m_server.Fail(Path(1), Fault::Truncate, 3);
    EXPECT_FALSE(Download());
    m_server.Fail(Path(1), Fault::IgnoreRange, 1);
    ASSERT_TRUE(Download());
    EXPECT_EQ(rangesAskedFor().back(), rest);
    EXPECT_EQ(test::Listing(m_target), kInstalled);

    // The bytes kept on disk were damaged meanwhile: the continued part fails its digest, and the
    // retry fetches it whole rather than continuing the damage.
    std::filesystem::remove_all(m_target);
    m_server.Fail(Path(1), Fault::Truncate, 3);
    EXPECT_FALSE(Download());
    std::string kept = test::ReadFile(m_target / "bin.001.partial");
    kept[kept.size() / 2] = static_cast<char>(kept[kept.size() / 2] ^ 0x10);
    m_install.Write("release/bin.001.partial", kept);
    const auto asked = rangesAskedFor().size();
    ASSERT_TRUE(Download());
    const auto ranges = rangesAskedFor();
    EXPECT_EQ(std::vector<std::string>(ranges.begin() + static_cast<std::ptrdiff_t>(asked), ranges.end()),
              (std::vector<std::string>{rest, ""}));
    EXPECT_TRUE(m_view.HasLine((m_target / "bin.001").string() + " does not match its SHA-256 digest"));
    EXPECT_EQ(test::Listing(m_target), kInstalled);
}

TEST_F(DownloaderTest, AnErrorStatusIsNotRetried)
{
    m_server.Publish(kStem, m_zip, "k_3", 64);
    m_server.Fail(Path(1), Fault::NotFound, 5);
    EXPECT_FALSE(Download());
    EXPECT_EQ(m_server.RequestsFor(Path(1)), 1);
    EXPECT_FALSE(m_view.HasLine("retry attempt 2"));
    EXPECT_TRUE(m_view.HasLine("Download aborted due to too many retries. Please try again later."));
}

// A body cut short is never stored as a part: neither one shorter than its announced length nor
// one whose end only the closing connection marked. What came stays as ".partial", to be continued.
TEST_F(DownloaderTest, APartWithoutItsWholeBodyIsNeverKept)
{
    m_server.Publish(kStem, m_zip, "k_3", 64);
    for (const Fault fault : {Fault::Truncate, Fault::CloseDelimited}) {
        m_server.Fail(Path(1), fault, 3);
        EXPECT_EQ(Install(m_target).Result, PackageOutcome::Kind::DownloadFailed);
        EXPECT_FALSE(OnDisk(1));
        EXPECT_LT(std::filesystem::file_size(m_target / "bin.001.partial"), Served(1).size());
        EXPECT_TRUE(m_view.HasLine("retry attempt 3"));
        m_view.Lines.clear();
    }
    EXPECT_EQ(m_server.RequestsFor(Path(1)), 6);
    ASSERT_TRUE(Install(m_target).Installed());
    EXPECT_EQ(test::ReadFile(m_target / "docs/readme.txt"), std::string(5000, 'r'));
}

// The index as an older service wrote it: names only.
std::string WithoutDigests(const std::string& index)
{
    std::string names;
    for (const auto& line : text::SplitLines(index))
        names += line.substr(0, line.find(' ')) + "\r\n";
    return names;
}

// What arrives damaged, or lies damaged on disk from an earlier run, is refused: nothing of the
// package is installed. With digests in the index a damaged part is known at once: one on disk is
// fetched again, one that keeps arriving damaged fails the download (the index goes, the whole
// parts stay). Without them the archive check refuses the package and its download files are
// deleted. Either way the next attempt fetches what is needed and installs.
TEST_F(DownloaderTest, DamageIsRefusedAndTheNextAttemptFetchesAgain)
{
    using Kind = PackageOutcome::Kind;
    // A copy made inside: GCC 12 -O3 misreads returning a by-value parameter (-Warray-bounds).
    const auto flip = [](const std::string& bytes, size_t at) {
        std::string flipped = bytes;
        flipped.at(at) = static_cast<char>(flipped.at(at) ^ 0x01);
        return flipped;
    };
    const auto onDisk = [](const std::filesystem::path& target, unsigned part, const std::string& content) {
        std::filesystem::create_directories(target);
        std::ofstream(target / Part(part), std::ios::binary) << content;
    };
    const auto withoutLastLine = [](const std::string& index) {
        return index.substr(0, index.rfind("\r\n", index.size() - 3) + 2);
    };
    struct Case
    {
        const char* What;
        std::function<void(const std::filesystem::path& target, unsigned count, bool digests)> Damage;
        Kind WithoutDigests;
        Kind WithDigests;
    } cases[] = {
        {"served: first byte of the first part", [&](auto&, unsigned, bool) { Serve(1, flip(Served(1), 0)); },
         Kind::Damaged, Kind::DownloadFailed},
        {"served: a byte in the middle part",
         [&](auto&, unsigned count, bool) { Serve(count / 2 + 1, flip(Served(count / 2 + 1), 37)); },
         Kind::Damaged, Kind::DownloadFailed},
        {"served: last byte of the last part",
         [&](auto&, unsigned count, bool) { Serve(count, flip(Served(count), Served(count).size() - 1)); },
         Kind::Damaged, Kind::DownloadFailed},
        {"on disk: a part with a flipped byte",
         [&](auto& target, unsigned, bool) {
             onDisk(target, 0, Served(0));
             onDisk(target, 2, flip(Served(2), 5));
         },
         Kind::Damaged, Kind::Installed},
        {"on disk: a short part",
         [&](auto& target, unsigned, bool) {
             onDisk(target, 0, Served(0));
             onDisk(target, 2, Served(2).substr(0, 40));
         },
         Kind::Damaged, Kind::Installed},
        {"on disk: an index that is not text",
         [&](auto& target, unsigned, bool) { onDisk(target, 0, std::string("\x89PNG\0\0\r\n", 9)); },
         Kind::Damaged, Kind::Damaged},
        {"on disk: an index without lines", [&](auto& target, unsigned, bool) { onDisk(target, 0, ""); },
         Kind::Damaged, Kind::Damaged},
        {"on disk: an index listing a part too many",
         [&](auto& target, unsigned, bool digests) {
             onDisk(target, 0, Served(0) + "bin.999" + (digests ? " " + std::string(64, '0') : "") + "\r\n");
             onDisk(target, 1, Served(1));
         },
         Kind::DownloadFailed, Kind::DownloadFailed},
        {"on disk: an index listing a part too few",
         [&](auto& target, unsigned, bool) { onDisk(target, 0, withoutLastLine(Served(0))); }, Kind::Damaged,
         Kind::Damaged},
        {"on disk: an index with a digest of another part",
         [&](auto& target, unsigned, bool digests) {
             auto index = Served(0);
             if (digests)
                 index.replace(index.find(' ') + 1, 64, Served(0).substr(Served(0).rfind(' ') + 1, 64));
             onDisk(target, 0, index);
         },
         Kind::Installed, Kind::DownloadFailed},
    };

    for (const bool digests : {false, true}) {
        const auto publish = [&] {
            const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 64);
            if (!digests)
                Serve(0, WithoutDigests(Served(0)));
            return count;
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.What) + (digests ? ", with digests" : ", without digests");
            const Kind expected = digests ? c.WithDigests : c.WithoutDigests;
            test::TempFolder install;
            const auto target = install.Path() / "release";
            const unsigned count = publish();
            ASSERT_GE(count, 4u);
            c.Damage(target, count, digests);

            const auto first = Install(target);
            EXPECT_EQ(first.Result, expected) << what << ": " << first.Text;
            if (expected == Kind::Installed) {
                EXPECT_EQ(test::Listing(target), kInstalled) << what;
                continue;
            }
            EXPECT_FALSE(std::filesystem::exists(target / "zorvaneide")) << what;
            EXPECT_FALSE(std::filesystem::exists(target / "docs")) << what;
            if (expected == Kind::Damaged)
                EXPECT_EQ(test::Listing(target), std::vector<std::string>{}) << what;
            else
                EXPECT_FALSE(std::filesystem::exists(target / Part(0))) << what;

            publish(); // the service is right again
            const auto second = Install(target);
            EXPECT_TRUE(second.Installed()) << what << ": " << second.Text;
            EXPECT_EQ(test::Listing(target), kInstalled) << what;
            EXPECT_EQ(test::ReadFile(target / "docs/readme.txt"), std::string(5000, 'r')) << what;
        }
    }
}

// A part that does not match its digest is deleted and fetched again, and that counts as one of
// its three attempts, as a dropped connection does.
TEST_F(DownloaderTest, APartNotMatchingItsDigestIsFetchedAgain)
{
    struct Case
    {
        const char* What;
        std::vector<Fault> Faults; // the first requests of part 2, in order
        bool Installed;
    } cases[] = {
        {"damaged once", {Fault::Corrupt}, true},
        {"damaged twice", {Fault::Corrupt, Fault::Corrupt}, true},
        {"dropped, then damaged", {Fault::Drop, Fault::Corrupt}, true},
        {"damaged three times", {Fault::Corrupt, Fault::Corrupt, Fault::Corrupt}, false},
        {"dropped, then damaged twice", {Fault::Drop, Fault::Corrupt, Fault::Corrupt}, false},
    };
    for (const auto& c : cases) {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        m_server.Publish(kStem, m_zip, "k_3", 64);
        m_view.Lines.clear();
        const int before = m_server.RequestsFor(Path(2));
        // The faults take turns, one request each.
        int served = 0;
        const auto faults = c.Faults;
        class Turns : public PartFetcher
        {
        public:
            Turns(PartFetcher& real, std::function<void()> next) : m_real(real), m_next(std::move(next)) {}
            Result Fetch(const std::string& address, const std::filesystem::path& file,
                         const OnBytes& onBytes) override
            {
                if (address.ends_with(Part(2)))
                    m_next();
                return m_real.Fetch(address, file, onBytes);
            }

        private:
            PartFetcher& m_real;
            std::function<void()> m_next;
        } fetcher(m_fetcher, [&] {
            if (served < static_cast<int>(faults.size()))
                m_server.Fail(Path(2), faults[static_cast<size_t>(served++)], 1);
        });
        Downloader downloader(m_view, m_log, m_settings, m_prompter, fetcher, Downloader::LogStyle::Release);
        downloader.SetWait([](std::chrono::milliseconds) {});

        const auto outcome =
            downloader.InstallComponent(m_server.Base(), "_bin", "/x/bin.dat", "3", "12", "k", target);
        const auto damaged = static_cast<int>(std::count(c.Faults.begin(), c.Faults.end(), Fault::Corrupt));
        EXPECT_EQ(m_view.CountLines((target / Part(2)).string() + " does not match its SHA-256 digest"),
                  damaged)
            << c.What;
        if (c.Installed) {
            EXPECT_TRUE(outcome.Installed()) << c.What << ": " << outcome.Text;
            EXPECT_EQ(m_server.RequestsFor(Path(2)) - before, static_cast<int>(c.Faults.size()) + 1)
                << c.What;
            EXPECT_EQ(test::Listing(target), kInstalled) << c.What;
            continue;
        }
        EXPECT_EQ(outcome.Result, PackageOutcome::Kind::DownloadFailed) << c.What;
        EXPECT_EQ(outcome.Text, "Part bin.002 arrived damaged 3 times (its SHA-256 digest does not match)")
            << c.What;
        EXPECT_TRUE(std::any_of(m_view.Lines.begin(), m_view.Lines.end(), [&](const std::string& line) {
            return line.ends_with(outcome.Text);
        })) << c.What;
        EXPECT_EQ(m_server.RequestsFor(Path(2)) - before, 3) << c.What;
        // Nothing installed; the whole part stays, the damaged one and the index do not.
        EXPECT_EQ(test::Listing(target), std::vector<std::string>{"bin.001"}) << c.What;

        const int indexRequests = m_server.RequestsFor(Path(0));
        ASSERT_TRUE(downloader.InstallComponent(m_server.Base(), "_bin", "/x/bin.dat", "3", "12", "k", target)
                        .Installed())
            << c.What;
        EXPECT_EQ(m_server.RequestsFor(Path(0)), indexRequests + 1) << c.What;
        EXPECT_TRUE(m_view.HasLine((target / "bin.001").string() + " skipped")) << c.What;
        EXPECT_EQ(test::Listing(target), kInstalled) << c.What;
    }
}

// An earlier version joined the parts into one file first; a kill after that join left it without
// its index part: it is whole and is deciphered as it is. A joined file beside its index part may
// be cut short and is ignored.
TEST_F(DownloaderTest, AResumeAfterTheJoinUsesTheJoinedFile)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 64);
    std::string joined;
    for (unsigned part = 1; part <= count; ++part)
        joined += Served(part);

    {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        install.Write("release/bin.dat", joined);
        ASSERT_TRUE(Install(target, ZipSha256()).Installed());
        EXPECT_EQ(m_server.RequestCount(), 0);
        EXPECT_EQ(test::Listing(target), kInstalled);
        EXPECT_TRUE(m_view.HasLine((target / "bin.dat").string() + " skipped"));
    }
    {
        // Without the service's digest nothing proves it is this release's: fetched again.
        test::TempFolder install;
        const auto target = install.Path() / "release";
        install.Write("release/bin.dat", joined);
        ASSERT_TRUE(Install(target).Installed());
        EXPECT_EQ(m_server.RequestsFor(Path(0)), 1);
        EXPECT_EQ(test::Listing(target), kInstalled);
    }
    {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        install.Write("release/bin.dat", joined.substr(0, joined.size() / 2));
        for (unsigned part = 0; part <= count; ++part)
            install.Write("release/" + Part(part), Served(part));
        const int before = m_server.RequestCount();
        ASSERT_TRUE(Install(target).Installed());
        EXPECT_EQ(m_server.RequestCount(), before);
        EXPECT_EQ(test::Listing(target), kInstalled);
    }
    {
        // A joined file of another download: refused, deleted, and the next attempt fetches.
        test::TempFolder install;
        const auto target = install.Path() / "release";
        install.Write("release/bin.dat", std::string(joined.size(), 'x'));
        EXPECT_EQ(Install(target, ZipSha256()).Result, PackageOutcome::Kind::Damaged);
        EXPECT_EQ(test::Listing(target), std::vector<std::string>{});
        ASSERT_TRUE(Install(target, ZipSha256()).Installed());
        EXPECT_EQ(m_server.RequestsFor(Path(0)), 2);
    }
}

// The join cannot write the archive (here a folder is where its temporary or its final name
// goes): an I/O outcome, not an exception, and the whole parts stay for the next attempt, which
// fetches nothing. Only an archive that cannot stream is joined into a file.
TEST_F(DownloaderTest, AFailedJoinKeepsTheParts)
{
    m_zip =
        test::StoredAfterDataZip({{"zorvaneide", "the ide"}, {"docs/readme.txt", std::string(5000, 'r')}});
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 64);
    for (const char* blocked : {"bin.zip.partial", "bin.zip"}) {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        std::filesystem::create_directories(target / blocked);
        const auto outcome = Install(target);
        EXPECT_EQ(outcome.Result, PackageOutcome::Kind::IoFailed) << blocked << ": " << outcome.Text;
        for (unsigned part = 0; part <= count; ++part)
            EXPECT_TRUE(std::filesystem::exists(target / Part(part))) << blocked << " " << part;
        EXPECT_TRUE(std::filesystem::is_directory(target / blocked));

        std::filesystem::remove(target / blocked);
        const int requests = m_server.RequestCount();
        ASSERT_TRUE(Install(target).Installed()) << blocked;
        EXPECT_EQ(m_server.RequestCount(), requests) << blocked;
        EXPECT_EQ(test::Listing(target), kInstalled) << blocked;
    }
}

// What a kill leaves between the steps of the join: the archive is written under a temporary
// name, renamed once whole, and only then the index part goes. Beside the index part the archive
// is made again from the parts; without it, it is whole and used as it is. Nothing is fetched.
TEST_F(DownloaderTest, AResumeAfterAKillInTheJoinFetchesNothing)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 64);
    const auto allParts = [&](test::TempFolder& install) {
        for (unsigned part = 0; part <= count; ++part)
            install.Write("release/" + Part(part), Served(part));
    };
    const struct
    {
        const char* What;
        std::function<void(test::TempFolder&)> Leave;
    } cases[] = {
        {"archive cut short under its temporary name",
         [&](auto& install) {
             allParts(install);
             install.Write("release/bin.zip.partial", m_zip.substr(0, m_zip.size() / 2));
         }},
        {"archive renamed, index part still there",
         [&](auto& install) {
             allParts(install);
             install.Write("release/bin.zip", std::string(m_zip.size(), 'x'));
         }},
        {"index part gone, some data parts still there",
         [&](auto& install) {
             allParts(install);
             std::filesystem::remove(install.Path() / "release" / Part(0));
             std::filesystem::remove(install.Path() / "release" / Part(1));
             install.Write("release/bin.zip", m_zip);
         }},
        {"only the archive", [&](auto& install) { install.Write("release/bin.zip", m_zip); }},
    };
    for (const auto& c : cases) {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        c.Leave(install);
        const int requests = m_server.RequestCount();
        const auto outcome = Install(target, ZipSha256());
        ASSERT_TRUE(outcome.Installed()) << c.What << ": " << outcome.Text;
        EXPECT_EQ(m_server.RequestCount(), requests) << c.What;
        EXPECT_EQ(test::Listing(target), kInstalled) << c.What;
        EXPECT_EQ(test::ReadFile(target / "docs/readme.txt"), std::string(5000, 'r')) << c.What;
    }
}

// An archive without its index part is somebody's file of that name until the service's digest
// says otherwise ("xampp.zip" left in the program folder): used only when it matches, otherwise
// deleted and the package fetched again. Never installed on its own CRCs.
TEST_F(DownloaderTest, AnArchiveWithoutItsIndexIsUsedOnlyWhenItMatchesTheNamedDigest)
{
    m_server.Publish(kStem, m_zip, "k_3", 64);
    const std::string other =
        test::ZipBytes({{"zorvaneide", "somebody else's"}, {"docs/readme.txt", std::string(5000, 'o')}});
    const struct
    {
        const char* What;
        std::string OnDisk;
        std::string Sha256;
        bool Fetched;
    } cases[] = {
        {"the release's archive, its digest named", m_zip, ZipSha256(), false},
        {"another archive, the digest named", other, ZipSha256(), true},
        {"the release's archive, no digest named", m_zip, "", true},
        {"another archive, no digest named", other, "", true},
        {"an archive cut short, the digest named", m_zip.substr(0, m_zip.size() - 10), ZipSha256(), true},
    };
    for (const auto& c : cases) {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        install.Write("release/bin.zip", c.OnDisk);
        const int before = m_server.RequestsFor(Path(0));
        const auto outcome = Install(target, c.Sha256);
        ASSERT_TRUE(outcome.Installed()) << c.What << ": " << outcome.Text;
        EXPECT_EQ(m_server.RequestsFor(Path(0)) - before, c.Fetched ? 1 : 0) << c.What;
        EXPECT_EQ(test::Listing(target), kInstalled) << c.What;
        EXPECT_EQ(test::ReadFile(target / "zorvaneide"), "the ide") << c.What;
    }
}

// Stopped at any moment it hands control to the window (as a kill would stop it), the download
// leaves nothing installed, and the next run installs the package whole; once the archive is
// whole without its index part, that run fetches nothing.
TEST_F(DownloaderTest, InterruptedAnywhereTheNextRunInstallsWhole)
{
    struct Interrupted
    {};
    struct InterruptingView : test::RecordingReleaseView
    {
        int StopAt = 0;
        void Pump() override
        {
            if (++Pumps == StopAt)
                throw Interrupted{};
        }
    };
    m_server.Publish(kStem, m_zip, "k_3", m_zip.size() / 3 + 1);
    int stop = 1;
    for (;; ++stop) {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        InterruptingView view;
        view.StopAt = stop;
        Downloader first(view, m_log, m_settings, m_prompter, m_fetcher, Downloader::LogStyle::Release);
        first.SetWait([](std::chrono::milliseconds) {});
        try {
            ASSERT_TRUE(first.InstallComponent(m_server.Base(), "_bin", "/x/bin.dat", "3", "12", "k", target)
                            .Installed());
            break; // ran to the end without reaching the stop
        } catch (const Interrupted&) {
        }
        EXPECT_FALSE(std::filesystem::exists(target / "zorvaneide")) << "stopped at " << stop;
        // A kill, unlike the exception, leaves the archive begun under its temporary name.
        if (std::filesystem::exists(target / Part(1)))
            install.Write("release/bin.zip.partial", m_zip.substr(0, m_zip.size() / 2));
        EXPECT_FALSE(std::filesystem::exists(target / "docs")) << "stopped at " << stop;
        const bool whole =
            std::filesystem::exists(target / "bin.zip") && !std::filesystem::exists(target / Part(0));
        const int requests = m_server.RequestCount();
        ASSERT_TRUE(Install(target, ZipSha256()).Installed()) << "stopped at " << stop;
        if (whole) {
            EXPECT_EQ(m_server.RequestCount(), requests) << "stopped at " << stop;
        }
        EXPECT_EQ(test::Listing(target), kInstalled) << "stopped at " << stop;
        EXPECT_EQ(test::ReadFile(target / "docs/readme.txt"), std::string(5000, 'r'))
            << "stopped at " << stop;
    }
    EXPECT_GT(stop, 8); // fetching, deciphering and unpacking were all interrupted somewhere
}

// The clean-up after an install removes the download's files only: an extracted file that shares
// the download's prefix stays, also through the finishing step of the component.
TEST_F(DownloaderTest, ExtractedFilesSharingTheDownloadsNameStay)
{
    const std::string zip = test::ZipBytes({{"comp.txt", "installed"}, {"comp.ini", "also installed"}});
    m_server.Publish("dl/software/_comp/3/12/x/comp", zip, "k_3", 64);
    const auto target = m_install.Path() / "release" / "zorvcomp";
    ASSERT_TRUE(
        m_downloader.DownloadComponent(m_server.Base(), "_comp", "/x/comp.dat", "3", "12", "k", target));
    DownloadArtefacts(m_view, m_view, m_prompter)
        .FinishComponent(ComponentId::Comp, m_install.Path(), "release", "3.12");
    EXPECT_EQ(test::Listing(target), (std::vector<std::string>{"comp.ini", "comp.txt", "zorvane.ver"}));
    EXPECT_EQ(m_view.Light(ComponentId::Comp), LightColour::Blue);
}

// Links on the way to the target are the user's: the program folder reached through a link and a
// "release/zorvcomp" that is a link stay links, and the files land where they point.
TEST_F(DownloaderTest, LinksOnTheWayToTheTargetStayLinks)
{
    const std::string zip = test::ZipBytes({{"comp.txt", "installed"}});
    m_server.Publish("dl/software/_comp/3/12/x/comp", zip, "k_3", 64);
    const auto real = m_install.Path() / "real-install";
    const auto elsewhere = m_install.Path() / "components";
    std::filesystem::create_directories(real / "release");
    std::filesystem::create_directories(elsewhere);
    const auto program = m_install.Path() / "program";
    std::filesystem::create_directory_symlink(real, program);
    std::filesystem::create_directory_symlink(elsewhere, real / "release" / "zorvcomp");

    ASSERT_TRUE(m_downloader.DownloadComponent(m_server.Base(), "_comp", "/x/comp.dat", "3", "12", "k",
                                               program / "release" / "zorvcomp"));
    EXPECT_TRUE(std::filesystem::is_symlink(program));
    EXPECT_TRUE(std::filesystem::is_symlink(real / "release" / "zorvcomp"));
    EXPECT_EQ(test::ReadFile(elsewhere / "comp.txt"), "installed");
    EXPECT_EQ(test::Listing(elsewhere), std::vector<std::string>{"comp.txt"});
}

TEST_F(DownloaderTest, TheJoinTakesExactlyTheIndexedParts)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 64);
    m_install.Write("release/" + Part(count + 1), "stale part of another download");
    ASSERT_TRUE(Download());
    EXPECT_EQ(test::ReadFile(m_target / "zorvaneide"), "the ide");

    EXPECT_FALSE(OnDisk(count + 1)); // never joined; a leftover of this download, so removed

    // An index that lists more parts than the area holds fails on the missing one, and is not
    // trusted next time.
    std::string index;
    for (unsigned part = 1; part <= count + 1; ++part)
        index += Part(part) + "\r\n";
    m_server.Put(std::string(kStem) + ".000", index);
    EXPECT_EQ(Install(m_target).Result, PackageOutcome::Kind::DownloadFailed);
    EXPECT_EQ(m_server.RequestsFor(Path(count + 1)), 1);
    EXPECT_FALSE(OnDisk(0));
    EXPECT_TRUE(OnDisk(count));
}

TEST_F(DownloaderTest, BrokenPackagesFailTheComponent)
{
    using Kind = PackageOutcome::Kind;
    struct Case
    {
        const char* What;
        std::string Zip;
        std::string Key;
        std::string FileId;
        Kind Expected;
        ArchiveLimits Limits = {};
    } cases[] = {
        {"wrong key", m_zip, "other", "/x/bin.dat", Kind::Damaged},
        {"not a zip", "plain text, not an archive", "k", "/x/bin.dat", Kind::Damaged},
        {"empty archive", test::ZipBytes({}), "k", "/x/bin.dat", Kind::Refused},
        {"escaping entry after good ones", test::ZipBytes({{"good.txt", "g"}, {"../escaped.txt", "x"}}), "k",
         "/x/bin.dat", Kind::Refused},
        {"bomb over the limit", test::ZipBytes({{"good.txt", "g"}, {"zeros", std::string(100000, '0')}}), "k",
         "/x/bin.dat", Kind::Refused, ArchiveLimits{100, 50000}},
        {"no extension", m_zip, "k", "/x.y/bin", Kind::Refused},
        {"zip extension", m_zip, "k", "/x/bin.zip", Kind::Refused},
    };
    for (const auto& c : cases) {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        m_server.Publish(kStem, c.Zip, "k_3", 4000);
        m_downloader.SetArchiveLimits(c.Limits);
        const auto outcome =
            m_downloader.InstallComponent(m_server.Base(), "_bin", c.FileId, "3", "12", c.Key, target);
        EXPECT_EQ(outcome.Result, c.Expected) << c.What << ": " << outcome.Text;
        EXPECT_FALSE(std::filesystem::exists(install.Path() / "escaped.txt")) << c.What;
        // Nothing installed, and nothing of the download left to be skipped next time.
        EXPECT_EQ(test::Listing(target), std::vector<std::string>{}) << c.What;
    }
}

// The archive digest from getversion is checked on the archive as it is deciphered: parts that each
// match their own digest but make another archive are refused, and the download starts afresh.
TEST_F(DownloaderTest, TheArchiveMustMatchItsDigestWhenTheServiceGivesOne)
{
    using Kind = PackageOutcome::Kind;
    protocol::PartDigest digest;
    digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(m_zip.data()), m_zip.size()));
    const std::string whole = digest.FinishHex();
    std::string other = whole;
    other[10] = other[10] == '0' ? '1' : '0';
    std::string upper = whole;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return std::toupper(ch); });
    struct Case
    {
        const char* What;
        std::string Sha256;
        Kind Expected;
        int Fetches; // of each data part
    } cases[] = {
        {"none given", "", Kind::Installed, 1},
        {"matching", whole, Kind::Installed, 1},
        {"matching in upper case", upper, Kind::Installed, 1},
        {"another archive's", other, Kind::Damaged, 1},
        {"not a digest", whole.substr(1) + "g", Kind::Refused, 0},
    };
    for (const auto& c : cases) {
        test::TempFolder install;
        const auto target = install.Path() / "release";
        m_server.Publish(kStem, m_zip, "k_3", m_zip.size() / 3 + 1);
        const int before = m_server.RequestsFor(Path(2));
        m_view.Lines.clear();
        const auto outcome = m_downloader.InstallComponent(m_server.Base(), "_bin", "/x/bin.dat", "3", "12",
                                                           "k", target, c.Sha256);
        EXPECT_EQ(outcome.Result, c.Expected) << c.What << ": " << outcome.Text;
        EXPECT_EQ(m_server.RequestsFor(Path(2)) - before, c.Fetches) << c.What;
        if (c.Expected == Kind::Installed) {
            EXPECT_EQ(test::Listing(target), kInstalled) << c.What;
            continue;
        }
        // Nothing installed, and nothing of the download left: the next run fetches it whole.
        EXPECT_EQ(test::Listing(target), std::vector<std::string>{}) << c.What;
        EXPECT_FALSE(m_view.HasLine("Installing...")) << c.What;
        EXPECT_EQ(
            m_view.HasLine((target / "bin.dat").string() + " does not match the archive's SHA-256 digest"),
            c.Expected == Kind::Damaged)
            << c.What;
    }
}

// A disk that fills up, while the parts arrive, while they are joined or before the unpack: named
// for what it is, not retried as a network failure, and the installed files as they were.
TEST_F(DownloaderTest, AFullDiskIsNamedAndNotRetried)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    m_server.Publish(kStem, m_zip, "k_3", 64);
    constexpr std::uint64_t kPlenty = std::uint64_t(1) << 40;
    const struct
    {
        const char* What;
        const char* FullFile; // written to /dev/full, which answers every write with ENOSPC
        // The room the folder says it has, while an unpack is under way (an entry staged or the
        // archive on disk) or not.
        std::uint64_t Free, FreeForTheUnpack;
        bool Whole = false; // an archive that cannot stream, joined into a file
    } cases[] = {
        {"fetch", "bin.002.partial", kPlenty, kPlenty},
        {"join", "bin.zip.partial", kPlenty, kPlenty, true},
        {"room for the rest, told after the first part", nullptr, 100, kPlenty},
        {"room for the unpacked files", nullptr, kPlenty, 100},
        {"room for the unpacked files of the whole archive", nullptr, kPlenty, 100, true},
    };
    const std::string streamable = m_zip;
    for (const auto& c : cases) {
        m_zip = c.Whole ? test::StoredAfterDataZip(
                              {{"zorvaneide", "the ide"}, {"docs/readme.txt", std::string(5000, 'r')}})
                        : streamable;
        m_server.Publish(kStem, m_zip, "k_3", 64);
        test::TempFolder install;
        const auto target = install.Path() / "release";
        install.Write("release/zorvaneide", "the installed ide");
        if (c.FullFile != nullptr)
            std::filesystem::create_symlink("/dev/full", target / c.FullFile);
        const auto staging = target / ArchiveUnpacker::kStagingFolder;
        m_downloader.SetFreeSpace([&](const std::filesystem::path&) {
            std::error_code ec;
            const bool unpacking =
                std::filesystem::exists(target / "bin.zip") || !std::filesystem::is_empty(staging, ec);
            return std::optional<std::uint64_t>(unpacking && !ec ? c.FreeForTheUnpack : c.Free);
        });
        const int before = m_server.RequestsFor(Path(2));
        m_view.Lines.clear();
        const auto outcome = Install(target);
        m_downloader.SetFreeSpace(DiskError::SystemFreeSpace);

        EXPECT_EQ(outcome.Result, PackageOutcome::Kind::IoFailed) << c.What << ": " << outcome.Text;
        EXPECT_TRUE(outcome.Text.starts_with("Not enough space in " + target.string() + ": "))
            << c.What << ": " << outcome.Text;
        EXPECT_TRUE(std::any_of(m_view.Lines.begin(), m_view.Lines.end(), [&](const std::string& line) {
            return line.ends_with(outcome.Text);
        })) << c.What;
        EXPECT_LE(m_server.RequestsFor(Path(2)) - before, 1) << c.What;
        for (const auto& line : m_view.Lines) {
            EXPECT_EQ(line.find("retry attempt"), std::string::npos) << c.What;
            EXPECT_EQ(line.find("Download aborted"), std::string::npos) << c.What;
        }
        EXPECT_EQ(test::ReadFile(target / "zorvaneide"), "the installed ide") << c.What;
        EXPECT_FALSE(std::filesystem::exists(target / "docs")) << c.What;
        if (c.FullFile != nullptr)
            std::filesystem::remove(target / c.FullFile);
        // With room again, the next run goes on from the parts already there.
        ASSERT_TRUE(Install(target).Installed()) << c.What;
        EXPECT_EQ(test::Listing(target), kInstalled) << c.What;
    }
}

// A retry after an unpack that failed does not need room for the archive twice: the archive made
// by the failed run goes before the parts are joined again.
TEST_F(DownloaderTest, ARetryAfterAFailedUnpackNeedsRoomForOneArchive)
{
    m_zip =
        test::StoredAfterDataZip({{"zorvaneide", "the ide"}, {"docs/readme.txt", std::string(5000, 'r')}});
    m_server.Publish(kStem, m_zip, "k_3", 64);
    struct JoinWatch : test::RecordingReleaseView
    {
        std::filesystem::path Target;
        bool BothSeen = false;
        void Pump() override
        {
            BothSeen = BothSeen || (std::filesystem::exists(Target / "bin.zip") &&
                                    std::filesystem::exists(Target / "bin.zip.partial"));
        }
    };
    test::TempFolder install;
    const auto target = install.Path() / "release";
    JoinWatch view;
    view.Target = target;
    Downloader downloader(view, m_log, m_settings, m_prompter, m_fetcher, Downloader::LogStyle::Release);
    downloader.SetWait([](std::chrono::milliseconds) {});
    // The first unpack finds no room; the parts, the index part and the archive stay.
    ArchiveLimits limits;
    limits.FreeSpace = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(0); };
    downloader.SetArchiveLimits(limits);
    EXPECT_EQ(
        downloader.InstallComponent(m_server.Base(), "_bin", "/x/bin.dat", "3", "12", "k", target).Result,
        PackageOutcome::Kind::IoFailed);
    ASSERT_TRUE(std::filesystem::exists(target / "bin.zip"));
    ASSERT_TRUE(std::filesystem::exists(target / Part(0)));

    downloader.SetFreeSpace(DiskError::SystemFreeSpace);
    const int before = m_server.RequestCount();
    ASSERT_TRUE(downloader.InstallComponent(m_server.Base(), "_bin", "/x/bin.dat", "3", "12", "k", target)
                    .Installed());
    EXPECT_EQ(m_server.RequestCount(), before);
    EXPECT_FALSE(view.BothSeen);
    EXPECT_EQ(test::Listing(target), kInstalled);
}

TEST(ReceivedLabelTest, CountsWholeKilobytes)
{
    EXPECT_EQ(ReceivedLabel(0), "0 KB ");
    EXPECT_EQ(ReceivedLabel(3000 + 2000), "4 KB ");
    EXPECT_EQ(ReceivedLabel(5ULL * 1024 * 1024 * 1024), "5242880 KB "); // past 32 bits
}

// The package's own share, never past its size, beside the counter of the whole run.
TEST(PackageTotalLabelTest, ThePackageAloneAndNeverPastItsSize)
{
    const struct
    {
        std::uint64_t Received;
        std::uint64_t Expected;
        const char* Label;
    } cases[] = {
        {0, 0, ""},
        {5000, 0, ""},
        {0, 102400, "package: 0 of 100 KB (0 %)"},
        {512, 102400, "package: 1 of 100 KB (0 %)"},
        {51200, 102400, "package: 50 of 100 KB (50 %)"},
        {319488, 102400, "package: 100 of 100 KB (100 %)"}, // the estimate fell short
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageTotalLabel(c.Received, c.Expected), c.Label) << c.Received << " of " << c.Expected;
}

// A host that never ends a part fills no disk: with the signed size no part may hold more than the
// package, without it the setting's limit holds; the package fails named and nothing is installed.
TEST_F(DownloaderTest, AnEndlessPartIsCutOffAtTheSignedSizeOrTheLimit)
{
    ASSERT_EQ(m_server.Publish(kStem, m_zip, "k_3", m_zip.size() / 3 + 1), 3u);
    struct Case
    {
        const char* What;
        std::optional<std::uint64_t> Signed;
        std::string Named;
        std::uint64_t Bound;
    };
    const Case cases[] = {
        {"signed size", m_zip.size(), "signed size of " + std::to_string(m_zip.size()) + " bytes",
         m_zip.size()},
        {"no size", std::nullopt, "limit of 1 MB (maxpackagemb)", 1 << 20},
    };
    for (const auto& c : cases) {
        m_settings.MaxPackageBytes = 1 << 20;
        std::filesystem::create_directories(m_target);
        const int before = m_server.RequestsFor(Path(2));
        m_server.Fail(Path(2), Fault::Endless, 3);
        m_downloader.ResetReceivedBytes();
        const PackageOutcome outcome =
            m_downloader.InstallPackage({m_server.Base() + kStem + ".001",
                                         DownloadFiles::ForComponent(m_target / "bin.dat"),
                                         "k_3",
                                         m_target,
                                         {},
                                         c.Signed});
        EXPECT_EQ(outcome.Result, PackageOutcome::Kind::Damaged) << c.What << ": " << outcome.Text;
        EXPECT_NE(outcome.Text.find("runs past the package's " + c.Named), std::string::npos) << outcome.Text;
        EXPECT_EQ(m_server.RequestsFor(Path(2)) - before, 3) << c.What;
        // Three attempts at most, each stopped at the bound (the index part and the other parts aside).
        EXPECT_LE(m_downloader.ReceivedBytes(), 3 * c.Bound + 2 * m_zip.size()) << c.What;
        EXPECT_FALSE(std::filesystem::exists(m_target / "zorvaneide")) << c.What;
        EXPECT_FALSE(std::filesystem::exists(m_target / "bin.002.partial")) << c.What;
        m_server.Fail(Path(2), Fault::Endless, 0);
        std::filesystem::remove_all(m_target);
    }
    // Once the host tells the truth the same package installs.
    ASSERT_TRUE(Install(m_target, ZipSha256()).Installed());
    EXPECT_EQ(test::ReadFile(m_target / "zorvaneide"), "the ide");
}

} // namespace
} // namespace zorvane

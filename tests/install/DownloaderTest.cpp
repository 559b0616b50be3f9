/*
 * Runs Downloader::DownloadComponent against a test server that publishes an archive as
 * enciphered, numbered parts with an index, bin.000. Tests set faults for single paths or put
 * files in the target first, then check the files left on disk, the requests made and the lines
 * shown. A part already on disk is skipped, so what one download leaves behind decides what the
 * next one requests.
 */
#include "install/Downloader.h"
#include "install/HttpPartFetcher.h"
#include "support/PackageServer.h"
#include "support/RecordingReleaseView.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

using Fault = test::PackageServer::Fault;

constexpr const char* kStem = "dl/software/_bin/3/12/x/bin";

// The number is padded to three digits, so Part(7) is "bin.007" and Part(0) names the index.
std::string Part(unsigned part)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", part);
    return std::string("bin.") + digits;
}

// Members are built in the order they are declared: the log needs the folder and the sink, the
// fetcher the server's CA file, and the downloader the view, log, prompter and fetcher, so it
// follows them all.
class DownloaderTest : public ::testing::Test
{
protected:
    DownloaderTest()
    {
        // A wait that returns at once keeps the retry tests fast.
        m_downloader.SetWait([](std::chrono::milliseconds) {});
        m_zip = test::ZipBytes({{"zorvaneide", "the ide"}, {"docs/readme.txt", std::string(5000, 'r')}});
    }

    // The tests publish with "k_3" but pass "k" here, so the downloader has to derive the longer
    // key itself.
    bool Download(const std::string& fileId = "/x/bin.dat", const std::string& key = "k")
    {
        return m_downloader.DownloadComponent(m_server.Base(), "_bin", fileId, "3", "12", key, m_target);
    }
    static std::string Path(unsigned part)
    {
        std::string path = "/"; // appended: GCC 12 -O3 misreads "/" + string as an overlapping copy
        // 24 is the length of kStem up to its last slash and must change with it; Path(2) is
        // "/dl/software/_bin/3/12/x/bin.002".
        path += std::string(kStem).substr(0, 24);
        return path + Part(part);
    }
    bool OnDisk(unsigned part) const { return std::filesystem::exists(m_target / Part(part)); }

    test::TempFolder m_install;
    std::filesystem::path m_target = m_install.Path() / "release";
    test::PackageServer m_server;
    test::RecordingReleaseView m_view;
    test::ScriptedPrompter m_prompter;
    BufferLogSink m_sink;
    EventLog m_log{m_install.Path(), &m_sink};
    HttpPartFetcher m_fetcher{HttpClient(HttpOptions{m_server.CaFile().string()})};
    Downloader m_downloader{m_view, m_log, m_prompter, m_fetcher, Downloader::LogStyle::Release};
    std::string m_zip;
};

TEST_F(DownloaderTest, FetchesJoinsDeciphersAndUnpacksAComponent)
{
    // The + 1 keeps a remainder from making a fourth part: 5000 bytes give parts of 1667, 1667 and
    // 1666, where 5000 / 3 = 1666 would leave two bytes over.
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
    // The index counts as received too, here three lines of nine bytes, 27 in all.
    EXPECT_EQ(m_view.Received, m_zip.size() + std::string("bin.001\r\nbin.002\r\nbin.003\r\n").size());
    EXPECT_TRUE(m_view.HasLine("Verifying download " + (m_target / "bin.dat").string()));
    EXPECT_TRUE(m_view.HasLine("File verified."));
    EXPECT_EQ(m_sink.Lines().front(), "md 4 => " + m_target.string());
    EXPECT_EQ(test::ReadFile(m_install.Path() / "zorvlog.txt")
                  .find("download " + m_server.Base() + kStem + ".000==>  " +
                        (m_target / "bin.000").string() + "\r\n"),
              0u);
}

TEST_F(DownloaderTest, PartsOnDiskAreSkippedAndNothingIsRequested)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 1000);
    // Starts at 0 because the index must be on disk as well for no request to be made.
    for (unsigned part = 0; part <= count; ++part)
        m_install.Write("release/" + Part(part), m_server.Get(std::string(kStem).substr(0, 24) + Part(part)));
    ASSERT_TRUE(Download());
    EXPECT_EQ(m_server.RequestCount(), 0);
    EXPECT_EQ(m_view.CountLines((m_target / "bin.000").string() + " skipped"), 1);
    EXPECT_EQ(test::ReadFile(m_target / "zorvaneide"), "the ide");
}

TEST_F(DownloaderTest, APartFailingThreeTimesAbortsAndTheNextRunResumes)
{
    m_server.Publish(kStem, m_zip, "k_3", 64);
    // Three faults are just what the first run uses up, so the second run gets the part without
    // any reset.
    m_server.Fail(Path(2), Fault::Drop, 3);
    EXPECT_FALSE(Download());
    EXPECT_EQ(m_server.RequestsFor(Path(2)), 3);
    const std::vector<std::string> tail(m_view.Lines.end() - 3, m_view.Lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "retry attempt 2", "retry attempt 3",
                        "Download aborted due to too many retries. Please try again later."}));
    EXPECT_TRUE(OnDisk(0));
    EXPECT_TRUE(OnDisk(1));
    EXPECT_FALSE(OnDisk(2));

    m_view.Lines.clear();
    ASSERT_TRUE(Download());
    // The server's counts run on over both runs, so 1 means the second run did not fetch the part
    // again.
    EXPECT_EQ(m_server.RequestsFor(Path(0)), 1);
    EXPECT_EQ(m_server.RequestsFor(Path(1)), 1);
    EXPECT_TRUE(m_view.HasLine((m_target / "bin.001").string() + " skipped"));
}

TEST_F(DownloaderTest, AnErrorStatusIsNotRetried)
{
    m_server.Publish(kStem, m_zip, "k_3", 64);
    // More faults than the three attempts a dropped part gets, so any retry would fail too and
    // show in the count.
    m_server.Fail(Path(1), Fault::NotFound, 5);
    EXPECT_FALSE(Download());
    EXPECT_EQ(m_server.RequestsFor(Path(1)), 1);
    EXPECT_FALSE(m_view.HasLine("retry attempt 2"));
    EXPECT_TRUE(m_view.HasLine("Download aborted due to too many retries. Please try again later."));
}

TEST_F(DownloaderTest, AConnectionDroppedMidPartLeavesNoPartFile)
{
    m_server.Publish(kStem, m_zip, "k_3", 64);
    m_server.Fail(Path(1), Fault::Truncate, 3);
    EXPECT_FALSE(Download());
    // A cut part under its final name would be skipped as complete by the next run.
    EXPECT_FALSE(OnDisk(1));
    EXPECT_FALSE(std::filesystem::exists(m_target / "bin.001.partial"));
}

TEST_F(DownloaderTest, TheJoinTakesExactlyTheIndexedParts)
{
    const unsigned count = m_server.Publish(kStem, m_zip, "k_3", 64);
    m_install.Write("release/" + Part(count + 1), "stale part of another download");
    ASSERT_TRUE(Download());
    EXPECT_EQ(test::ReadFile(m_target / "zorvaneide"), "the ide");

    EXPECT_TRUE(OnDisk(count + 1)); // never joined, left for the leftover check

    // An index that lists more parts than the area holds fails on the missing one.
    std::string index;
    for (unsigned part = 1; part <= count + 2; ++part)
        index += Part(part) + "\r\n";
    // The first download removed its own index and parts, so this index is fetched afresh. The
    // stale part count + 1 is on disk and skipped; count + 2 is on neither side, and its error
    // status ends the download after one request.
    m_server.Put(std::string(kStem) + ".000", index);
    EXPECT_FALSE(Download());
    EXPECT_EQ(m_server.RequestsFor(Path(count + 2)), 1);
}

TEST_F(DownloaderTest, BrokenPackagesFailTheComponent)
{
    struct Case
    {
        const char* What;
        std::string Zip;
        std::string Key;
        std::string FileId;
    } cases[] = {
        {"wrong key", m_zip, "other", "/x/bin.dat"},
        {"not a zip", "plain text, not an archive", "k", "/x/bin.dat"},
        {"empty index", "", "k", "/x/bin.dat"},
        {"escaping entry", test::ZipBytes({{"../escaped.txt", "x"}}), "k", "/x/bin.dat"},
        {"no extension", m_zip, "k", "/x.y/bin"},
        {"zip extension", m_zip, "k", "/x/bin.zip"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, since parts left by one would be skipped as present in the
        // next.
        test::TempFolder install;
        const auto target = install.Path() / "release";
        m_server.Publish(kStem, c.Zip, "k_3", 4000);
        if (c.Zip.empty())
            m_server.Put(std::string(kStem) + ".000", "");
        EXPECT_FALSE(
            m_downloader.DownloadComponent(m_server.Base(), "_bin", c.FileId, "3", "12", c.Key, target))
            << c.What;
        EXPECT_FALSE(std::filesystem::exists(install.Path() / "escaped.txt")) << c.What;
        EXPECT_FALSE(std::filesystem::exists(target / "bin.zip")) << c.What;
    }
}

TEST(ReceivedLabelTest, CountsWholeKilobytes)
{
    EXPECT_EQ(ReceivedLabel(0), "0 KB ");
    // A kilobyte is 1024 bytes and the rest is dropped: 5000 / 1024 is 4.88, shown as 4.
    EXPECT_EQ(ReceivedLabel(3000 + 2000), "4 KB ");
    EXPECT_EQ(ReceivedLabel(5ULL * 1024 * 1024 * 1024), "5242880 KB "); // past 32 bits
}

} // namespace
} // namespace zorvane

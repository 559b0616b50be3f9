/*
 * Reads and writes a real ini file in a temporary folder and compares the outcome with the
 * expected values and text. A read fills a Settings value from the file, with defaults for what is
 * absent or unusable, and a write merges that value back into the file, keeping keys it does not
 * know. Log messages land in a memory sink, where tests look at their text or at how many a read
 * added. Since a write follows a read at each program start, the pair must settle on a stable
 * file, and several tests run it for that reason.
 */
#include "session/SettingsFile.h"
#include "common/Errors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

// No settings file exists at first; a test that needs one writes release/zorvane.ini into the
// temporary folder before it reads.
class SettingsFileTest : public ::testing::Test
{
protected:
    SettingsFileTest()
        : m_log(m_folder.Path(), &m_sink), m_settings(m_folder.Path() / "release", InstallDir(), m_log)
    {}

    // Joining an empty name adds a trailing separator, so a plain InstallDir() + "temp" is a valid
    // path.
    std::string InstallDir() const { return (m_folder.Path() / "").string(); }

    std::string FileText() const { return test::ReadFile(m_settings.FilePath()); }

    // Members are built in this order: the log needs the folder and the sink, and the settings
    // need the folder and the log. Destruction runs backwards, so the folder outlives its users.
    // Moving a member up could hand it one that is not built yet.
    test::TempFolder m_folder;
    BufferLogSink m_sink;
    EventLog m_log;
    SettingsFile m_settings;
    Settings m_values;
};

TEST_F(SettingsFileTest, MissingFileGivesDefaults)
{
    // Must end up empty, which shows that a read replaces what the caller held even when there is
    // no file.
    m_values.ProjectsDir = "start-up value";
    m_settings.ReadSettings(m_values);
    EXPECT_EQ(m_values.WebPort, "8010");
    EXPECT_EQ(m_values.DebugPort, "9000");
    EXPECT_EQ(m_values.MySqlPort, "3307");
    EXPECT_EQ(m_values.VersionCheck, "Y");
    EXPECT_TRUE(m_values.UseLocalMySql);
    EXPECT_TRUE(m_values.ExternalEnv);
    EXPECT_EQ(m_values.TempDir, InstallDir() + "temp");
    EXPECT_EQ(m_values.ProjectsDir, "");
    EXPECT_FALSE(m_values.AccountKnown());
}

TEST_F(SettingsFileTest, NewFileHasFixedLayoutWithCrLf)
{
    // Reading the missing file first supplies the defaults that the expected text contains, such
    // as port=8010 and downloadconnections=4.
    m_settings.ReadSettings(m_values);
    m_values.AccountEmail = "a@b.c";
    m_values.AccountPassword = "0123456789ABCDEF0123456789ABCDEF01234567";
    m_values.TempDir = (m_folder.Path() / "temp").string();
    m_values.ProjectsDir = "P";
    m_values.WebRoot = "W";
    m_settings.WriteSettings(m_values);

    // WebRoot appears twice, as phpwebroot and as rootdir. The key maxpackagemb is absent, because
    // a new file does not get it; a write only keeps a line that is already there.
    const std::string expected = "[General]\r\n"
                                 "zorvxampp=y\r\n"
                                 "zorvmysql=y\r\n"
                                 "externalenv=y\r\n"
                                 "email=a@b.c\r\n"
                                 "inline=0123456789ABCDEF0123456789ABCDEF01234567\r\n"
                                 "port=8010\r\n"
                                 "xdbgport=9000\r\n"
                                 "mysqlport=3307\r\n"
                                 "webserver=\r\n"
                                 "phpexe=\r\n"
                                 "phpver=\r\n"
                                 "phpwebroot=W\r\n"
                                 "verseq=\r\n"
                                 "\r\n"
                                 "; proxy for the service: http://[user:password@]host:port, or none; empty: "
                                 "https_proxy or the system's\r\n"
                                 "proxy=\r\n"
                                 "downloadconnections=4\r\n"
                                 "\r\n"
                                 "[Folders]\r\n"
                                 "zorvaneroot=\r\n"
                                 "phpbin=\r\n"
                                 "phpoutput=" +
                                 m_values.TempDir +
                                 "\r\n"
                                 "projects=P\r\n"
                                 "rootdir=W\r\n"
                                 "\r\n"
                                 "[Version]\r\n"
                                 "version=\r\n"
                                 "verdate=\r\n"
                                 "versioncheck=Y\r\n"
                                 "userdispatch=\r\n";
    EXPECT_EQ(FileText(), expected);
    m_settings.WriteSettings(m_values);
    EXPECT_EQ(FileText(), expected); // stable across writes
    // This is the first line in the sink, so the read of the missing file before it must have
    // logged nothing.
    EXPECT_EQ(m_sink.Lines().front(), "msg => writing inifile on " + m_settings.FilePath().string());
    // The temp folder did not exist: it is announced and created.
    EXPECT_EQ(m_sink.Lines().at(1), "md 2 => " + m_values.TempDir);
    EXPECT_TRUE(std::filesystem::is_directory(m_values.TempDir));
#ifndef _WIN32
    const auto perms = std::filesystem::status(m_settings.FilePath()).permissions();
    // The file can hold account data and a proxy password, so group and others get no permission
    // bits at all. The check is left out on Windows, which has no such bits.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
#endif
}

TEST_F(SettingsFileTest, ValuesRoundTripAndQuirksHold)
{
    // Two keys, rootDir and VersionCheck, are spelled in another case than the writer uses and are
    // still found.
    m_folder.Write("release/zorvane.ini", "[General]\r\n"
                                          "zorvmysql=N\r\n"
                                          "externalenv=n\r\n"
                                          "port=\r\n"
                                          "mysqlport=4406\r\n"
                                          "email=me@x.y\r\n"
                                          "proxy=http://ann:pw@p:3128\r\n"
                                          "[Folders]\r\n"
                                          "zorvaneroot=C:\\old\r\n"
                                          "phpbin=C:\\php\r\n"
                                          "rootDir=R\r\n"
                                          "[Version]\r\n"
                                          "VersionCheck=N\r\n"
                                          "[Other]\r\n"
                                          "kept=1\r\n");
    m_settings.ReadSettings(m_values);
    EXPECT_TRUE(m_values.UseLocalMySql); // capital N counts as yes
    EXPECT_FALSE(m_values.ExternalEnv);
    // An entry that is present but empty counts as missing, and the write below puts the default
    // into the file.
    EXPECT_EQ(m_values.WebPort, "8010");
    EXPECT_EQ(m_values.MySqlPort, "3307"); // "mysqlport" is never read back
    EXPECT_EQ(m_values.WebRoot, "R");
    EXPECT_EQ(m_values.VersionCheck, "N");
    // The file has an email and no "inline" entry, so the email alone makes the account known.
    EXPECT_TRUE(m_values.AccountKnown());
    EXPECT_EQ(m_values.Proxy, "http://ann:pw@p:3128");

    m_settings.WriteSettings(m_values);
    const std::string text = FileText();
    EXPECT_NE(text.find("zorvmysql=y\r\n"), std::string::npos);
    EXPECT_NE(text.find("externalenv=n\r\n"), std::string::npos);
    EXPECT_NE(text.find("port=8010\r\n"), std::string::npos);
    // The folder values given in the file, C:\old and C:\php, are not carried over: a write
    // empties these two keys.
    EXPECT_NE(text.find("zorvaneroot=\r\n"), std::string::npos);
    EXPECT_NE(text.find("phpbin=\r\n"), std::string::npos);
    EXPECT_NE(text.find("kept=1\r\n"), std::string::npos); // other programs' keys survive
    // The line break in front ties the match to the start of a line, so a longer key ending in
    // "proxy" cannot satisfy it.
    EXPECT_NE(text.find("\r\nproxy=http://ann:pw@p:3128\r\n"), std::string::npos);

    // "zorvmysqlport" set by another program is read.
    m_folder.Write("release/zorvane.ini", "[General]\r\nzorvmysqlport=3310\r\n");
    m_settings.ReadSettings(m_values);
    EXPECT_EQ(m_values.MySqlPort, "3310");
}

// The number of download connections: 1 to 16 as written; anything else is the default, said
// once in the log, and written back as the default.
TEST_F(SettingsFileTest, DownloadConnectionsOutOfRangeFallBackToTheDefault)
{
    // An empty value means "not set" and gives the default without a message. The text must be a
    // number as a whole, so "8x" is not read as 8, and the last row has twenty digits, more than
    // 64 bits hold.
    const struct
    {
        const char* Text;
        unsigned Read;
        bool Logged;
    } cases[] = {
        {"1", 1, false}, {"16", 16, false},  {"", 4, false},
        {"0", 4, true},  {"17", 4, true},    {"-2", 4, true},
        {"8x", 4, true}, {"eight", 4, true}, {"99999999999999999999", 4, true},
    };
    for (const auto& c : cases) {
        m_folder.Write("release/zorvane.ini",
                       std::string("[General]\r\ndownloadconnections=") + c.Text + "\r\n");
        Settings read;
        // No row expects 7, so a read that left the field untouched would fail in each of them.
        read.DownloadConnections = 7;
        // Counted just before the read and compared before the write, because a write logs lines
        // of its own.
        const auto logged = m_sink.Lines().size();
        m_settings.ReadSettings(read);
        EXPECT_EQ(read.DownloadConnections, c.Read) << c.Text;
        EXPECT_EQ(m_sink.Lines().size() > logged, c.Logged) << c.Text;
        m_settings.WriteSettings(read);
        EXPECT_NE(FileText().find("downloadconnections=" + std::to_string(c.Read) + "\r\n"),
                  std::string::npos);
    }
}

// The limit of a package without a signed size: megabytes from 1 to 1 TiB; anything else is the
// default, said once in the log. The line is the user's: a write keeps it as it was.
TEST_F(SettingsFileTest, TheLimitOfAPackageIsReadInMegabytes)
{
    // 4096 MB is 4294967296 bytes, one more than 32 bits can hold, so the shift has to be done in
    // 64 bits.
    constexpr std::uint64_t kDefault = std::uint64_t(4096) << 20;
    // "1" gives 1048576 bytes. The highest accepted value is 1048576 MB, which is 1 TiB, so
    // "1048577" is the first one refused. As above, an empty value is a silent default.
    const struct
    {
        const char* Text;
        std::uint64_t Read;
        bool Logged;
    } cases[] = {
        {"1", 1 << 20, false},       {"8192", std::uint64_t(8192) << 20, false},
        {"", kDefault, false},       {"0", kDefault, true},
        {"-1", kDefault, true},      {"1x", kDefault, true},
        {"1048577", kDefault, true}, {"99999999999999999999", kDefault, true},
    };
    for (const auto& c : cases) {
        m_folder.Write("release/zorvane.ini", std::string("[General]\r\nmaxpackagemb=") + c.Text + "\r\n");
        Settings read;
        const auto logged = m_sink.Lines().size();
        m_settings.ReadSettings(read);
        EXPECT_EQ(read.MaxPackageBytes, c.Read) << c.Text;
        EXPECT_EQ(m_sink.Lines().size() > logged, c.Logged) << c.Text;
        m_settings.WriteSettings(read);
        // The text itself is expected back, even a refused one: "1x" is read as the default but
        // stays "1x" in the file. The download connections behave differently and are replaced by
        // the number in use.
        EXPECT_NE(FileText().find(std::string("maxpackagemb=") + c.Text + "\r\n"), std::string::npos)
            << c.Text;
    }
}

// Every start reads and writes the file: a section header without its "]" (a line ending in LF,
// CR LF or a lone CR) must not make it grow a line each time.
TEST_F(SettingsFileTest, ABrokenSectionHeaderDoesNotGrowTheFile)
{
    for (const char* header : {"[General\n", "[General\r\n", "[General\r"}) {
        // Prints the header with its control characters escaped, since the three variants differ
        // only in their line ending.
        SCOPED_TRACE(::testing::PrintToString(std::string(header)));
        m_folder.Write("release/zorvane.ini",
                       std::string(header) + "email=a@b.c\r\n[Version]\r\nversion=9.4\r\n");
        std::string previous;
        // The first write may still change the damaged file, so comparing begins with the second
        // round: round 1 against round 0, then round 2 against round 1.
        for (int start = 0; start < 3; ++start) {
            // A fresh copy of the untouched defaults, so that only the file carries anything from
            // one round to the next.
            Settings state = m_values;
            m_settings.ReadSettings(state);
            // The damaged header must not swallow the intact [Version] section after it.
            EXPECT_EQ(state.InstalledVersion, "9.4");
            m_settings.WriteSettings(state);
            if (start > 0) {
                EXPECT_EQ(FileText(), previous);
            }
            previous = FileText();
        }
    }
}

TEST_F(SettingsFileTest, UnwritableFolderRaises)
{
    // A plain file with the folder's name blocks the write whatever rights the test runs with. The
    // read must accept this state, as an exception from it would end the test early.
    m_folder.Write("release", "a file where the folder should be");
    m_settings.ReadSettings(m_values);
    EXPECT_THROW(m_settings.WriteSettings(m_values), IoError);
}

} // namespace
} // namespace zorvane
